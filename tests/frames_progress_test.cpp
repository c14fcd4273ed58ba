// The frame tool's progress line: on a terminal of the test's own (a pseudo-terminal), for a long
// export; nowhere else.

#include "run_program.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

static const std::string tool = MORVALE_BINARY_DIR "/morvale-frames";

struct pty_run {
    int status = -1;
    std::string shown;  // all the program wrote to the terminal
};

// Runs the tool with standard error (and input) on a pseudo-terminal; standard output there
// too, or to /dev/null.
static pty_run run_on_terminal(const std::vector<std::string> &arguments, bool stdout_on_terminal)
{
    pty_run run;
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
        if (!stdout_on_terminal && !freopen("/dev/null", "w", stdout))
            _exit(126);
        exec_program(arguments);
    }
    if (child < 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return run;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t count = read(master, buffer, sizeof buffer);
        if (count > 0)
            run.shown.append(buffer, static_cast<size_t>(count));
        else if (!(count < 0 && errno == EINTR))
            break;  // EIO once the program has let go of the terminal
    }
    close(master);
    waitpid(child, &run.status, 0);
    return run;
}

TEST(FramesProgress, ALongExportCountsItsFramesOnTheTerminalAndTakesTheLineAway)
{
    const std::string directory = make_scratch_directory();
    struct long_export {
        const char *format;
        int count;  // frames enough for two seconds or so
    };
    for (const long_export &c : {long_export{"gif", 1500}, long_export{"webp", 800}, long_export{"mp4", 60}}) {
        SCOPED_TRACE(c.format);
        const std::string path = directory + "/long." + c.format;
        const std::string total = std::to_string(c.count);
        const auto start = std::chrono::steady_clock::now();
        const pty_run run = run_on_terminal({tool, "--format", c.format, "--count", total, "--out", path}, false);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.shown;
        // Each "\rmorvale-frames: N of TOTAL frames", its N. (Read by hand: g++ 12's <regex> does
        // not build under the sanitizers with warnings as errors.)
        const std::string opening = "\rmorvale-frames: ", end = " of " + total + " frames";
        std::vector<long> counts;
        for (size_t at = run.shown.find(opening); at != std::string::npos; at = run.shown.find(opening, at + 1)) {
            const size_t digits = at + opening.size();
            const size_t after = run.shown.find_first_not_of("0123456789", digits);
            if (after != digits && after != std::string::npos && run.shown.compare(after, end.size(), end) == 0)
                counts.push_back(std::stol(run.shown.substr(digits, after - digits)));
        }
        ASSERT_FALSE(counts.empty()) << run.shown;
        for (size_t i = 1; i < counts.size(); ++i)
            EXPECT_GT(counts[i], counts[i - 1]);
        EXPECT_LE(counts.back(), c.count);
        // At most four a second, the first after half a second.
        EXPECT_LE(static_cast<double>(counts.size()), 4 * seconds) << "lines in " << seconds << " s";
        // Taken away at the end: spaces over the last one, and back to the line's start.
        const std::string last = run.shown.substr(run.shown.rfind('\r', run.shown.size() - 2));
        EXPECT_EQ(last.find_first_not_of(" \r\n"), std::string::npos) << "ends with: " << last;
        std::filesystem::remove(path);
    }
}

TEST(FramesProgress, NoLineWhereItWouldBeInTheWayOrUnseen)
{
    const std::string directory = make_scratch_directory();
    // Short: done before anyone would wait for it.
    const pty_run quick = run_on_terminal({tool, "--format", "gif", "--count", "5", "--out", directory + "/a.gif"}, false);
    EXPECT_EQ(quick.shown.find("frames"), std::string::npos) << quick.shown;
    // The digests' own lines on the same terminal.
    const pty_run digests = run_on_terminal({tool, "--format", "sha256", "--count", "1500"}, true);
    EXPECT_EQ(digests.shown.find(" of 1500 frames"), std::string::npos);
    // Standard error a pipe.
    const program_run piped = run_program({tool, "--format", "gif", "--count", "1500", "--out", directory + "/b.gif"});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
}
