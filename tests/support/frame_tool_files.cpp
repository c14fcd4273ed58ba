#include "raw_frames.h"

#include "run_program.h"

#include <gtest/gtest.h>

#include <cstdio>

raw_frames read_raw_frames(const std::string &tool, const std::string &directory, int from, int count)
{
    raw_frames raw;
    EXPECT_EQ(run_program({tool, "--palette", directory + "/palette"}).status, 0);
    EXPECT_EQ(run_program({tool, "--from", std::to_string(from), "--count", std::to_string(count), "--format",
                           "raw", "--out", directory}).status, 0);
    raw.palette = read_whole_file(directory + "/palette");
    for (int k = 0; k < count; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%06d.raw", from + k);
        raw.frames.push_back(read_whole_file(directory + name));
    }
    return raw;
}
