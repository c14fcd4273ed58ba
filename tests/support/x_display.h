#pragma once

// An X server of a test's own, and the children that run beside it.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// Sends `signal` to the child, if there is one, and waits for it to end; the child is then 0.
void stop_child(pid_t &child, int signal);

// In a child: no input, no output, and gone when the test goes, even if it crashes.
void quiet_child();

// Starts Xvfb with one screen of `geometry` (such as "1280x1024x24") on a free display of its
// choosing and points DISPLAY at it; returns the server's process, or -1 when it did not start.
pid_t start_xvfb(const char *geometry);

// Starts Openbox on the display and waits until it runs its start-up command, which touches a
// file in `scratch`: a window mapped while it is still starting may stay unmapped. Returns its
// process, or -1 when it did not get that far within ten seconds.
pid_t start_openbox(const std::string &scratch);

// Forks a quiet child (quiet_child) that starts in `directory`, with standard output and standard
// error going to the files "stdout" and "stderr" there where `to_files`, runs `prepare` where
// given, and becomes the program. Returns the child, or -1.
pid_t start_child_in(const std::string &directory, const std::vector<std::string> &arguments, bool to_files,
                     const std::function<void()> &prepare = {});

// The child's exit status, or 128 + the signal that ended it, once it has ended within `seconds`;
// -1 where it had not (it is killed then). The child is 0 after.
int wait_for_exit(pid_t &child, double seconds);

// What a shell command writes to standard output; `exit_status`, where given, gets pclose's.
std::string shell_output(const std::string &command, int *exit_status = nullptr);
