// The DOS program in DOSBox's window, in an X server of the test's own (Xvfb), with real key
// events (xdotool through XTEST): a key that puts nothing in the BIOS buffer leaves it running,
// DOSBox's own screenshot shows one of the frame loop's frames, and a letter ends it.

#include "decoded_images.h"
#include "dosbox.h"
#include "eventually.h"
#include "headless_run.h"
#include "run_program.h"
#include "x_display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

static const char sign_off[] = "MORVALE.  An elastic face, warped in x87 extended precision.\r\n";

static pid_t x_server;
static pid_t dosbox;

static void stop_children()
{
    stop_child(dosbox, SIGKILL);
    stop_child(x_server, SIGTERM);
}

static void start_x_server()
{
    x_server = start_xvfb("1024x768x24");
    ASSERT_GT(x_server, 0) << "Xvfb did not start";
}

static std::string shell(const std::string &command)
{
    return shell_output(command);
}

static bool dosbox_running()
{
    return waitpid(dosbox, nullptr, WNOHANG) == 0;
}

// DOSBox names the program it runs in its title; keys sent before that are lost. Asked again
// and again, as a busy machine may take its time, or refuse a connection to the X server once.
static std::string window_running_morvale()
{
    std::string id;
    eventually([&] {
        id = shell("xdotool search --name 'Program: *MORVALE' 2>/dev/null | head -n 1");
        return !id.empty();
    }, 60);
    if (!id.empty())
        shell("timeout 10 xdotool windowfocus --sync " + id.substr(0, id.find('\n')));
    return id.substr(0, id.find('\n'));
}

static std::string window_title(const std::string &id)
{
    return shell("xdotool getwindowname " + id + " 2>/dev/null");
}

static std::vector<std::string> loop_frames;

// Ctrl+F5, then DOSBox's screenshot once it has written it in full (read again until it decodes):
// the palette indices as they stand in the file, as DOSBox writes its screenshots paletted; empty
// if none came. `taken` holds the files seen before, and gets this one.
static std::string dosbox_screenshot(const std::string &folder, std::set<std::string> &taken, std::string *path)
{
    shell("xdotool key ctrl+F5");
    std::string indices;
    eventually([&] {
        for (const auto &entry : std::filesystem::directory_iterator(folder + "/capture")) {
            decoded_png image;
            if (entry.path().extension() != ".png" || taken.count(entry.path()) ||
                !try_decode_png(entry.path(), image) || image.colour_type != PNG_COLOR_TYPE_PALETTE || image.bit_depth != 8)
                continue;
            taken.insert(entry.path());
            *path = entry.path();
            if (image.width == 320 && image.height == 200)
                indices.assign(image.pixels.begin(), image.pixels.end());
            else
                indices = "not 320 x 200";
            return true;
        }
        return false;
    }, 20);
    return indices;
}

// The frame buffer is on show while it is drawn, and DOSBox copies the emulated screen to its
// own in parts of rows as the scan reaches them: a screenshot holds the top of the frame being
// drawn over the rest of the one before, and where the drawing passes the end of a part between
// two copies, a band of each again (as "4, 3, 4, 3"). So it is a few runs of pixels, each
// exactly some frame of the loop's or the screen as the mode switch cleared it, from two frames
// at most. The frames shown, 89 for the cleared screen; empty if it is not made so.
static std::set<long> frames_in(const std::string &indices, std::string *made_of)
{
    std::vector<std::string> candidates = loop_frames;
    candidates.emplace_back(64000, '\0');
    std::vector<long> runs;  // the frame of each run, from the top
    std::size_t at = 0;
    while (indices.size() == 64000 && at < 64000 && runs.size() <= 8) {
        std::size_t longest = 0;
        long best = -1;
        for (std::size_t n = 0; n < candidates.size(); ++n) {
            std::size_t end = at;
            while (end < 64000 && indices[end] == candidates[n][end])
                ++end;
            if (end - at > longest) {
                longest = end - at;
                best = static_cast<long>(n);
            }
        }
        if (best < 0)
            break;  // a pixel that no frame has there
        runs.push_back(best);
        at += longest;
    }
    *made_of = "";
    for (const long n : runs)
        *made_of += (made_of->empty() ? "" : ", ") + (n == 89 ? std::string("cleared") : std::to_string(n));
    const std::set<long> shown(runs.begin(), runs.end());
    if (at != 64000 || runs.size() > 8 || shown.size() > 2)
        return {};
    return shown;
}

TEST(DosWindow, ShiftLeavesItRunningTheScreenshotIsAFrameAndALetterEndsIt)
{
    ASSERT_EQ(headless_run(89, [](long, const unsigned char *pixels) {
                  loop_frames.emplace_back(reinterpret_cast<const char *>(pixels), 64000);
              }),
              1);
    const std::string folder = make_dos_drive();
    SCOPED_TRACE("the DOS drive, kept after a failure: " + folder);
    write_batch(folder, {"MORVALE > OUT.TXT", "IF NOT ERRORLEVEL 1 ECHO zero> STATUS.TXT"});
    start_x_server();
    ASSERT_FALSE(HasFatalFailure());
    // DOSBox's own real-mode default, 3,000 instructions a millisecond: a frame then takes about
    // twelve of the display's refreshes, so that the drawing passes at most one part's end in a
    // refresh (at a faster setting a screenshot may hold bands of several frames).
    const std::vector<std::string> command = dosbox_command(folder, 3000, false);
    dosbox = start_child_in(folder, command, false);
    ASSERT_GE(dosbox, 0);
    const std::string id = window_running_morvale();
    ASSERT_FALSE(id.empty()) << "no DOSBox window running MORVALE";

    shell("xdotool key shift");
    shell("xdotool keydown shift keyup shift");
    // DOSBox takes its events in order, so the screenshots come after the Shift keys. A busy
    // machine may hold DOSBox back, so that the program has not yet drawn (DOSBox's text screen,
    // or only the cleared one): screenshots again until one holds a frame of the loop's; then
    // again until one holds a frame begun after the next one that the first did not show, so
    // that a whole frame and the look at the keys after it came between.
    std::set<std::string> taken;
    std::string shot, made_of;
    std::set<long> first;
    for (int tries = 0; tries < 300 && (first.empty() || first == std::set<long>{89}); ++tries) {
        const std::string indices = dosbox_screenshot(folder, taken, &shot);
        ASSERT_FALSE(indices.empty()) << "no screenshot in " << folder << "/capture";
        if (indices.size() != 64000)
            continue;
        first = frames_in(indices, &made_of);
        ASSERT_FALSE(first.empty()) << "the screenshot " << shot << " is not made of frames 0 to 88: " << made_of;
    }
    std::printf("the first screenshot of a frame is made of frame runs: %s\n", made_of.c_str());
    ASSERT_FALSE(first.empty() || first == std::set<long>{89}) << "no screenshot showed a frame of the loop";
    bool newer = false;
    for (int tries = 0; tries < 300 && !newer; ++tries) {
        const std::set<long> later = frames_in(dosbox_screenshot(folder, taken, &shot), &made_of);
        ASSERT_FALSE(later.empty()) << "the screenshot " << shot << " is not made of frames 0 to 88: " << made_of;
        for (const long n : later)
            newer = newer || (n != 89 && !first.count(n) && !first.count(n - 1));
    }
    std::printf("the last screenshot is made of frame runs: %s\n", made_of.c_str());
    EXPECT_TRUE(newer) << "the program drew no further frame";
    EXPECT_TRUE(dosbox_running());
    EXPECT_NE(window_title(id).find("MORVALE"), std::string::npos) << window_title(id);
    EXPECT_FALSE(std::filesystem::exists(folder + "/c/STATUS.TXT"));

    shell("xdotool key x");
    const int status = wait_for_exit(dosbox, 30);
    EXPECT_EQ(status, 0) << "DOSBox did not end after the letter";
    EXPECT_EQ(read_whole_file(folder + "/c/OUT.TXT"), sign_off);
    EXPECT_EQ(read_whole_file(folder + "/c/STATUS.TXT"), "zero\r\n");
    stop_children();
    if (!HasFailure())
        std::filesystem::remove_all(folder);
}
