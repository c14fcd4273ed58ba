// The DOS program in DOSBox's window, in an X server of the test's own (Xvfb), with real key
// events (xdotool through XTEST): a key that puts nothing in the BIOS buffer leaves it running,
// DOSBox's own screenshot shows one of the frame loop's frames, and a letter ends it.

#include "decoded_images.h"
#include "dosbox.h"
#include "eventually.h"
#include "headless_run.h"
#include "image/colour.h"
#include "picture/picture.h"
#include "run_program.h"
#include "x_display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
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
// Empty if DOSBox ended first.
static std::string window_running_morvale()
{
    std::string id;
    eventually([&] {
        id = shell("xdotool search --name 'Program: *MORVALE' 2>/dev/null | head -n 1");
        return !id.empty() || !dosbox_running();
    }, 60);
    if (!id.empty())
        shell("timeout 10 xdotool windowfocus --sync " + id.substr(0, id.find('\n')));
    return id.substr(0, id.find('\n'));
}

// DOSBox started in `folder` until its window runs MORVALE: the window's id, or empty. On a busy
// machine DOSBox has been seen to end at once, unable to open the display that the X server
// had just said it serves ("Can't init SDL Couldn't open X11 display"): it is started again
// then, twice at most.
static std::string start_dosbox_window(const std::string &folder, const std::vector<std::string> &command,
                                       bool to_files)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        dosbox = start_child_in(folder, command, to_files);
        if (dosbox < 0)
            return "";
        const std::string id = window_running_morvale();
        if (!id.empty())
            return id;
        if (dosbox_running())
            return "";  // running, but no window in a minute: that is the fault
        std::printf("DOSBox ended before its window showed; started again\n");
        waitpid(dosbox, nullptr, 0);
        dosbox = 0;
    }
    return "";
}

static std::string window_title(const std::string &id)
{
    return shell("xdotool getwindowname " + id + " 2>/dev/null");
}

// A palette index's colour as the VGA shows it, 0xRRGGBB.
static uint32_t shown_colour(unsigned char index)
{
    const unsigned char *dac = palette + 3 * index;
    return uint32_t(dac_to_8bit(dac[0])) << 16 | uint32_t(dac_to_8bit(dac[1])) << 8 | dac_to_8bit(dac[2]);
}

// A screenshot of DOSBox's as the colours of the 320 x 200 frame, and the bits of them it keeps:
// palette indices, or (where DOSBox draws the VGA's 320 x 200 mode at 16 bits a pixel, as 640 x
// 400 of doubled pixels) each 2 x 2 block's colour in 5, 6 and 5 bits. Empty where it is neither.
static std::vector<uint32_t> screenshot_colours(const decoded_png &image, uint32_t &kept)
{
    std::vector<uint32_t> colours;
    if (image.colour_type == PNG_COLOR_TYPE_PALETTE && image.width == 320 && image.height == 200) {
        kept = 0xffffff;
        for (const unsigned char index : image.pixels)
            colours.push_back(shown_colour(index));
    } else if (image.colour_type == PNG_COLOR_TYPE_RGB && image.width == 640 && image.height == 400) {
        kept = 0xf8fcf8;
        for (std::size_t y = 0; y < 200; ++y)
            for (std::size_t x = 0; x < 320; ++x) {
                const unsigned char *rgb = image.pixels.data() + (2 * y * 640 + 2 * x) * 3;
                colours.push_back((uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2]) & kept);
            }
    }
    return colours;
}

// The frames of the loop's first 89 that a screenshot of DOSBox's is made of, run after run
// from the top: each run of pixels between boundaries shows exactly some frame's colours, or 89
// for the screen as the mode switch cleared it. Empty where a pixel is no frame's there.
static std::vector<long> frame_runs(const decoded_png &image)
{
    static std::vector<std::string> candidates;
    if (candidates.empty()) {
        headless_run(89, [](long, const unsigned char *pixels) {
            candidates.emplace_back(reinterpret_cast<const char *>(pixels), 64000);
        });
        candidates.emplace_back(64000, '\0');
    }
    uint32_t kept = 0;
    const std::vector<uint32_t> colours = screenshot_colours(image, kept);
    if (colours.size() != 64000)
        return {};
    uint32_t shown[256];
    for (int i = 0; i < 256; ++i)
        shown[i] = shown_colour(static_cast<unsigned char>(i)) & kept;
    std::vector<long> runs;
    std::size_t at = 0;
    while (at < 64000 && runs.size() <= 8) {
        std::size_t longest = 0;
        long best = -1;
        for (std::size_t n = 0; n < candidates.size(); ++n) {
            std::size_t end = at;
            while (end < 64000 && colours[end] == shown[static_cast<unsigned char>(candidates[n][end])])
                ++end;
            if (end - at > longest) {
                longest = end - at;
                best = static_cast<long>(n);
            }
        }
        if (best < 0)
            return {};
        runs.push_back(best);
        at += longest;
    }
    return at == 64000 ? runs : std::vector<long>{};
}

static std::string described(const std::vector<long> &runs)
{
    std::string made_of;
    for (const long n : runs)
        made_of += (made_of.empty() ? "" : ", ") + (n == 89 ? std::string("cleared") : std::to_string(n));
    return made_of.empty() ? "no frames" : made_of;
}

// Ctrl+F5, then DOSBox's screenshot once it has written it in full (read again until it decodes);
// an empty image if none came. `taken` holds the files seen before, and gets this one.
static decoded_png dosbox_screenshot(const std::string &folder, std::set<std::string> &taken, std::string *path)
{
    shell("xdotool key ctrl+F5");
    path->clear();
    decoded_png image;
    eventually([&] {
        for (const auto &entry : std::filesystem::directory_iterator(folder + "/capture")) {
            if (entry.path().extension() != ".png" || taken.count(entry.path()) || !try_decode_png(entry.path(), image) ||
                image.bit_depth != 8 ||
                (image.colour_type != PNG_COLOR_TYPE_PALETTE && image.colour_type != PNG_COLOR_TYPE_RGB))
                continue;
            taken.insert(entry.path());
            *path = entry.path();
            return true;
        }
        image = decoded_png{};
        return false;
    }, 20);
    return image;
}

// The frame buffer is on show while it is drawn, and DOSBox copies the emulated screen to its
// own in parts of rows as the scan reaches them: a screenshot holds the top of the frame being
// drawn over the rest of the one before, and where the drawing passes the end of a part between
// two copies, a band of each again (as "4, 3, 4, 3"). So it is a few runs of pixels, each
// exactly some frame of the loop's or the screen as the mode switch cleared it, from two frames
// at most. The frames shown, 89 for the cleared screen; empty if it is not made so.
static std::set<long> frames_in(const decoded_png &image, std::string *made_of)
{
    const std::vector<long> runs = frame_runs(image);
    *made_of = described(runs);
    const std::set<long> shown(runs.begin(), runs.end());
    if (runs.empty() || runs.size() > 8 || shown.size() > 2)
        return {};
    return shown;
}

TEST(DosWindow, ShiftLeavesItRunningTheScreenshotIsAFrameAndALetterEndsIt)
{
    const std::string folder = make_dos_drive();
    SCOPED_TRACE("the DOS drive, kept after a failure: " + folder);
    write_batch(folder, {"MORVALE > OUT.TXT", "IF NOT ERRORLEVEL 1 ECHO zero> STATUS.TXT"});
    start_x_server();
    ASSERT_FALSE(HasFatalFailure());
    // DOSBox's own real-mode default, 3,000 instructions a millisecond: a frame then takes about
    // twelve of the display's refreshes, so that the drawing passes at most one part's end in a
    // refresh (at a faster setting a screenshot may hold bands of several frames).
    const std::vector<std::string> command = dosbox_command(folder, 3000, false);
    const std::string id = start_dosbox_window(folder, command, false);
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
    uint32_t kept = 0;
    for (int tries = 0; tries < 300 && (first.empty() || first == std::set<long>{89}); ++tries) {
        const decoded_png image = dosbox_screenshot(folder, taken, &shot);
        ASSERT_FALSE(shot.empty()) << "no screenshot in " << folder << "/capture";
        if (screenshot_colours(image, kept).size() != 64000)
            continue;  // DOSBox's text screen, before the program has started
        first = frames_in(image, &made_of);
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

// As a user runs the zip: its DOSBOX.CFG and README.TXT's own command, in the folder that holds
// them, with no other settings. The window is 4:3 as a VGA monitor is; at about one frame to each
// of the display's refreshes a screenshot holds one frame, or the top of the next over it; and
// after the letter DOSBox stays on its text screen, which shows the sign-off, until EXIT.
TEST(DosWindow, TheZipsSettingsShowOneTearAtMostAt4To3AndKeepTheSignOffOnScreen)
{
    const std::string command = "dosbox -conf DOSBOX.CFG MORVALE.COM";
    ASSERT_NE(read_whole_file(MORVALE_SOURCE_DIR "/docs/dos/README.TXT").find("type  " + command + "\n"),
              std::string::npos)
        << "README.TXT gives another command than " << command;
    const std::string folder = make_scratch_directory();
    SCOPED_TRACE("the folder, kept after a failure: " + folder);
    std::filesystem::copy_file(dos_build_directory() + "/MORVALE.COM", folder + "/MORVALE.COM");
    std::filesystem::copy_file(MORVALE_SOURCE_DIR "/docs/dos/DOSBOX.CFG", folder + "/DOSBOX.CFG");
    start_x_server();
    ASSERT_FALSE(HasFatalFailure());
    const std::string id =
        start_dosbox_window(folder, {"env", "HOME=" + folder, "dosbox", "-conf", "DOSBOX.CFG", "MORVALE.COM"}, true);
    ASSERT_FALSE(id.empty()) << "no DOSBox window running MORVALE";
    const std::string geometry = shell("xdotool getwindowgeometry --shell " + id);
    int width = 0, height = 0;
    std::sscanf(geometry.c_str() + geometry.find("WIDTH="), "WIDTH=%d", &width);
    std::sscanf(geometry.c_str() + geometry.find("HEIGHT="), "HEIGHT=%d", &height);
    EXPECT_TRUE(width > 0 && width * 3 == height * 4) << "the window is " << width << " x " << height;

    // DOSBox's screenshots are the frame buffer as the display last showed it, 320 x 200.
    std::string described_shots;
    std::set<std::string> taken;
    for (std::size_t n = 0; n < 4; ++n) {
        std::string shot;
        const decoded_png image = dosbox_screenshot(folder, taken, &shot);
        ASSERT_FALSE(shot.empty()) << "no screenshot " << n + 1 << " in " << folder << "/capture";
        const std::vector<long> runs = frame_runs(image);
        EXPECT_TRUE(!runs.empty() && runs.size() <= 2) << shot << " is not one frame or one tear: " << described(runs);
        described_shots += (n ? "; " : "") + described(runs);
    }
    std::printf("the screenshots are made of frame runs: %s\n", described_shots.c_str());

    shell("xdotool key x");
    // The program's end shows in DOSBox's title, which names it only while it runs.
    EXPECT_TRUE(eventually([&] { return window_title(id).find("MORVALE") == std::string::npos; }, 30))
        << window_title(id);
    EXPECT_TRUE(dosbox_running()) << "DOSBox closed as the program ended: no one saw the sign-off";
    shell("xdotool type --delay 50 exit && xdotool key Return");
    EXPECT_EQ(wait_for_exit(dosbox, 30), 0) << "DOSBox did not end on EXIT";
    stop_children();
    if (!HasFailure())
        std::filesystem::remove_all(folder);
}
