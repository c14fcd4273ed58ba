#pragma once

// The built-in picture: 128 x 128 palette indices, texel (u, v) at v * 128 + u.
extern const unsigned char texture[128 * 128];

// Its colours: 256 entries of red, green, blue, each 0..63.
extern const unsigned char palette[256 * 3];
