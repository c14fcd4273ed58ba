#pragma once

// The frame tool's raw frames and palette, written into a directory and read back, for the tests
// that compare its moving files with them.

#include <string>
#include <vector>

struct raw_frames {
    std::string palette;  // 256 x red, green, blue, 0..63
    std::vector<std::string> frames;
};

// Frames `from` to `from + count - 1` of the frame tool `tool`, written as raw into `directory`
// with its palette; a run that fails fails the test.
raw_frames read_raw_frames(const std::string &tool, const std::string &directory, int from, int count);
