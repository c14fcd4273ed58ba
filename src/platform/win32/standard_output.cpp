// platform.h's standard output and exit for a Windows process.

#include "platform/platform.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Readies standard output for the sign-off; false where there is none, which is no failure.
static bool output_ready()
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

int write_line(const char *line)
{
    if (!output_ready())
        return 1;
    std::fputs(line, stdout);
    std::fputs("\r\n", stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "morvale: cannot write the sign-off to standard output: %s\n",
                     std::strerror(errno));
        return 0;
    }
    return 1;
}

void end_program(int status)
{
    std::exit(status);
}
