#pragma once

// Frames of the real loop, rendered in-process on the headless host, and the palette as the
// terminal shows it: what the terminal tests compare the screen with.

#include <vector>

// Frames 0 .. count - 1, 320 x 200 palette indices each.
std::vector<std::vector<unsigned char>> rendered_frames(int count);

// The built-in palette, 8 bits a component.
std::vector<unsigned char> palette_8bit();
