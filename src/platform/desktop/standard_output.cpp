// platform.h's standard output and exit, the same for a POSIX process and a Windows one.

#include "platform/desktop/standard_output.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int write_line(const char *line)
{
    if (!standard_output_ready())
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
