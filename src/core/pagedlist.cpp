/*
 * Learns the last page from row counts and refuses requests outside 1 to that bound.
 */
#include "core/pagedlist.h"

bool PagedList::admits(int page)
{
    if (page > lastPageBound) {
        --currentPage;
        return false;
    }
    if (page < 1) {
        currentPage = 1;
        return false;
    }
    return true;
}

void PagedList::pageRead(int page, int rows)
{
    // With pageSize 10, 4 rows on page 3 make the bound 3.
    if (rows != pageSize)
        lastPageBound = page;
}

void PagedList::restart()
{
    currentPage = 1;
    lastPageBound = UnknownBound;
}
