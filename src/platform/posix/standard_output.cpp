// platform.h's standard output and exit for a POSIX process.

#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int write_line(const char *line)
{
    // A closed pipe is an error to report, not a signal that ends the process unannounced.
    std::signal(SIGPIPE, SIG_IGN);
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
