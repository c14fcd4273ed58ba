#pragma once

// The interactive hosts behind platform.h. Each provides the same operations; host.cpp picks
// one and paces the frames. A host's set_video_mode(0x13) returns 0 with the reason in
// host_failure when its display cannot be had.

#include <csignal>

extern const char *host_failure;

int window_set_video_mode(int mode);
void window_load_palette(const unsigned char *table);
unsigned char *window_video_memory();
void window_show_frame();
int window_key_waiting();
void window_read_key();

int terminal_set_video_mode(int mode);
void terminal_load_palette(const unsigned char *table);
unsigned char *terminal_video_memory();
void terminal_show_frame();
int terminal_key_waiting();
void terminal_read_key();
// The terminal's picture chosen by hand: "24bit", "256", "sixel" or "kitty"; 0 for another name.
int terminal_force_mode(const char *name);

// Sleeps until the next frame is due at the chosen rate (none for a rate of 0).
void pace_frame();

// SIGINT, SIGTERM and SIGHUP, for a host that must give its display back before the program
// ends: while caught, the one that came is in ending_signal (else 0), and the wait for the next
// frame ends early where the signal interrupts it. Signals ignored at the start stay ignored.
extern volatile sig_atomic_t ending_signal;
void catch_ending_signals();
void release_ending_signals();
// Once the display is given back: ends the process by the caught signal itself, as its default
// action would have (the shell reports status 128 + its number); nothing more is written.
[[noreturn]] void end_by_signal();
