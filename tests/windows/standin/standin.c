/* A stand-in for the programs of the Windows install folder, for the
 * installer's test: a window-less program that leaves a file or holds the
 * programs' single-instance claim.
 *   standin.exe --touch PATH       writes "ran" to PATH, then exits 0
 *   standin.exe --hold SECONDS     holds Local\merrowindstu-instance-<its own
 *                                  file name>, as the program does, that long
 *   standin.exe --lock PATH SECONDS  holds PATH open as the updater holds
 *                                  update.lock (shared for reading only)
 * No argument: exits 0 at once. */
#include <windows.h>
#include <shellapi.h>
#include <stdlib.h>
#include <wchar.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR line, int show)
{
    (void)instance;
    (void)previous;
    (void)line;
    (void)show;
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv)
        return 1;
    if (argc == 3 && wcscmp(argv[1], L"--touch") == 0) {
        HANDLE file = CreateFileW(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (file == INVALID_HANDLE_VALUE)
            return 1;
        DWORD written = 0;
        WriteFile(file, "ran", 3, &written, NULL);
        CloseHandle(file);
        return 0;
    }
    if (argc == 3 && wcscmp(argv[1], L"--hold") == 0) {
        wchar_t path[MAX_PATH] = {0};
        GetModuleFileNameW(NULL, path, MAX_PATH);
        const wchar_t* name = wcsrchr(path, L'\\');
        name = name ? name + 1 : path;
        wchar_t object[MAX_PATH + 64];
        _snwprintf(object, sizeof(object) / sizeof(object[0]), L"Local\\merrowindstu-instance-%ls", name);
        HANDLE mutex = CreateMutexW(NULL, FALSE, object);
        if (!mutex)
            return 1;
        Sleep((DWORD)_wtoi(argv[2]) * 1000u);
        CloseHandle(mutex);
        return 0;
    }
    if (argc == 4 && wcscmp(argv[1], L"--lock") == 0) {
        HANDLE file = CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, NULL);
        if (file == INVALID_HANDLE_VALUE)
            return 1;
        Sleep((DWORD)_wtoi(argv[3]) * 1000u);
        CloseHandle(file);
        return 0;
    }
    return 0;
}
