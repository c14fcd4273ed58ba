#pragma once

// An X server of a test's own, and the children that run beside it.

#include <sys/types.h>

#include <string>

// Sends `signal` to the child, if there is one, and waits for it to end; the child is then 0.
void stop_child(pid_t &child, int signal);

// In a child: no input, no output, and gone when the test goes, even if it crashes.
void quiet_child();

// Starts Xvfb with one screen of `geometry` (such as "1280x1024x24") on a free display of its
// choosing and points DISPLAY at it; returns the server's process, or -1 when it did not start.
pid_t start_xvfb(const char *geometry);

// What a shell command writes to standard output; `exit_status`, where given, gets pclose's.
std::string shell_output(const std::string &command, int *exit_status = nullptr);
