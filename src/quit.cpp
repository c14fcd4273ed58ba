#include "morvale.h"

#include "platform/platform.h"

// Exit status 0 means the sign-off reached standard output; a full disk or a closed pipe is
// reported by the host and ends the run with status 1, not passed off as success.
void quit(const char *message)
{
    set_video_mode(3);
    if (message && !write_line(message))
        end_program(1);
    end_program(0);
}
