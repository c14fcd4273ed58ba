#pragma once

// What the terminal's terminfo entry says of it, beyond what it answers.

// Whether the entry for `type` has ncurses' extended capability RGB or Tc: the terminal takes
// 24-bit colours (st, tmux where so described). False where there is no entry.
bool terminfo_has_24bit_colour(const char *type, int fd);
