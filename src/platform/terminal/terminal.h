#pragma once

#include "platform/desktop/host_table.h"

// The frame drawn on the controlling terminal, the keys read from it in raw mode.
extern const host_table terminal_host;
