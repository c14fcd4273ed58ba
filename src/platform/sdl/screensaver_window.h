#pragma once

// The X window that the screensaver module draws in, seen on a display connection of its own
// beside SDL's: checked before the window host takes it, watched for the X errors that say it
// has gone, and, where it is the root window, given its own background back at the end.

// Opens the display and finds the window `id`, or the root window where `id` is 0. Returns
// null with the window in *found, or why there is none (text that lasts until the next call).
const char *find_saver_window(unsigned long id, unsigned long *found);

// Whether a request on the window failed since it was found: it was destroyed, as a preview's
// window is when its dialog closes.
bool saver_window_gone();

// Once the drawing has ended: the root window's background painted again where the program drew
// on the root window, and the display closed.
void leave_saver_window();
