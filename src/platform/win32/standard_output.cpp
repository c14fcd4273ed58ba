// Standard output readied for the sign-off in a Windows process.

#include "platform/desktop/standard_output.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

bool standard_output_ready()
{
    // Started from Explorer, a program of the window subsystem has no standard output at all.
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!output || output == INVALID_HANDLE_VALUE)
        return false;
    // Binary mode, so that the CR LF arrives as two bytes and not as text mode's CR CR LF.
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
    return true;
}
