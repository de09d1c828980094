#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QFileDevice;

// Every operating-system call of the program, one implementation per system
// (platform_unix.cpp, platform_win.cpp).
namespace platform {

// The programs folder: on Windows the user's own programs folder
// (%LOCALAPPDATA%\Programs), which the user may write to, so that the updater
// replaces the program without an administrator; elsewhere $XDG_DATA_HOME
// (default ~/.local/share).
QString programsFolder();
// programsFolder() + "/merrowindstu".
QString installFolder();
// The machine's folder of settings for every user, read for a settings file
// that the install folder has not: /etc/merrowindstu ($MW_SYSCONF_DIR in
// place of /etc, for a test of the package); %ProgramData%\merrowindstu on
// Windows.
QString systemSettingsFolder();
// "c:\drelfile" on Windows; $HOME/drelfile elsewhere.
QString recordingFolder();
// ".exe" on Windows, nothing elsewhere.
QString executableSuffix();
// The file name of this process's executable (no folder), as the
// application object would give it, but known before that object exists;
// empty when the system does not say.
QString programFileName();
// Full paths (on Windows: file names) of the executables of the running
// processes of this user (on Windows: of this login session), in the order
// the system lists them; nullopt when no snapshot can be taken. Another
// user's programs are none of this user's business.
std::optional<QStringList> userExecutables();

// The system's font library's own start, begun on a thread of its own
// before the application object is made, so that it runs while Qt comes up
// instead of at the first text a window lays out: on Linux, fontconfig's
// reading of its configuration and of its list of fonts. finish() (or the
// end of the object) waits for it. Nothing is begun on Windows, where the
// system's fonts need no such start.
class FontSetup {
public:
    FontSetup();
    ~FontSetup();
    FontSetup(const FontSetup&) = delete;
    FontSetup& operator=(const FontSetup&) = delete;
    void finish();

private:
    struct Worker;
    std::unique_ptr<Worker> m_worker;
};

// A claim of this user (on Windows: of this login session) on a name. At
// most one process of the user holds it at a time, and of two that ask at
// the same moment exactly one gets it; it goes with its process however that
// ends, so a crash leaves nothing stale. Other users' claims are their own.
// Child processes do not inherit it.
class InstanceClaim {
public:
    enum class State { Held, HeldByAnother, Unavailable };
    explicit InstanceClaim(const QString& name);
    ~InstanceClaim();
    InstanceClaim(const InstanceClaim&) = delete;
    InstanceClaim& operator=(const InstanceClaim&) = delete;
    // Unavailable: the system gave no place for a claim (no usable runtime
    // folder); the caller must decide without one.
    State state() const { return m_state; }

private:
    State m_state = State::Unavailable;
    qintptr m_handle = -1; // the lock file's descriptor; on Windows the mutex
};
// A hold on one file of a shared folder (the install folder's update lock):
// the system's lock on the open file, which goes with the process however it
// ends, so whether a hold is stale is told by whether its holder still runs,
// never by the file's age or content. The file is made when missing; a
// symbolic link in its place (dangling or not) is nobody's hold and goes. The
// holder's note (one short line) stands in the file for others to read. The
// file is removed as the hold ends. Child processes do not inherit it.
class FileHold {
public:
    enum class State { Held, HeldByAnother, Unavailable };
    FileHold(const QString& path, const QByteArray& note);
    ~FileHold();
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;
    State state() const { return m_state; }
    // The note of the file at path (empty when none can be read).
    static QByteArray noteOf(const QString& path);

private:
    QString m_path;
    State m_state = State::Unavailable;
    qintptr m_handle = -1;
};
// Per-user protection of a small secret (the saved ID and password).
std::optional<QByteArray> protect(const QByteArray& plain);
std::optional<QByteArray> unprotect(const QByteArray& sealed);
// Replaces target by source in one step, so that either the old or the new
// file is in place at every moment.
bool replaceFile(const QString& source, const QString& target, QString* error = nullptr);
// Puts what the system still holds of an open file on the disk (after a power
// cut the file has these bytes); false when the disk refuses them.
bool syncFile(QFileDevice& file);
// Puts a folder's entries on the disk, so that a rename into it survives a
// power cut; true where the system does that with the rename itself.
bool syncFolder(const QString& folder);
// Makes a file readable and writable by its owner only.
void restrictToOwner(const QString& path);
bool isRoot();
// Ends the process of that id at once (the new program that the updater gave
// up on); false when there is none or it may not be ended.
bool endProcess(qint64 pid);

// What main() returns, once everything of the program has been destroyed:
// code. On Windows the process ends here, with code, without the detach
// handlers of the libraries: a MinGW build's C++ runtime there waits at its
// detach for a lock of the threads library that a thread the system has
// already ended may hold, and the program would stay on as an invisible
// process (holding its one-copy claim). Nothing of ours is left to run.
int finishProcess(int code);

// Shuts a connected socket down both ways, from any thread: a call that waits
// on it elsewhere returns at once. The socket stays open for its owner to close.
void shutdownSocket(qintptr socket);

// Code page 949 (windows-949, the superset of EUC-KR that the academy's
// servers keep their text in), through the converter the system has for it:
// Qt's own (ICU's) elsewhere, the system's code page 949 on Windows, whose Qt
// converts no code page of its own. A character without a code becomes the
// converter's substitute; bytes outside the code page decode to one.
QByteArray encodeCodePage949(const QString& text);
QString decodeCodePage949(const QByteArray& bytes);
// The same without substitutes: nullopt when a character has no code of its
// own (no near one is taken for it) or the bytes are not of the code page.
std::optional<QByteArray> encodeCodePage949Strictly(const QString& text);
std::optional<QString> decodeCodePage949Strictly(const QByteArray& bytes);

// The volume-mixer program opened from the recording page when the
// deployment names none.
QString defaultVolumeProgram();

// The system's socket library for the update protocol's plain sockets, where
// it has to be started before use (Windows); elsewhere sockets are always
// there and starting succeeds. Held for as long as sockets are used.
class SocketLibrary {
public:
    SocketLibrary();
    ~SocketLibrary();
    SocketLibrary(const SocketLibrary&) = delete;
    SocketLibrary& operator=(const SocketLibrary&) = delete;

    bool started() const { return m_started; }

private:
    bool m_started = false;
};

} // namespace platform
