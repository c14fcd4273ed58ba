#pragma once

// Where a window shows the 320 x 200 picture: the largest 4:3 area in the middle of its
// width x height pixels, black around it. The window of every desktop host places it so, and
// a sixel image is the largest whole multiple of 4 x 3 inside it. (The terminal's cells, of
// any shape, have their own rounding to the nearest cell: half_blocks.h's picture_area.)

struct screen_rect {
    int left, top, width, height;
};

inline screen_rect largest_four_by_three(int width, int height)
{
    // In 64 bits: a terminal may claim a size of billions of pixels.
    screen_rect area{0, 0, width, static_cast<int>(width * 3LL / 4)};
    if (area.height > height) {
        area.height = height;
        area.width = static_cast<int>(height * 4LL / 3);
    }
    area.left = (width - area.width) / 2;
    area.top = (height - area.height) / 2;
    return area;
}
