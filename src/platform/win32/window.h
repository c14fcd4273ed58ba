#pragma once

#include "platform/desktop/host_table.h"

// The frame buffer in a GDI window, stretched sharp into its largest centred 4:3 area, the
// keys from its key messages.
extern const host_table win32_window_host;

// Takes and handles the thread's waiting messages: the window's keys, sizes and paints.
void handle_window_messages();
