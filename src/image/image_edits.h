#pragma once

// Edits of encoded PNG and GIF files for what Windows' imaging component does not write under
// Wine, whose encoders have no metadata writers (E_NOTIMPL): the pixel aspect of a PNG, and
// the loop, frame delay and pixel aspect of an animated GIF. Each returns 1, or 0 when the
// bytes are not the file expected, which then stays as it was.

#include <vector>

// Gives the PNG one pHYs chunk with no unit, after its IHDR, in place of any it had.
int png_set_pixel_aspect(std::vector<unsigned char> &png, unsigned per_unit_x, unsigned per_unit_y);

// Makes the GIF an animation that loops forever (the NETSCAPE2.0 extension, put in if missing),
// each frame shown for `delay_centiseconds` and left in place for the next (a graphic control
// block before each image, in place of any it had), with `aspect_byte` in its screen descriptor.
int gif_set_animation(std::vector<unsigned char> &gif, int delay_centiseconds, unsigned char aspect_byte);
