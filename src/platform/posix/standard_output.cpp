#include "platform/platform.h"

#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Standard output and exit for every host that runs as a POSIX or a Windows process.

// Readies standard output for the sign-off; false where there is none, which is no failure.
static bool output_ready()
{
#ifdef _WIN32
    // Started from Explorer, a program of the window subsystem has no standard output at all.
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!output || output == INVALID_HANDLE_VALUE)
        return false;
    // Binary mode, so that the CR LF arrives as two bytes and not as text mode's CR CR LF.
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
#else
    // A closed pipe is an error to report, not a signal that ends the process unannounced.
    std::signal(SIGPIPE, SIG_IGN);
#endif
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
