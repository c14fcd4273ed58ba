#pragma once

#include "platform/desktop/host_table.h"

// The frame buffer in an SDL window, the keys from its key events.
extern const host_table sdl_window_host;
