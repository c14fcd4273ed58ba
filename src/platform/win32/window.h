#pragma once

#include "platform/desktop/host_table.h"

#include <windows.h>

// The frame buffer in a GDI window, stretched sharp into its largest centred 4:3 area, the
// keys from its key messages.
extern const host_table win32_window_host;

// Takes and handles the thread's waiting messages: the window's keys, sizes and paints.
void handle_window_messages();

// As the screensaver (morvale.scr) shows it, before the host starts: with `preview` null, over
// the whole screen, topmost, without the cursor, ended by any key, a click or the mouse moved
// beyond a few pixels; else in the preview window given, filling it, until it goes.
void show_as_screensaver(HWND preview);
