// Standard output readied for the sign-off in a POSIX process.

#include "platform/desktop/standard_output.h"

#include <csignal>

bool standard_output_ready()
{
    // A closed pipe is an error to report, not a signal that ends the process unannounced.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}
