#include "platform/platform.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Standard output and exit for a Windows process. Standard output is switched to binary mode
// for the sign-off, so that its CR LF arrives as two bytes and not as text mode's CR CR LF.
// Started from Explorer, a program of the window subsystem has no standard output at all: the
// sign-off then goes nowhere, which is no failure.

int write_line(const char *line)
{
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!output || output == INVALID_HANDLE_VALUE)
        return 1;
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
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
