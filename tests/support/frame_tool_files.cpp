/*
 * Runs the frame tool as a child process and looks at the files it leaves: raw frames and palette
 * read back as strings, or, under a size limit, an error message and an empty folder.
 */
#include "frame_tool_files.h"

#include "run_program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

raw_frames read_raw_frames(const std::string &tool, const std::string &directory, int from, int count)
{
    raw_frames raw;
    EXPECT_EQ(run_program({tool, "--palette", directory + "/palette"}).status, 0);
    EXPECT_EQ(run_program({tool, "--from", std::to_string(from), "--count", std::to_string(count), "--format",
                           "raw", "--out", directory}).status, 0);
    raw.palette = read_whole_file(directory + "/palette");
    for (int k = 0; k < count; ++k) {
        char name[32];
        // Six digits with leading zeros, so frame 9 is read from /frame-000009.raw.
        std::snprintf(name, sizeof name, "/frame-%06d.raw", from + k);
        raw.frames.push_back(read_whole_file(directory + name));
    }
    return raw;
}

void expect_file_size_limit_leaves_nothing(const std::string &tool, const std::string &format, const std::string &name,
                                           const std::string &directory)
{
    // An ignored signal stays ignored across fork and exec. The tool's write past the limit then
    // fails with EFBIG, which it can report, instead of the signal killing it.
    std::signal(SIGXFSZ, SIG_IGN);
    const program_run limited =
        run_program({"/usr/bin/prlimit", "--fsize=100000", tool, "--format", format, "--out", name}, -1, directory);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(limited.status, 1);
    EXPECT_NE(limited.err.find(name + ": " + std::strerror(EFBIG)), std::string::npos) << limited.err;
    EXPECT_TRUE(std::filesystem::is_empty(directory));
}
