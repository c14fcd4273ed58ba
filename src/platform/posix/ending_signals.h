#pragma once

// The signals that end the program by their default action and arrive from outside it (a
// key, kill, a timer, a limit: not a fault of the program's own), for a host that must give its
// display back before the program ends: while caught, the one that came is in ending_signal
// (else 0), and the wait for the next frame ends early where the signal interrupts it. Only a
// signal left at its default action is caught: one ignored at the start (as nohup leaves
// SIGHUP) stays ignored, and one that something else handles stays its.

#include <csignal>

// The numbers of those signals: HUP, INT, QUIT, TERM, USR1, USR2, ALRM, PIPE, XCPU, XFSZ,
// VTALRM, PROF, the system's others that end a process (POLL, PWR, STKFLT on Linux) and the
// real-time ones. Returns how many, at most `capacity` of them written to `numbers`.
int list_ending_signals(int *numbers, int capacity);
// More than any system has.
constexpr int most_ending_signals = 128;

// Whether `number` is left at its default action, so that catching it changes nothing that
// the program was started with.
bool at_default_action(int number);

extern volatile sig_atomic_t ending_signal;
void catch_ending_signals();
void release_ending_signals();

// Once the display is given back: ends the process by the caught signal itself, as its default
// action would have (the shell reports status 128 + its number); nothing more is written.
[[noreturn]] void end_by_signal();
