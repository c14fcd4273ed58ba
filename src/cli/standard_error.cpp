// cli/command_line.h's messages where standard error is always there to write to.

#include "cli/command_line.h"

#include <cstdio>

void report_message(const char *text)
{
    std::fputs(text, stderr);
    std::fflush(stderr);
}

bool shown_without_output(const char *)
{
    return false;
}
