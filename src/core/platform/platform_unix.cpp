#include "core/platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>

#include <fontconfig/fontconfig.h>
#include <sodium.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

static QString envOr(const char* name, const QString& fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

QString programsFolder()
{
    return envOr("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"));
}

QString installFolder()
{
    return programsFolder() + QStringLiteral("/merrowindstu");
}

QString systemSettingsFolder()
{
    return qEnvironmentVariable("MW_SYSCONF_DIR", QStringLiteral("/etc")) + QStringLiteral("/merrowindstu");
}

QString recordingFolder()
{
    return QDir::homePath() + QStringLiteral("/drelfile");
}

QString executableSuffix()
{
    return QString();
}

QString programFileName()
{
    // The link the system keeps to the running executable, resolved as the
    // application object resolves it.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).fileName();
}

std::optional<QStringList> userExecutables()
{
    // Runs at every start: plain system calls relative to the open /proc,
    // no path built and no file opened for a process that is not the user's.
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return std::nullopt;
    const int procFd = ::dirfd(proc);
    const uid_t self = geteuid();
    QStringList result;
    while (const dirent* entry = ::readdir(proc)) {
        const char* name = entry->d_name;
        if (*name < '0' || *name > '9' || std::strspn(name, "0123456789") != std::strlen(name))
            continue;
        // A process's folder belongs to the user it runs as.
        struct stat info;
        if (::fstatat(procFd, name, &info, 0) != 0 || info.st_uid != self)
            continue;
        char path[64];
        char target[4096];
        std::snprintf(path, sizeof path, "%s/exe", name);
        const ssize_t length = ::readlinkat(procFd, path, target, sizeof target);
        if (length > 0 && size_t(length) < sizeof target) {
            result << QFile::decodeName(QByteArray(target, int(length)));
            continue;
        }
        // A process the system marks undumpable keeps its exe link closed; its command line is open.
        std::snprintf(path, sizeof path, "%s/cmdline", name);
        const int fd = ::openat(procFd, path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        const ssize_t got = ::read(fd, target, sizeof target - 1);
        ::close(fd);
        if (got > 0) {
            target[got] = '\0';
            if (target[0] != '\0')
                result << QString::fromLocal8Bit(target);
        }
    }
    ::closedir(proc);
    return result;
}

struct FontSetup::Worker {
    std::thread thread;
};

FontSetup::FontSetup() : m_worker(std::make_unique<Worker>())
{
    // fontconfig is safe to use from several threads; what FcInit reads
    // becomes the configuration every later call (Qt's too) works with.
    m_worker->thread = std::thread([] { FcInit(); });
}

FontSetup::~FontSetup()
{
    finish();
}

void FontSetup::finish()
{
    if (m_worker && m_worker->thread.joinable())
        m_worker->thread.join();
}

// A folder of this user's own that only this machine sees: the one the login
// manager makes for the user (/run/user/UID, the same for all of the user's
// sessions, whatever a program's environment says), else XDG_RUNTIME_DIR,
// else the user's configuration folder. Empty when none of them is ours.
static QString claimFolder()
{
    const uid_t self = geteuid();
    const auto ours = [self](const QString& folder) {
        struct stat info;
        return !folder.isEmpty() && ::stat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode)
            && info.st_uid == self;
    };
    const QString perUser = QStringLiteral("/run/user/%1").arg(self);
    if (ours(perUser))
        return perUser;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (ours(runtime))
        return runtime;
    const QString config = envOr("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"))
        + QStringLiteral("/merrowindstu");
    QDir().mkpath(config);
    return ours(config) ? config : QString();
}

// An flock on a file of the user's own folder: the kernel lets one open file
// hold it, and drops it when the process ends. The file itself stays (removing
// it would let a late opener lock a file nobody else sees).
InstanceClaim::InstanceClaim(const QString& name)
{
    const QString folder = claimFolder();
    if (folder.isEmpty() || name.isEmpty() || name.contains(QLatin1Char('/')))
        return;
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name + QStringLiteral(".lock"));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_state = State::Held;
        m_handle = fd;
        return;
    }
    if (errno == EWOULDBLOCK)
        m_state = State::HeldByAnother;
    ::close(fd);
}

InstanceClaim::~InstanceClaim()
{
    if (m_handle >= 0)
        ::close(int(m_handle));
}

FileHold::FileHold(const QString& path, const QByteArray& note) : m_path(path)
{
    const QByteArray name = QFile::encodeName(path);
    // A few rounds: another process may remove the file between our open and our lock.
    for (int round = 0; round < 5; ++round) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
        if (fd < 0) {
            if (errno == ELOOP && ::unlink(name.constData()) == 0)
                continue; // a symbolic link: no process holds it
            return;
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            return;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                m_state = State::HeldByAnother;
            ::close(fd);
            return;
        }
        // Still the file of that name: its last holder may have removed it
        // between our open and our lock.
        struct stat named {};
        if (::lstat(name.constData(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
            ::close(fd);
            continue;
        }
        // A folder that takes not even the note (a full disk) takes no hold.
        const QByteArray line = note + '\n';
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, line.constData(), size_t(line.size()), 0) != line.size()
            || ::fsync(fd) != 0) {
            ::unlink(name.constData());
            ::close(fd);
            return;
        }
        m_state = State::Held;
        m_handle = fd;
        return;
    }
}

FileHold::~FileHold()
{
    if (m_handle < 0)
        return;
    // Removed while still held: whoever opened it meanwhile finds it gone
    // once it has the lock, and tries again.
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(int(m_handle));
}

QByteArray FileHold::noteOf(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return QByteArray();
    char buffer[128];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    QByteArray note(buffer, int(qMax<ssize_t>(0, n)));
    const int end = note.indexOf('\n');
    return end >= 0 ? note.left(end) : QByteArray();
}

namespace {

// libsodium is ready once sodium_init() has succeeded (it may be called again).
bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The per-user key lives in the user's configuration folder, readable by the
// user alone; it is made on first use.
std::optional<QByteArray> userKey()
{
    if (!sodiumReady())
        return std::nullopt;
    const QString folder = envOr("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"))
        + QStringLiteral("/merrowindstu");
    const QString path = folder + QStringLiteral("/user.key");
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray key = file.readAll();
        if (key.size() == int(crypto_secretbox_KEYBYTES))
            return key;
        file.close();
    }
    if (!QDir().mkpath(folder))
        return std::nullopt;
    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(key.data(), size_t(key.size()));
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return std::nullopt;
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(key);
    if (!out.commit())
        return std::nullopt;
    return key;
}

} // namespace

std::optional<QByteArray> protect(const QByteArray& plain)
{
    const auto key = userKey();
    if (!key)
        return std::nullopt;
    QByteArray sealed(int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.constData()),
                          size_t(plain.size()), out, reinterpret_cast<const unsigned char*>(key->constData()));
    return sealed;
}

std::optional<QByteArray> unprotect(const QByteArray& sealed)
{
    const int overhead = int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
    if (sealed.size() < overhead)
        return std::nullopt;
    const auto key = userKey();
    if (!key)
        return std::nullopt;
    QByteArray plain(sealed.size() - overhead, '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.constData());
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), in + crypto_secretbox_NONCEBYTES,
                                   size_t(sealed.size()) - crypto_secretbox_NONCEBYTES, in,
                                   reinterpret_cast<const unsigned char*>(key->constData()))
        != 0)
        return std::nullopt;
    return plain;
}

bool replaceFile(const QString& source, const QString& target, QString* error)
{
    if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool syncFile(QFileDevice& file)
{
    if (!file.isOpen() || !file.flush() || file.handle() < 0)
        return false;
    return ::fsync(file.handle()) == 0;
}

bool syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Some file systems cannot sync a folder; their renames are as durable as they get.
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    ::close(fd);
    return ok;
}

void restrictToOwner(const QString& path)
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool endProcess(qint64 pid)
{
    return pid > 1 && ::kill(pid_t(pid), SIGKILL) == 0;
}

bool isRoot()
{
    return geteuid() == 0;
}

// Qt's converter of that name (ICU's).
static const char* const kCodePage949 = "windows-949";

QByteArray encodeCodePage949(const QString& text)
{
    QStringEncoder encoder(kCodePage949);
    return encoder.encode(text);
}

QString decodeCodePage949(const QByteArray& bytes)
{
    QStringDecoder decoder(kCodePage949);
    return decoder.decode(bytes);
}

std::optional<QByteArray> encodeCodePage949Strictly(const QString& text)
{
    QStringEncoder encoder(kCodePage949, QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        return std::nullopt;
    return bytes;
}

std::optional<QString> decodeCodePage949Strictly(const QByteArray& bytes)
{
    QStringDecoder decoder(kCodePage949, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString defaultVolumeProgram()
{
    return QStringLiteral("pavucontrol");
}

int finishProcess(int code)
{
    return code;
}

SocketLibrary::SocketLibrary() : m_started(true) {}

SocketLibrary::~SocketLibrary() = default;

void shutdownSocket(qintptr socket)
{
    ::shutdown(int(socket), SHUT_RDWR);
}

} // namespace platform
