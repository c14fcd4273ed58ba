#pragma once

// What the tests of the frame tool's moving files (WebP, MP4) share: its raw frames and palette
// to compare them with, and its write that fails at a file-size limit.

#include <string>
#include <vector>

struct raw_frames {
    std::string palette;  // 256 x red, green, blue, 0..63
    std::vector<std::string> frames;
};

// Frames `from` to `from + count - 1` of the frame tool `tool`, written as raw into `directory`
// with its palette; a run that fails fails the test.
raw_frames read_raw_frames(const std::string &tool, const std::string &directory, int from, int count);

// `tool` writing `format` to `name` in the empty `directory` under a file-size limit of 100,000
// bytes: it ends with status 1 and says why of `name`, leaving neither it nor a temporary file.
void expect_file_size_limit_leaves_nothing(const std::string &tool, const std::string &format, const std::string &name,
                                           const std::string &directory);
