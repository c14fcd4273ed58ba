// The frame tool of every build against this one's: the portable build (the software extended
// type, no AVX2) and the aarch64 build (run under qemu-user) must print the same digests of the
// loop's frames and write the same raw frames for the witness pairs, byte for byte. They are
// looked for where this build's MORVALE_PORTABLE_BUILD_DIR and MORVALE_AARCH64_BUILD_DIR say
// (build/portable and build/aarch64 unless configured otherwise); a missing one fails.

#include "run_program.h"
#include "witness_pairs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string this_tool = MORVALE_BINARY_DIR "/morvale-frames";
struct other_build {
    const char *name;
    const char *directory;
};
const other_build other_builds[] = {{"portable", MORVALE_PORTABLE_BUILD_DIR}, {"aarch64", MORVALE_AARCH64_BUILD_DIR}};

std::string tool_of(const other_build &build)
{
    return std::string(build.directory) + "/morvale-frames";
}

bool tool_exists(const std::string &tool)
{
    if (access(tool.c_str(), X_OK) == 0)
        return true;
    ADD_FAILURE() << tool << " is missing: configure and build its preset first (tools/test.sh "
                  << "builds them all)";
    return false;
}

// The one raw frame the tool writes for these coefficients.
std::string raw_frame(const std::string &tool, const witness_pair &pair)
{
    const std::string directory = make_scratch_directory();
    const program_run run = run_program({tool, "--taper", hex_float(pair.taper), "--bend",
                                         hex_float(pair.bend), "--format", "raw", "--out", directory});
    EXPECT_EQ(run.status, 0) << tool << ": " << run.err;
    const std::string frame = read_whole_file(directory + "/frame-000000.raw");
    std::filesystem::remove_all(directory);
    return frame;
}

}  // namespace

TEST(Builds, EveryBuildPrintsTheSameDigestsOfTheLoopFrames)
{
    const program_run mine = run_program({this_tool, "--count", "89", "--format", "sha256"});
    ASSERT_EQ(mine.status, 0) << mine.err;
    const std::vector<std::string> expected = lines_of(mine.out);
    ASSERT_EQ(expected.size(), 89u);
    for (const other_build &other : other_builds) {
        const std::string build = other.name, tool = tool_of(other);
        if (!tool_exists(tool))
            continue;
        const program_run theirs = run_program({tool, "--count", "89", "--format", "sha256"});
        ASSERT_EQ(theirs.status, 0) << tool << ": " << theirs.err;
        const std::vector<std::string> lines = lines_of(theirs.out);
        ASSERT_EQ(lines.size(), expected.size()) << build;
        long same = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i], expected[i]) << build << ", frame " << i;
            same += lines[i] == expected[i];
        }
        std::printf("%s: %ld of %zu digests of frames 0-88 the same as this build's\n",
                    build.c_str(), same, lines.size());
    }
}

TEST(Builds, EveryBuildWritesTheSameRawFramesForTheWitnessPairs)
{
    std::vector<std::string> expected;
    for (const witness_pair &pair : witness_pairs) {
        expected.push_back(raw_frame(this_tool, pair));
        ASSERT_EQ(expected.back().size(), 320u * 200u) << hex_float(pair.taper) << " " << hex_float(pair.bend);
    }
    for (const other_build &other : other_builds) {
        const std::string build = other.name, tool = tool_of(other);
        if (!tool_exists(tool))
            continue;
        long compared = 0, different = 0;
        for (size_t p = 0; p < std::size(witness_pairs); ++p) {
            const std::string frame = raw_frame(tool, witness_pairs[p]);
            ASSERT_EQ(frame.size(), expected[p].size()) << build;
            long wrong = 0;
            for (size_t i = 0; i < frame.size(); ++i)
                wrong += frame[i] != expected[p][i];
            EXPECT_EQ(wrong, 0) << build << ", taper " << hex_float(witness_pairs[p].taper) << ", bend "
                                << hex_float(witness_pairs[p].bend);
            compared += frame.size();
            different += wrong;
        }
        std::printf("%s: witness pairs, %ld pixels compared with this build's, %ld different\n",
                    build.c_str(), compared, different);
    }
}
