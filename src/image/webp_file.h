#pragma once

// Writes 320 x 200 frames as an animated WebP that loops forever, lossless and exact: each pixel
// the palette's colour widened to 8 bits as the PNG writer widens it, enlarged to scale x scale,
// or with square pixels the rows repeated to 320 x 240 a scale. Frame k starts at the whole
// millisecond nearest to k VGA refreshes (1796/125875 s each), so the animation keeps the
// screen's time without drifting. Each call returns 1, or 0 with the reason in webp_error_text
// and nothing left of the file; webp_end writes the file, which appears under its name only
// then (image/new_file.h).
int webp_begin(const char *path, const unsigned char *palette, int scale, bool square_pixels);
int webp_add_frame(const unsigned char *pixels);
int webp_end();

// The millisecond at which frame k of an animation starts: k VGA refreshes, rounded to nearest.
long long webp_frame_start_ms(long long k);

extern const char *webp_error_text;
