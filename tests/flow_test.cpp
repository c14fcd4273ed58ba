// The program from entry to exit: the real main, video_start, wobble and quit, on a host that
// plays a script of key events and logs every call (scripted_host.cpp).

#include "run_program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

static const std::string program = MORVALE_BINARY_DIR "/morvale-scripted";
static const std::string sign_off = "MORVALE.  An elastic face, warped in x87 extended precision.\r\n";
static const std::string start_coefficients = "0x1.0624dep-10 0x1.0624dep-10";  // 0.001f, 0.001f

class Flow : public ::testing::Test {
protected:
    void TearDown() override { std::filesystem::remove_all(scratch); }

    // Runs the program with the script; the host's log goes to a file, read back into `log`.
    program_run run(std::vector<std::string> script, int stdout_fd = -1)
    {
        script.insert(script.begin(), {program, "--log", log_path});
        program_run result = run_program(script, stdout_fd);
        log = lines_of(read_whole_file(log_path));
        return result;
    }

    std::string scratch = make_scratch_directory();
    std::string log_path = scratch + "/calls.log";
    std::vector<std::string> log;
};

// The whole conversation, in order, with the sign-off falling between the switch to text mode
// and the end of the process: the log shares standard output with it here.
TEST_F(Flow, KeystrokeWaitingAtStartDrawsOneFrameThenSignsOffInTextMode)
{
    const program_run result = run_program({program, "--log", "-", "--keys-at-start", "1"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "mode 13\n"
                          "palette\n"
                          "frame 0 " + start_coefficients + "\n"
                          "key_waiting 1\n"
                          "read_key\n"
                          "mode 3\n" + sign_off +
                          "keys left 0\n");
}

struct script_case {
    const char *name;
    std::vector<std::string> script;
    long frames;     // frames drawn before the run ends
    long keys_left;  // keystrokes still queued at exit
};

void PrintTo(const script_case &c, std::ostream *out)
{
    *out << c.name;
}

class Scripts : public Flow, public ::testing::WithParamInterface<script_case> {};

// Frame, key test, frame, key test ... until the first keystroke, which alone is read.
TEST_P(Scripts, EndAtTheFirstKeystrokeAndTakeOnlyThatOne)
{
    const script_case &c = GetParam();
    const program_run result = run(c.script);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, sign_off);

    std::vector<std::string> expected = {"mode 13", "palette"};
    for (long n = 0; n < c.frames; ++n) {
        expected.push_back("frame " + std::to_string(n));
        expected.push_back(n + 1 < c.frames ? "key_waiting 0" : "key_waiting 1");
    }
    expected.insert(expected.end(), {"read_key", "mode 3", "keys left " + std::to_string(c.keys_left)});
    std::vector<std::string> calls;
    for (const std::string &line : log) {
        if (line.rfind("frame ", 0) == 0)
            calls.push_back(line.substr(0, line.find(' ', 6)));  // without the coefficients
        else
            calls.push_back(line);
    }
    EXPECT_EQ(calls, expected);
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[2], "frame 0 " + start_coefficients);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Scripts,
    ::testing::Values(script_case{"one_waiting_at_start", {"--keys-at-start", "1"}, 1, 0},
                      script_case{"three_waiting_at_start", {"--keys-at-start", "3"}, 1, 2},
                      script_case{"key_after_frame_6", {"--key-after-frame", "6"}, 7, 0},
                      script_case{"two_keys_after_frame_2", {"--key-after-frame", "2", "--key-after-frame", "2"}, 3, 1}),
    [](const ::testing::TestParamInfo<script_case> &info) { return std::string(info.param.name); });

TEST_F(Flow, DisplayThatCannotBeOpenedEndsWithStatus1AndNoFrames)
{
    const program_run result = run({"--no-display", "--keys-at-start", "1"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("no display"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(log, (std::vector<std::string>{"mode 13 failed", "keys left 1"}));
}

TEST_F(Flow, SignOffToFullDiskIsReportedWithStatus1)
{
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0) << std::strerror(errno);
    const program_run result = run({"--keys-at-start", "1"}, full);
    close(full);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(std::strerror(ENOSPC)), std::string::npos) << result.err;
    EXPECT_EQ(log.end()[-2], "mode 3");  // it got as far as the sign-off
}

TEST_F(Flow, SignOffToClosedPipeIsReportedWithStatus1)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);  // no reader: the write fails with EPIPE, or SIGPIPE if not ignored
    const program_run result = run({"--keys-at-start", "1"}, ends[1]);
    close(ends[1]);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(std::strerror(EPIPE)), std::string::npos) << result.err;
}
