#pragma once

#include "platform/desktop/host_table.h"

// The frame buffer in an SDL window, the keys from its key events.
extern const host_table sdl_window_host;

// Before the start: the host draws into this X window, which another program made and keeps (a
// screensaver's), instead of opening one of its own; it neither shows, moves nor closes it.
void draw_in_foreign_window(unsigned long x_window);
