#pragma once

// A folder that cannot take what is written to it: a small tmpfs mounted over
// it (a full disk), or mounted read-only. Mounting needs root (the test run
// as root mounts; otherwise the test skips with the reason). A read-only
// folder for a user who is not root is the folder without write permission.
// Linux only: elsewhere mount() and makeReadOnly() say so in why() and the
// test skips.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtGlobal>

#ifdef Q_OS_LINUX

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

class SmallDisk {
public:
    SmallDisk() = default;
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    ~SmallDisk() { release(); }

    // Mounts a tmpfs of sizeKb kilobytes over folder (which must exist and
    // should be empty). False, with the reason in why(), when it cannot.
    bool mount(const QString& folder, int sizeKb)
    {
        if (::geteuid() != 0) {
            m_why = QStringLiteral("mounting a small file system needs root");
            return false;
        }
        const QByteArray options = "size=" + QByteArray::number(sizeKb) + "k,mode=0755";
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) != 0) {
            m_why = QStringLiteral("mount tmpfs: ") + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        m_folder = folder;
        m_options = options;
        return true;
    }

    // Fills what is left of the mounted disk with one file.
    bool fill()
    {
        QFile filler(QDir(m_folder).filePath(QStringLiteral(".filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
        // What is left is less than a page: the next file with content fails.
        return true;
    }

    // Makes folder read-only: the mounted tmpfs remounted read-only (root), or
    // the folder's write permission taken away (anybody else). Its content
    // stays as it is.
    bool makeReadOnly(const QString& folder)
    {
        if (::geteuid() != 0) {
            m_chmodded = folder;
            return QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
        if (m_folder.isEmpty()) {
            // Content copied onto a fresh tmpfs mounted over the folder.
            const QString keep = folder + QStringLiteral(".content");
            if (!QDir().rename(folder, keep) || !QDir().mkpath(folder) || !mount(folder, 8192)) {
                m_why = m_why.isEmpty() ? QStringLiteral("cannot prepare the folder") : m_why;
                return false;
            }
            copyTree(keep, folder);
            m_moved = keep;
        }
        if (::mount(nullptr, QFile::encodeName(m_folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                    m_options.constData())
            != 0) {
            m_why = QStringLiteral("remount read-only: ") + QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        return true;
    }

    QString why() const { return m_why; }

    void release()
    {
        if (!m_chmodded.isEmpty())
            QFile::setPermissions(m_chmodded, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_chmodded.clear();
        if (!m_folder.isEmpty())
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
        if (!m_moved.isEmpty()) {
            QDir(m_folder).removeRecursively();
            QDir().rename(m_moved, m_folder);
        }
        m_folder.clear();
        m_moved.clear();
    }

private:
    static void copyTree(const QString& from, const QString& to)
    {
        const QDir source(from);
        for (const QFileInfo& entry : source.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            const QString target = QDir(to).filePath(entry.fileName());
            if (entry.isDir()) {
                QDir().mkpath(target);
                copyTree(entry.filePath(), target);
            } else {
                QFile::copy(entry.filePath(), target);
            }
        }
    }

    QString m_folder;
    QString m_moved;
    QString m_chmodded;
    QByteArray m_options;
    QString m_why;
};

#else

class SmallDisk {
public:
    bool mount(const QString&, int) { return false; }
    bool fill() { return false; }
    bool makeReadOnly(const QString&) { return false; }
    QString why() const { return QStringLiteral("a small or read-only file system is made on Linux only"); }
    void release() {}
};

#endif
