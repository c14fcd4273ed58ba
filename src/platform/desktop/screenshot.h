#pragma once

#include <cstddef>

const int screenshot_scale = 5;  // 320 x 240 square pixels, times 5

// F12 in a window: frame `number` (320 x 200 palette indices, the colour registers' 6-bit
// palette) saved as a PNG file of 1600 x 1200 square pixels, each frame pixel a block of 5 x 6
// (4:3 as a VGA monitor shows it), under the first free screenshot name (screenshot_name.h), and
// what became of it in `message`, one line: "morvale: saved NAME" or "morvale: cannot save
// NAME: why". False where it was not saved; no part of a file is left then.
bool save_screenshot(long number, const unsigned char *pixels, const unsigned char *registers, char *message,
                     std::size_t size);
