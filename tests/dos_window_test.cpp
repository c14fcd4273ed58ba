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

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

static const char sign_off[] = "MORVALE.  An elastic face, warped in x87 extended precision.\r\n";

static pid_t x_server;
static pid_t dosbox;

static void stop_children()
{
    stop_child(dosbox, SIGKILL);
    stop_child(x_server, SIGTERM);
}

static void sleep_for(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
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
    // twelve of the display's refreshes, so that DOSBox's picture holds no more than one or two
    // boundaries between frames (at a faster setting it may show bands of two frames in turn).
    const std::vector<std::string> command = dosbox_command(folder, 3000, false);
    dosbox = start_child_in(folder, command, false);
    ASSERT_GE(dosbox, 0);
    const std::string id = window_running_morvale();
    ASSERT_FALSE(id.empty()) << "no DOSBox window running MORVALE";

    shell("xdotool key shift");
    shell("xdotool keydown shift keyup shift");
    sleep_for(1.0);
    EXPECT_TRUE(dosbox_running());
    EXPECT_NE(window_title(id).find("MORVALE"), std::string::npos) << window_title(id);
    EXPECT_FALSE(std::filesystem::exists(folder + "/c/STATUS.TXT"));

    shell("xdotool key ctrl+F5");
    std::string shot;
    for (int i = 0; i < 100 && shot.empty(); ++i) {
        sleep_for(0.1);
        for (const auto &entry : std::filesystem::directory_iterator(folder + "/capture"))
            if (entry.path().extension() == ".png")
                shot = entry.path();
    }
    ASSERT_FALSE(shot.empty()) << "no screenshot in " << folder << "/capture";
    // Read again until DOSBox has written it in full. The indices as they stand in the file, not
    // colours: DOSBox writes its screenshot paletted.
    decoded_png image;
    for (int i = 0; i < 100; ++i) {
        if (try_decode_png(shot, image) && image.colour_type == PNG_COLOR_TYPE_PALETTE && image.bit_depth == 8)
            break;
        image = decoded_png{};
        sleep_for(0.05);
    }

    shell("xdotool key x");
    const int status = wait_for_exit(dosbox, 30);
    EXPECT_EQ(status, 0) << "DOSBox did not end after the letter";
    EXPECT_EQ(read_whole_file(folder + "/c/OUT.TXT"), sign_off);
    EXPECT_EQ(read_whole_file(folder + "/c/STATUS.TXT"), "zero\r\n");
    stop_children();

    // The frame buffer is on show while it is drawn, so the screenshot may hold the top of one
    // frame over the rest of the one before (and, where DOSBox's display falls behind, bands of
    // the two in turn); each run of pixels between boundaries is exactly some frame of the
    // loop's, or the screen as the mode switch cleared it, and the runs come from two at most.
    ASSERT_EQ(image.width, 320u);
    ASSERT_EQ(image.height, 200u);
    const std::string indices(image.pixels.begin(), image.pixels.end());
    std::vector<std::string> candidates = loop_frames;
    candidates.emplace_back(64000, '\0');
    std::vector<long> runs;  // the frame of each run, from the top; 89 for the cleared screen
    std::size_t at = 0;
    while (at < 64000 && runs.size() <= 8) {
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
    const std::set<long> frames_shown(runs.begin(), runs.end());
    EXPECT_TRUE(at == 64000 && runs.size() <= 8 && frames_shown.size() <= 2)
        << "the screenshot " << shot << " is not made of frames 0 to 88";
    std::string made_of;
    for (const long n : runs)
        made_of += (made_of.empty() ? "" : ", ") + (n == 89 ? std::string("cleared") : std::to_string(n));
    std::printf("the screenshot is made of frame runs: %s\n", made_of.c_str());
    if (!HasFailure())
        std::filesystem::remove_all(folder);
}
