/* A stand-in for a run-time module or plugin of the install folder. */
#include <windows.h>

__declspec(dllexport) int standinModule(void)
{
    return 1;
}
