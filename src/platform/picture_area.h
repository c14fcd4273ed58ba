#pragma once

// Where a window shows the 320 x 200 picture: the largest 4:3 area in the middle of its
// width x height pixels, black around it. The window of every desktop host places it so.

struct picture_place {
    int left, top, width, height;
};

inline picture_place largest_four_by_three(int width, int height)
{
    picture_place place{0, 0, width, width * 3 / 4};
    if (place.height > height) {
        place.height = height;
        place.width = height * 4 / 3;
    }
    place.left = (width - place.width) / 2;
    place.top = (height - place.height) / 2;
    return place;
}
