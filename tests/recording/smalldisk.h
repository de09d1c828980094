#pragma once

// A real full disk for the tests: a tmpfs of a few kilobytes mounted on a
// folder, whose writes fail with "no space left" once it is full. Mounting
// needs root (CAP_SYS_ADMIN); reason() says why when it could not be done,
// for the test's QSKIP.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>
#endif

class SmallDisk
{
public:
    // Mounts a tmpfs of kilobytes KiB on folder (made if missing).
    SmallDisk(const QString &folder, int kilobytes)
        : m_folder(folder)
    {
#ifdef Q_OS_LINUX
        if (geteuid() != 0) {
            m_reason = QStringLiteral("mounting a small tmpfs needs root");
            return;
        }
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0700";
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.constData())
            != 0) {
            m_reason = QStringLiteral("cannot mount a tmpfs: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_mounted = true;
#else
        Q_UNUSED(kilobytes);
        m_reason = QStringLiteral("a small tmpfs needs Linux");
#endif
    }

    ~SmallDisk()
    {
#ifdef Q_OS_LINUX
        // Detached: a file still open on it does not keep it mounted.
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
#endif
    }

    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isMounted() const { return m_mounted; }
    QString reason() const { return m_reason; }

    // Fills the disk with a file of its own until a write is refused.
    bool fill() const
    {
        QFile filler(m_folder + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        return true;
    }

private:
    QString m_folder;
    QString m_reason;
    bool m_mounted = false;
};
