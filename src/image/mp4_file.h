#pragma once

// Writes 320 x 200 frames as VP9 in MP4, lossless in planar RGB: each pixel the palette's
// colour widened to 8 bits as the PNG writer widens it, enlarged to scale x scale, or with
// square pixels the rows repeated to 320 x 240 a scale. Each frame lasts one VGA refresh
// exactly (time base 1796/125875 s), and the pixels' aspect is 5:6, so players show 4:3.
//
// The writer lives in a module of its own (morvale-mp4.so), which the frame tool loads only
// for MP4, so that FFmpeg's many libraries are needed only by those who make MP4s. The frame
// tool opens and names the file (image/new_file.h); the module writes to its descriptor.
struct mp4_writer {
    // streamed: the descriptor cannot seek (a pipe), so the MP4 is fragmented and written front
    // to back. Each call returns 1, or 0 with the reason in error_text(); after a 0 the writer
    // has let everything go and the caller abandons the file.
    // h264: H.264 in 4:2:0 instead, for the players and sites that take nothing else; not
    // exact, and the caller gives an even scale, so that each 2 x 2 block of one colour sample
    // lies within one frame pixel.
    int (*begin)(int descriptor, bool streamed, const unsigned char *palette, int scale, bool square_pixels,
                 bool h264);
    int (*add_frame)(const unsigned char *pixels);
    int (*end)();  // the descriptor is the caller's to close
    const char *(*error_text)();
};

// The one symbol of the module.
extern "C" const mp4_writer *morvale_mp4_writer();
