#pragma once

// A program on a pseudo-terminal that the test plays itself: what the program shows is read as
// it comes, so that it never blocks on a full terminal, and keys are typed into it.

#include <functional>
#include <string>
#include <sys/types.h>

struct terminal_run {
    pid_t pid = -1;
    int master = -1;
    std::string shown;  // everything the program wrote to the terminal
};

// Forks a child on a new pseudo-terminal of `columns` x `rows` cells (and pixels, 0 where not
// told); the child runs `child` (which execs, or _exits).
terminal_run start_on_pty(unsigned short columns, unsigned short rows, unsigned short xpixel, unsigned short ypixel,
                          const std::function<void()> &child);

// Reads what the program shows until `done`; false if `seconds` passed first.
bool watch(terminal_run &run, const std::function<bool()> &done, double seconds = 10);

void type(terminal_run &run, const std::string &bytes);

// Waits for the program to end while still reading the terminal, reads what is left, closes
// the terminal; the raw wait status, or -1 if it had not ended within `seconds` (then killed)
// or was waited for already.
int finish_status(terminal_run &run, double seconds = 10);
