#pragma once

// The POSIX shared-memory objects that carry kitty images to a terminal on this machine: each
// made under a name of its own, handed to the terminal by that name, and removed by the terminal
// once read. The ones it has not taken yet are listed, so that whatever ends the run removes
// them and nothing is left in /dev/shm.

#include <cstddef>

const int kitty_objects_most = 2;  // the frame waiting for the terminal, and the question

// Makes an object holding bytes[0..length) and lists it; returns its name ("/morvale-PID-N"),
// or null where no object could be made (nothing is left behind then).
const char *kitty_object_make(const unsigned char *bytes, size_t length);

// Non-zero while some listed object has not been taken. Taken ones leave the list.
int kitty_objects_waiting();

// Waits until the terminal has taken every listed object, for at most timeout_ms; removes the
// ones still there after that. Non-zero if all were taken.
int kitty_objects_wait(int timeout_ms);

// Removes every listed object. Async-signal-safe: shm_unlink on names made beforehand.
void kitty_objects_remove();
