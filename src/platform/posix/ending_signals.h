#pragma once

// SIGINT, SIGTERM and SIGHUP, for a host that must give its display back before the program
// ends: while caught, the one that came is in ending_signal (else 0), and the wait for the next
// frame ends early where the signal interrupts it. Signals ignored at the start stay ignored.

#include <csignal>

extern volatile sig_atomic_t ending_signal;
void catch_ending_signals();
void release_ending_signals();

// Once the display is given back: ends the process by the caught signal itself, as its default
// action would have (the shell reports status 128 + its number); nothing more is written.
[[noreturn]] void end_by_signal();
