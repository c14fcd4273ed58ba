// The Windows program under Wine, in an X server of the test's own (Xvfb) with a window manager
// (Openbox): keys sent as real key events (xdotool), the picture read back from the screen (xwd)
// and compared with the frames the renderer draws. Each test has its own X server, so Wine's
// server, whose desktop follows the display it started on, is ended before and after each, and
// the tests run one at a time.

#include "eventually.h"
#include "run_program.h"
#include "screen_picture.h"
#include "x_display.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char sign_off[] = "MORVALE.  An elastic face, warped in x87 extended precision.\r\n";
const std::string program = MORVALE_WINDOWS_BUILD "/morvale.exe";

class WindowsWindow : public ::testing::Test {
protected:
    pid_t x_server = 0, window_manager = 0, morvale = 0;
    std::string scratch;

    void SetUp() override
    {
        setenv("WINEPREFIX", MORVALE_WINE_PREFIX, 1);
        setenv("WINEDEBUG", "-all", 1);
        // A Wine server that the frame tool's tests left running has its desktop on no display.
        shell_output("wineserver -k 2>/dev/null; wineserver -w 2>/dev/null");
        scratch = make_scratch_directory();
        x_server = start_xvfb("1280x1024x24");
        ASSERT_GT(x_server, 0) << "Xvfb did not start";
        start_window_manager();
    }

    void TearDown() override
    {
        stop_child(morvale, SIGKILL);
        shell_output("wineserver -k 2>/dev/null");  // its desktop goes with this X server
        stop_child(window_manager, SIGTERM);
        stop_child(x_server, SIGTERM);
        std::filesystem::remove_all(scratch);
    }

    // Without a window manager Wine waits two seconds between the last key and the exit.
    void start_window_manager()
    {
        window_manager = start_openbox(scratch);
        ASSERT_GT(window_manager, 0) << "openbox did not start";
    }

    // Standard output and standard error go to files, as `morvale.exe > stdout 2> stderr`.
    void start_morvale(const std::vector<std::string> &options)
    {
        std::vector<std::string> arguments{WINE_COMMAND, program};
        arguments.insert(arguments.end(), options.begin(), options.end());
        morvale = start_child_in(scratch, arguments, true);
        ASSERT_GE(morvale, 0);
    }

    bool still_running() { return waitpid(morvale, nullptr, WNOHANG) == 0; }

    // The exit status, or -1 if it had not ended within the time (it is killed then).
    int exit_status(double seconds = 10) { return wait_for_exit(morvale, seconds); }

    std::string output(const char *stream) { return read_whole_file(scratch + "/" + stream); }

    // Waits for the window to be mapped and gives it the keyboard focus; returns its id.
    std::string find_window()
    {
        const std::string id = shell("timeout 30 xdotool search --sync --onlyvisible --name '^Morvale$' | head -n 1");
        EXPECT_FALSE(id.empty()) << "no window named Morvale; running: " << still_running()
                                 << ", it said: " << output("stderr");
        shell("timeout 10 xdotool windowactivate --sync " + id.substr(0, id.find('\n')) + " || true");
        return id.substr(0, id.find('\n'));
    }

    // A key chain left half done would keep a key held in Xvfb for the next.
    void keys(const std::string &arguments)
    {
        shell("xdotool " + arguments);
        shell_output("xdotool keyup shift ctrl alt super 2>/dev/null");
    }

    void ends_with_the_sign_off()
    {
        keys("key a");
        EXPECT_EQ(exit_status(), 0);
        EXPECT_EQ(output("stdout"), sign_off);
    }
};

}  // namespace

// The renderer draws on the program's main thread, whose x87 control word keeps 64-bit
// significands: a thread of CreateThread's would start with 53 and draw other frames.
TEST_F(WindowsWindow, ShowsALoopFrameExactlyAt4To3KeepsItWhenResizedAndSavesItWithF12)
{
    start_morvale({"--fps", "2"});  // each frame holds for half a second
    const std::string id = find_window();
    const rectangle window = window_place(id);
    EXPECT_EQ(window.width, 960);  // three times 320 x 240 on a 1280 x 1024 desktop
    EXPECT_EQ(window.height, 720);
    const image first = awaited_screen(picture_area(window));
    expect_a_rendered_frame(first, picture_area(window), rendered_frames());
    // Three screen pixels a frame pixel each way: every one of the 64,000 is exactly a frame's.
    double best = 0;
    for (const auto &frame : rendered_frames())
        best = std::max(best, match(first, picture_area(window), frame));
    EXPECT_EQ(best, 1.0);

    // Wider than 4:3: black bars left and right of an 800 x 600 picture.
    shell("xdotool windowsize " + id + " 1200 600");
    const rectangle wide = awaited_window(id, {-1, -1, 1200, 600}, window_place);
    const rectangle area = picture_area(wide);
    EXPECT_EQ(area.width, 800);
    const image shot = awaited_screen(area);
    expect_a_rendered_frame(shot, area, rendered_frames());
    expect_black_around(shot, wide, area);

    // F12 twice: two files, each the frame on show, the second not over the first.
    keys("key F12 F12");
    std::vector<std::string> saved;
    eventually([&] {
        saved.clear();
        for (const std::string &line : lines_of(output("stderr")))  // in text mode: CR LF
            if (line.starts_with("morvale: saved ") && line.ends_with("\r"))
                saved.push_back(line.substr(15, line.size() - 16));
        return saved.size() >= 2;
    });
    ASSERT_EQ(saved.size(), 2u) << output("stderr");
    EXPECT_NE(saved[0], saved[1]);
    for (const std::string &name : saved) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(name.starts_with("morvale-") && name.ends_with(".png"));
        const long number = std::atol(name.c_str() + 8);
        ASSERT_LT(number, long(rendered_frames().size()));
        // As it was seen: 4:3 with square pixels, each frame pixel a 5 x 6 block of its colour.
        EXPECT_TRUE(frame_of_screenshot(read_png_rgb(scratch + "/" + name)) == rendered_frames()[number])
            << "not frame " << number;
    }
    ends_with_the_sign_off();
}

TEST_F(WindowsWindow, KeysThatPutNothingInTheBufferLeaveItRunningAndALetterEndsIt)
{
    start_morvale({"--fps", "20"});
    find_window();
    for (const char *key : {"key shift", "key ctrl", "key alt", "key super", "key Caps_Lock key Caps_Lock",
                            "key Num_Lock key Num_Lock", "key Scroll_Lock key Scroll_Lock", "key Menu", "key Pause",
                            "key F13", "key F24", "key XF86Back", "key XF86AudioMute"})
        keys(key);
    // The window's messages are all taken before each look for a keystroke: a frame saved after
    // those keys and another saved after the next look mean that none of them was a keystroke.
    for (int saves = 1; saves <= 2; ++saves) {
        keys("key F12");
        EXPECT_TRUE(eventually([&] {
            const std::vector<std::string> lines = lines_of(output("stderr"));
            return lines.size() == static_cast<size_t>(saves) && lines.back().starts_with("morvale: saved ");
        })) << output("stderr");
    }
    ASSERT_TRUE(still_running()) << output("stderr");
    ends_with_the_sign_off();
}

// This and the closing below are the Linux window's cases (window_test.cpp) written again on
// purpose: the same steps, each program's own keys and fixture, so that either may change alone.
TEST_F(WindowsWindow, EachKindOfKeystrokeEndsIt)
{
    for (const char *key : {"Return", "Escape", "F1", "Left", "ctrl+c", "alt+x", "F10", "ctrl+Print", "ctrl+Pause"}) {
        SCOPED_TRACE(key);
        start_morvale({"--fps", "20"});
        find_window();
        keys(std::string("key ") + key);
        EXPECT_EQ(exit_status(), 0);
        EXPECT_EQ(output("stdout"), sign_off);
    }
}

// As the window manager closes a window: WM_DELETE_WINDOW, which Wine turns into WM_CLOSE.
TEST_F(WindowsWindow, ClosingTheWindowEndsItWithTheSignOff)
{
    start_morvale({"--fps", "20"});
    const std::string id = find_window();
    close_window(id);
    EXPECT_EQ(exit_status(), 0);
    EXPECT_EQ(output("stdout"), sign_off);
}

// 1280 x 1024 holds a 1280 x 960 picture, with bars above and below; F11 or Alt+Enter again
// gives the window back as it was.
TEST_F(WindowsWindow, F11AndAltEnterFillTheScreenAndGiveTheWindowBack)
{
    start_morvale({"--fps", "4"});
    const std::string id = find_window();
    const rectangle windowed = window_place(id);
    // Past the first frames, and Openbox done with the new window.
    expect_a_rendered_frame(awaited_screen(picture_area(windowed)), picture_area(windowed), rendered_frames());
    for (const char *toggle : {"F11", "alt+Return"}) {
        SCOPED_TRACE(toggle);
        keys(std::string("key ") + toggle);
        const rectangle full = awaited_window(id, {0, 0, 1280, 1024}, window_place);
        ASSERT_EQ(full.width, 1280);
        const rectangle area = picture_area(full);
        const image shot = awaited_screen(area);
        EXPECT_EQ(area.y, 32);
        expect_a_rendered_frame(shot, area, rendered_frames());
        expect_black_around(shot, full, area);

        keys(std::string("key ") + toggle);
        const rectangle back = awaited_window(id, windowed, window_place);
        expect_a_rendered_frame(awaited_screen(picture_area(back)), picture_area(back), rendered_frames());
    }
    EXPECT_EQ(output("stderr"), "");  // nothing else to say, and no keystroke taken
    ASSERT_TRUE(still_running());
    ends_with_the_sign_off();
}

// Ctrl+C in the console it was started from (a terminal, through which Wine passes it on as
// Windows passes it from a console) ends it as it ends console programs, with 0xC000013A, whose
// low byte is the status a shell sees: no sign-off, the window gone.
TEST_F(WindowsWindow, CtrlCInItsConsoleEndsItAsItEndsConsolePrograms)
{
    const std::string socket = scratch + "/tmux";
    const std::string command = "cd " + scratch + " && " + WINE_COMMAND + " " + program +
                                " --fps 20 > stdout; echo $? > status; sleep 60";
    shell("tmux -S " + socket + " new-session -d -x 80 -y 24 '" + command + "'");
    find_window();
    shell("tmux -S " + socket + " send-keys C-c");
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(scratch + "/status"); }));
    EXPECT_EQ(output("status"), std::to_string(0xC000013Au & 0xff) + "\n");
    EXPECT_EQ(output("stdout"), "");
    EXPECT_EQ(shell_output("xdotool search --name '^Morvale$'"), "");
    shell_output("tmux -S " + socket + " kill-server 2>/dev/null");
}

// The window carries the face from the program's resources, each size Wine hands the window
// manager (_NET_WM_ICON: width, height, then ARGB pixels) exactly that icon of assets/icons.
TEST_F(WindowsWindow, CarriesTheFaceAsItsIcon)
{
    start_morvale({"--fps", "20"});
    const std::string id = find_window();
    const std::string property = shell("xprop -id " + id + " -notype -f _NET_WM_ICON 32c '=$0+\\n' _NET_WM_ICON");
    std::vector<unsigned long> values;
    for (const char *at = property.c_str() + property.find('=') + 1; *at;) {
        char *end = nullptr;
        values.push_back(std::strtoul(at, &end, 10));
        if (end == at)
            break;
        at = end + std::strspn(end, ", \n");
    }
    int images = 0;
    for (size_t at = 0; at + 2 <= values.size(); ++images) {
        const unsigned long width = values[at], height = values[at + 1];
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        ASSERT_EQ(width, height);
        ASSERT_LE(at + 2 + width * height, values.size());
        const image icon = read_png_rgb(MORVALE_SOURCE_DIR "/assets/icons/" + std::to_string(width) + "x" +
                                        std::to_string(width) + ".png");
        ASSERT_EQ(static_cast<unsigned long>(icon.width), width) << "no icon of that size in assets/icons";
        int different = 0;
        for (unsigned long i = 0; i < width * width; ++i) {
            const unsigned long argb = values[at + 2 + i];
            const unsigned char *rgb = icon.rgb.data() + 3 * i;
            different += argb != (0xff000000ul | static_cast<unsigned long>(rgb[0]) << 16 |
                                static_cast<unsigned long>(rgb[1]) << 8 | rgb[2]);
        }
        EXPECT_EQ(different, 0);
        at += 2 + width * height;
    }
    EXPECT_GE(images, 1) << property.substr(0, 200);
    ends_with_the_sign_off();
}

// Started with no standard output (from Explorer; here through Wine's `start`, whose child has
// none), the help is a dialog of the program's own that fits the help's 80 columns set in a
// fixed-width font; Return closes it, and the program ends with status 0.
TEST_F(WindowsWindow, HelpWithoutStandardOutputIsADialogFittingItsColumns)
{
    morvale = start_child_in(scratch, {WINE_COMMAND, "start", "/wait", "/unix", program, "--help"}, false);
    ASSERT_GE(morvale, 0);
    const std::string id = find_window();
    ASSERT_FALSE(id.empty());
    const rectangle box = window_place(id);
    // 80 columns of a 9-point font at 96 dots an inch are some 530 pixels, and 27 lines some 400;
    // Wine's message box would wrap the lines at about half the screen's width.
    EXPECT_GT(box.width, 500) << box.width << " x " << box.height;
    EXPECT_GT(box.height, 300) << box.width << " x " << box.height;
    EXPECT_LT(box.width, 1000) << box.width << " x " << box.height;
    keys("key Return");
    EXPECT_EQ(exit_status(), 0);
}

// README.TXT's command for an interactive command prompt, `start /wait morvale`: the prompt
// waits until the window has gone, so that a command typed meanwhile runs only after it, and the
// sign-off is on the console (Wine's START, a program of its own, starts it with no standard
// handles at all).
TEST_F(WindowsWindow, StartWaitKeepsTheCommandPromptUntilItHasEnded)
{
    const std::string socket = scratch + "/tmux";
    shell("tmux -S " + socket + " new-session -d -x 120 -y 24 'cd " + scratch + " && " + WINE_COMMAND + " cmd'");
    std::string windows_program = "Z:" + program;
    std::replace(windows_program.begin(), windows_program.end(), '/', '\\');
    const auto pane = [&] { return shell_output("tmux -S " + socket + " capture-pane -p"); };
    EXPECT_TRUE(eventually([&] { return pane().find(">") != std::string::npos; }));
    shell("tmux -S " + socket + " send-keys 'start /wait " + windows_program + " --fps 20' Enter");
    find_window();
    shell("tmux -S " + socket + " send-keys 'echo after> after.txt' Enter");
    sleep(1);
    EXPECT_FALSE(std::filesystem::exists(scratch + "/after.txt")) << "the prompt did not wait";
    keys("key a");
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(scratch + "/after.txt"); }));
    EXPECT_EQ(shell_output("xdotool search --name '^Morvale$'"), "");
    const std::string shown = pane();
    const std::string line = std::string(sign_off, sizeof sign_off - 3);  // as the pane shows it, without CR LF
    EXPECT_NE(shown.find("\n" + line + "\n"), std::string::npos) << shown;
    shell_output("tmux -S " + socket + " kill-server 2>/dev/null");
}

// The screensaver, morvale.scr, as Windows starts it. /s: over the whole screen, a loop frame in
// its 4:3 area; a mouse's jitter of a few pixels leaves it running; a key (any, Shift too), a click
// or a move beyond a few pixels ends it with status 0 and no sign-off.
TEST_F(WindowsWindow, ScreensaverFillsTheScreenAndEndsAsScreensaversEnd)
{
    const std::string screensaver = MORVALE_WINDOWS_BUILD "/morvale.scr";
    for (const char *ending : {"mousemove_relative 40 0", "click 1", "key shift"}) {
        SCOPED_TRACE(ending);
        shell("xdotool mousemove 640 512");
        morvale = start_child_in(scratch, {WINE_COMMAND, screensaver, "/s"}, true);
        ASSERT_GE(morvale, 0);
        const std::string id = find_window();
        const rectangle screen = window_place(id);
        EXPECT_EQ(screen.x, 0);
        EXPECT_EQ(screen.y, 0);
        EXPECT_EQ(screen.width, 1280);
        EXPECT_EQ(screen.height, 1024);
        expect_a_rendered_frame(awaited_screen(picture_area(screen)), picture_area(screen), rendered_frames());
        keys("mousemove_relative 3 -3");
        sleep(1);
        EXPECT_TRUE(still_running()) << "a move of 3 pixels ended it";
        keys(ending);
        EXPECT_EQ(exit_status(), 0);
        EXPECT_EQ(output("stdout"), "");
    }
}

// /c, and no argument as Explorer's "Configure" gives it: a box that says there are no settings,
// which Return closes. (/p draws in a child of the window it is given, which Wine does not show;
// its arguments are tested without a display, beside the program's help.)
TEST_F(WindowsWindow, ScreensaverSettingsSayThereAreNone)
{
    for (const std::vector<std::string> &arguments : {std::vector<std::string>{"/c"}, std::vector<std::string>{}}) {
        SCOPED_TRACE(arguments.empty() ? "no argument" : arguments[0]);
        std::vector<std::string> command{WINE_COMMAND, MORVALE_WINDOWS_BUILD "/morvale.scr"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        morvale = start_child_in(scratch, command, true);
        ASSERT_GE(morvale, 0);
        find_window();
        EXPECT_TRUE(still_running());
        keys("key Return");
        EXPECT_EQ(exit_status(), 0);
    }
}
