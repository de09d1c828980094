#include "core/platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>
#include <vector>

#include <winsock2.h>
#include <windows.h>
#include <dpapi.h>
#include <io.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <wincrypt.h>

namespace platform {

// A known folder of the shell, by its id; empty when the system has none.
static QString knownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    QString folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path)
        folder = QString::fromWCharArray(path);
    CoTaskMemFree(path);
    return folder;
}

QString programsFolder()
{
    // %LOCALAPPDATA%\Programs, the user's own: the updater replaces the
    // program there without an administrator. MW_PROGRAMS_DIR names another
    // one, as XDG_DATA_HOME does elsewhere (the tests' private homes).
    if (qEnvironmentVariableIsSet("MW_PROGRAMS_DIR"))
        return QDir::toNativeSeparators(qEnvironmentVariable("MW_PROGRAMS_DIR"));
    QString folder = knownFolder(FOLDERID_UserProgramFiles);
    if (folder.isEmpty()) {
        const QString local = knownFolder(FOLDERID_LocalAppData);
        if (!local.isEmpty())
            folder = local + QStringLiteral("\\Programs");
    }
    if (folder.isEmpty())
        folder = QDir::toNativeSeparators(QDir::homePath()) + QStringLiteral("\\AppData\\Local\\Programs");
    return folder;
}

QString installFolder()
{
    return programsFolder() + QStringLiteral("\\merrowindstu");
}

QString systemSettingsFolder()
{
    // MW_SYSCONF_DIR names another machine folder, as elsewhere.
    const QString data = qEnvironmentVariableIsSet("MW_SYSCONF_DIR")
        ? QDir::toNativeSeparators(qEnvironmentVariable("MW_SYSCONF_DIR"))
        : knownFolder(FOLDERID_ProgramData);
    return data.isEmpty() ? QString() : data + QStringLiteral("\\merrowindstu");
}

QString recordingFolder()
{
    return QStringLiteral("c:\\drelfile");
}

struct FontSetup::Worker {};

FontSetup::FontSetup() = default;

FontSetup::~FontSetup() = default;

void FontSetup::finish() {}

QString executableSuffix()
{
    return QStringLiteral(".exe");
}

QString programFileName()
{
    // The module the process was started from, as the application object names it.
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            return QString();
        if (length < path.size())
            return QFileInfo(QString::fromWCharArray(path.data(), int(length))).fileName();
        if (path.size() >= 32768)
            return QString();
        path.resize(path.size() * 2);
    }
}

std::optional<QStringList> userExecutables()
{
    DWORD ownSession = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &ownSession))
        return std::nullopt;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return std::nullopt;
    QStringList result;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
        // A session is one user's desktop; a process whose session cannot be
        // read is none of ours.
        DWORD session = 0;
        if (ProcessIdToSessionId(entry.th32ProcessID, &session) && session == ownSession)
            result << QString::fromWCharArray(entry.szExeFile);
    }
    CloseHandle(snapshot);
    return result;
}

// A named mutex in the session's own namespace (Local\): the system keeps one
// per name and session, and closes our handle when the process ends.
InstanceClaim::InstanceClaim(const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('\\')))
        return;
    const QString object = QStringLiteral("Local\\merrowindstu-instance-") + name;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, reinterpret_cast<const wchar_t*>(object.utf16()));
    const DWORD error = GetLastError();
    if (!mutex) {
        // A same-named object of another kind, or one this user may not open, is someone's claim.
        if (error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_HANDLE)
            m_state = State::HeldByAnother;
        return;
    }
    if (error == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        m_state = State::HeldByAnother;
        return;
    }
    m_state = State::Held;
    m_handle = reinterpret_cast<qintptr>(mutex);
}

InstanceClaim::~InstanceClaim()
{
    if (m_state == State::Held)
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

FileHold::FileHold(const QString& path, const QByteArray& note) : m_path(path)
{
    // Opened for no sharing but reading, and removed as its handle closes
    // (also when the process ends): another process's open fails while we hold it.
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    HANDLE file = CreateFileW(
        name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_SHARING_VIOLATION)
            m_state = State::HeldByAnother;
        return;
    }
    const QByteArray line = note + '\n';
    DWORD written = 0;
    SetEndOfFile(file);
    WriteFile(file, line.constData(), DWORD(line.size()), &written, nullptr);
    m_state = State::Held;
    m_handle = reinterpret_cast<qintptr>(file);
}

FileHold::~FileHold()
{
    if (m_state == State::Held)
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

QByteArray FileHold::noteOf(const QString& path)
{
    // Shared every way: the holder's handle writes and deletes on close.
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return QByteArray();
    char buffer[128];
    DWORD got = 0;
    const BOOL read = ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(file);
    const QByteArray note = read ? QByteArray(buffer, int(got)) : QByteArray();
    const int end = note.indexOf('\n');
    return end >= 0 ? note.left(end) : QByteArray();
}

static std::optional<QByteArray> crypt(const QByteArray& in, bool seal)
{
    DATA_BLOB input{DWORD(in.size()), reinterpret_cast<BYTE*>(const_cast<char*>(in.constData()))};
    DATA_BLOB output{};
    const BOOL ok = seal ? CryptProtectData(&input, nullptr, nullptr, nullptr, nullptr, 0, &output)
                         : CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, 0, &output);
    if (!ok)
        return std::nullopt;
    QByteArray result(reinterpret_cast<const char*>(output.pbData), int(output.cbData));
    LocalFree(output.pbData);
    return result;
}

std::optional<QByteArray> protect(const QByteArray& plain)
{
    return crypt(plain, true);
}
std::optional<QByteArray> unprotect(const QByteArray& sealed)
{
    return crypt(sealed, false);
}

bool replaceFile(const QString& source, const QString& target, QString* error)
{
    if (MoveFileExW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(source).utf16()),
                    reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(target).utf16()),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    if (error)
        *error = QStringLiteral("MoveFileEx failed (%1)").arg(GetLastError());
    return false;
}

bool syncFile(QFileDevice& file)
{
    if (!file.isOpen() || !file.flush() || file.handle() < 0)
        return false;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle);
}

bool syncFolder(const QString& folder)
{
    // MoveFileEx with MOVEFILE_WRITE_THROUGH returns only once the rename is on the disk.
    Q_UNUSED(folder);
    return true;
}

void restrictToOwner(const QString& path)
{
    // The user's profile folders are the user's own on Windows.
    Q_UNUSED(path);
}

bool endProcess(qint64 pid)
{
    HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid));
    if (!process)
        return false;
    const bool ended = ::TerminateProcess(process, 1) != 0;
    ::CloseHandle(process);
    return ended;
}

bool isRoot()
{
    return false;
}

// The system's converter of code page 949. WC_NO_BEST_FIT_CHARS: a
// character without a code of its own is not given a near one's, and
// MB_ERR_INVALID_CHARS: bytes outside the code page fail the conversion.
static constexpr UINT kCodePage949 = 949;

static std::optional<QByteArray> toCodePage949(const QString& text, bool strictly)
{
    if (text.isEmpty())
        return QByteArray();
    const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
    const int length = int(text.size());
    BOOL substituted = FALSE;
    BOOL* usedDefault = strictly ? &substituted : nullptr;
    const int size = WideCharToMultiByte(kCodePage949, WC_NO_BEST_FIT_CHARS, wide, length, nullptr, 0, nullptr,
                                         usedDefault);
    if (size <= 0)
        return strictly ? std::nullopt : std::optional<QByteArray>(QByteArray());
    QByteArray bytes(size, Qt::Uninitialized);
    if (WideCharToMultiByte(kCodePage949, WC_NO_BEST_FIT_CHARS, wide, length, bytes.data(), size, nullptr, usedDefault)
            != size
        || substituted)
        return strictly ? std::nullopt : std::optional<QByteArray>(bytes);
    return bytes;
}

static std::optional<QString> fromCodePage949(const QByteArray& bytes, bool strictly)
{
    if (bytes.isEmpty())
        return QString();
    const DWORD flags = strictly ? MB_ERR_INVALID_CHARS : 0;
    const int length = int(bytes.size());
    const int size = MultiByteToWideChar(kCodePage949, flags, bytes.constData(), length, nullptr, 0);
    if (size <= 0)
        return strictly ? std::nullopt : std::optional<QString>(QString());
    QString text(size, Qt::Uninitialized);
    if (MultiByteToWideChar(kCodePage949, flags, bytes.constData(), length, reinterpret_cast<wchar_t*>(text.data()),
                            size)
        != size)
        return strictly ? std::nullopt : std::optional<QString>(QString());
    return text;
}

QByteArray encodeCodePage949(const QString& text)
{
    return toCodePage949(text, false).value_or(QByteArray());
}

QString decodeCodePage949(const QByteArray& bytes)
{
    return fromCodePage949(bytes, false).value_or(QString());
}

std::optional<QByteArray> encodeCodePage949Strictly(const QString& text)
{
    return toCodePage949(text, true);
}

std::optional<QString> decodeCodePage949Strictly(const QByteArray& bytes)
{
    return fromCodePage949(bytes, true);
}

QString defaultVolumeProgram()
{
    return QStringLiteral("sndvol32");
}

int finishProcess(int code)
{
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), UINT(code));
    return code;
}

SocketLibrary::SocketLibrary()
{
    WSADATA data;
    m_started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

SocketLibrary::~SocketLibrary()
{
    if (m_started)
        WSACleanup();
}

void shutdownSocket(qintptr socket)
{
    ::shutdown(SOCKET(socket), SD_BOTH);
}

} // namespace platform
