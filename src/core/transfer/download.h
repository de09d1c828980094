#pragma once

#include <QString>

class FtpClient;

// A download of a material or an attachment into the folder the student
// chose. The bytes go into a part file of the download's own beside the
// target, named for what it is a part of: the server, the remote file and
// the size the file is known by. Only such a part is continued, and only by
// a download of the same remote file of the same size; it takes the target's
// place once it is whole. A file that stands under the target's name and is
// no such part is never written, moved or removed: the download takes the
// first free name of "name (2).ext", "name (3).ext", ... (the number before
// the last dot; a name without a dot gets it at its end).
namespace download {

// The size a download is known by: the server's SIZE in bytes when it
// answers one, else the database's size in KB (rounded down).
struct KnownSize {
    qint64 bytes = -1;
    qint64 kb = -1;
    bool known() const { return bytes >= 0 || kb >= 0; }
};

// The KB figure of a job's size text; -1 for a text that is no whole
// non-negative number.
qint64 kbOf(const QString& sizeKb);

// The part file of a download of remotePath from host into target, for a
// file of that size: "<target>.<16 hex digits>.part", the digits a digest of
// the three (so another server, another remote file or another size of it
// names another part). The port and the account are left out: the windows
// reach one server's files through different accounts.
QString partPath(const QString& target, const QString& host, const QString& remotePath, const KnownSize& size);

// target when nothing stands under that name, else the first free
// "name (N).ext" for N from 2 to 999; empty when none is free.
QString freePath(const QString& target);

// Fetches remotePath into target through its part, the client connected
// and in binary mode; sizeKb is the database's size of the file. Returns the
// path the file now has (target or a free name). Raises FtpError when the
// file did not arrive whole: the part stays for the next download to
// continue, except after a full disk (FtpError::isDiskFull()), which removes
// it.
QString fetch(FtpClient& client, const QString& remotePath, const QString& target, const QString& sizeKb);

} // namespace download
