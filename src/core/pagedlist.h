#pragma once

// The page rule of the paged lists (homework list, study materials, the
// message box's lists): pages count from 1; a list does not know its last
// page until it has read a page shorter than a full one, and from then on a
// later page is refused.
// Threads: owned by one page, on the user-interface thread.
struct PagedList {
    static constexpr int UnknownBound = 1000;

    explicit PagedList(int pageSize) : pageSize(pageSize) {}

    int pageSize;
    int currentPage = 1;
    // The last page that may hold rows: the first short page read so far.
    int lastPageBound = UnknownBound;

    // Whether page may be read. A page beyond the bound is refused and the
    // current page steps back one (the step forward that asked for it is
    // undone); a page before the first is refused and the current page is 1.
    bool admits(int page);
    // A page was read and held rows rows: a short one is the last.
    void pageRead(int page, int rows);
    // Back at the first page, with the bound unknown again.
    void restart();
};
