#include "morvale.h"

#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Exit status 0 means the sign-off reached standard output; a full disk or a closed pipe is
// reported, not passed off as success.
void quit(const char *message)
{
    set_video_mode(3);
    if (message) {
        std::signal(SIGPIPE, SIG_IGN);
        std::fputs(message, stdout);
        std::fputs("\r\n", stdout);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fprintf(stderr, "morvale: cannot write the sign-off to standard output: %s\n",
                         std::strerror(errno));
            std::exit(1);
        }
    }
    std::exit(0);
}
