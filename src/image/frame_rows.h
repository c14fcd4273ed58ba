#pragma once

// The frame row that row y of an image `rows` tall shows: the one nearest to the row's centre.
// For 200 * N rows each frame row is repeated N times; for 240 * N, the 4:3 of square pixels,
// six image rows show five frame rows, one of them twice.
inline int frame_row(int y, int rows)
{
    return (2 * y + 1) * 200 / (2 * rows);
}

// The image's height: 200 rows a scale, or 240 when its pixels are square.
inline int image_rows(int scale, bool square_pixels)
{
    return (square_pixels ? 240 : 200) * scale;
}
