#pragma once

// Waits for what a test awaits from another process (a window, a terminal, a file) by asking
// again and again, rather than sleeping for a time that a slow machine may overrun.

#include <functional>

// Whether `condition` held within `seconds`, asked every 50 ms and once more at the end.
bool eventually(const std::function<bool()> &condition, double seconds = 15);
