#pragma once

// The frame as a kitty graphics image, pixel for pixel, sent one of two ways:
// - through shared memory, where the terminal runs on this machine (it answered the question of
//   kitty_memory_question): each frame a POSIX shared-memory object of its RGB pixels, which the
//   terminal reads and removes; a new one only once the terminal has taken the last, so the
//   frames never run ahead of it;
// - else (over ssh, say) each distinct frame uploaded once, compressed, and placed again by its
//   number whenever it recurs; the terminal holds at most kitty_images_held_most of them. As
//   nothing there tells when the terminal has shown a frame, at most frames_per_second_most
//   frames a second go (the ones between are left out).

#include <cstddef>
#include <string>

const int kitty_images_held_most = 96;  // the loop's 80 frames and the 9 before them, and spare

// Chooses the way for the frames to come; without a call, the frames are uploaded and held, as
// many as come (frames_per_second_most 0).
void kitty_start(bool shared_memory, double frames_per_second_most);

// Appends the frame, 320 x 200 palette indices in the colours of rgb (256 x 3 bytes), as an
// image stretched over the area of area_columns x area_rows cells at (left, top), counted from
// 0, in the place of the last frame's image.
void kitty_frame(const unsigned char *frame, const unsigned char *rgb, int left, int top, int area_columns,
                 int area_rows, std::string &out);

// Appends what frees every image the terminal holds, as a new picture size or a cleared screen
// needs: the next frames are uploaded again.
void kitty_forget(std::string &out);

// The question whether the terminal reads shared memory, with its object made for it; then,
// once the answer (or none) has come, its object removed where the terminal left it.
std::string kitty_memory_question();
void kitty_memory_question_done();

// Removes every shared-memory object that the terminal has not taken (the program ends, or
// stops). Async-signal-safe: shm_unlink only, on names made beforehand.
void kitty_give_back();

// Removes the images from the screen and from the terminal's memory: whatever the way, every
// number an image may have. Filled by kitty_start (and at the first frame without it).
extern char kitty_delete[];
const size_t kitty_delete_capacity = 24 * kitty_images_held_most + 1;
