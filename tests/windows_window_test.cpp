// The Windows program under Wine, in an X server of the test's own (Xvfb) with a window manager
// (Openbox): keys sent as real key events (xdotool), the picture read back from the screen (xwd)
// and compared with the frames the renderer draws. Each test has its own X server, so Wine's
// server, whose desktop follows the display it started on, is ended before and after each, and
// the tests run one at a time.

#include "eventually.h"
#include "image/colour.h"
#include "picture/picture.h"
#include "platform/headless/headless.h"
#include "run_program.h"
#include "screen_picture.h"
#include "x_display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>  // last: its macros (None, Bool, Status) would break the headers above

namespace {

const char sign_off[] = "MORVALE.  An elastic face, warped in x87 extended precision.\r\n";
const std::string program = MORVALE_WINDOWS_BUILD "/morvale.exe";

void sleep_for(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::string shell(const std::string &command)
{
    int status = 0;
    std::string text = shell_output(command, &status);
    if (status != 0)
        ADD_FAILURE() << "failed: " << command;
    return text;
}

// The frames the renderer draws, 0 onwards, as the screen shows them: 8-bit red, green, blue.
const std::vector<std::vector<unsigned char>> &rendered_frames()
{
    static std::vector<std::vector<unsigned char>> frames;
    if (frames.empty()) {
        headless_run(64, [](long, const unsigned char *pixels) {
            std::vector<unsigned char> rgb(320 * 200 * 3);
            for (int i = 0; i < 320 * 200; ++i)
                for (int c = 0; c < 3; ++c)
                    rgb[3 * i + c] = dac_to_8bit(palette[3 * pixels[i] + c]);
            frames.push_back(rgb);
        });
    }
    return frames;
}

// Screenshots until one shows a frame of the renderer's in `area`; returns the last one taken.
image awaited_screen(const rectangle &area)
{
    image shot;
    eventually([&] {
        shot = screenshot();
        if (shot.rgb.empty() || area.x < 0 || area.y < 0 || area.x + area.width > shot.width ||
            area.y + area.height > shot.height)
            return false;
        for (const auto &frame : rendered_frames())
            if (match(shot, area, frame) >= 0.95)
                return true;
        return false;
    });
    return shot;
}

// Waits until the window has this size, and place unless x is -1; returns what it has then.
rectangle awaited_place(const std::string &id, const rectangle &wanted)
{
    rectangle now{};
    EXPECT_TRUE(eventually([&] {
        now = window_place(id);
        return (wanted.x == -1 || (now.x == wanted.x && now.y == wanted.y)) && now.width == wanted.width &&
               now.height == wanted.height;
    })) << "the window is " << now.width << " x " << now.height << " at " << now.x << ", " << now.y;
    return now;
}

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

    // Without a window manager Wine waits two seconds between the last key and the exit. A
    // window mapped while it is still starting may stay unmapped, so this waits until it runs
    // its start-up command.
    void start_window_manager()
    {
        const std::string ready = scratch + "/window-manager-ready";
        const std::string startup = "touch " + ready;
        window_manager = fork();
        ASSERT_GE(window_manager, 0);
        if (window_manager == 0) {
            quiet_child();
            execlp("openbox", "openbox", "--sm-disable", "--startup", startup.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 1000 && !std::filesystem::exists(ready); ++i)
            sleep_for(0.01);
        ASSERT_TRUE(std::filesystem::exists(ready)) << "openbox did not start";
    }

    // Standard output and standard error go to files, as `morvale.exe > stdout 2> stderr`.
    void start_morvale(const std::vector<std::string> &options)
    {
        std::vector<std::string> arguments{WINE_COMMAND, program};
        arguments.insert(arguments.end(), options.begin(), options.end());
        morvale = fork();
        ASSERT_GE(morvale, 0);
        if (morvale == 0) {
            quiet_child();
            if (chdir(scratch.c_str()) != 0)
                _exit(127);
            dup2(open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            dup2(open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            exec_program(arguments);
        }
    }

    bool still_running() { return waitpid(morvale, nullptr, WNOHANG) == 0; }

    // The exit status, or -1 if it had not ended within the time (it is killed then).
    int exit_status(double seconds = 10)
    {
        int status = 0;
        for (int i = 0; i < seconds * 100; ++i) {
            if (waitpid(morvale, &status, WNOHANG) == morvale) {
                morvale = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            sleep_for(0.01);
        }
        stop_child(morvale, SIGKILL);
        return -1;
    }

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

struct decoded_rgb {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

decoded_rgb read_png(const std::string &path)
{
    decoded_rgb decoded;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        ADD_FAILURE() << path << ": " << png.message;
        return decoded;
    }
    png.format = PNG_FORMAT_RGB;
    decoded.width = png.width;
    decoded.height = png.height;
    decoded.rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, decoded.rgb.data(), 0, nullptr))
        ADD_FAILURE() << path << ": " << png.message;
    return decoded;
}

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
    const rectangle wide = awaited_place(id, {-1, -1, 1200, 600});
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
        const decoded_rgb image = read_png(scratch + "/" + name);
        EXPECT_EQ(image.width, 320);
        EXPECT_EQ(image.height, 200);
        EXPECT_TRUE(image.rgb == rendered_frames()[number]) << "not frame " << number;
    }
    ends_with_the_sign_off();
}

TEST_F(WindowsWindow, KeysThatPutNothingInTheBufferLeaveItRunningAndALetterEndsIt)
{
    start_morvale({"--fps", "20"});
    find_window();
    for (const char *key : {"key shift", "key ctrl", "key alt", "key super", "key Caps_Lock key Caps_Lock",
                            "key Num_Lock key Num_Lock", "key Scroll_Lock key Scroll_Lock", "key Menu"})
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

TEST_F(WindowsWindow, EachKindOfKeystrokeEndsIt)
{
    for (const char *key : {"Return", "Escape", "F1", "Left", "ctrl+c", "alt+x", "F10"}) {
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
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = std::stoul(id);
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, close.xclient.window, False, NoEventMask, &close);
    XCloseDisplay(display);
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
        const rectangle full = awaited_place(id, {0, 0, 1280, 1024});
        ASSERT_EQ(full.width, 1280);
        const rectangle area = picture_area(full);
        const image shot = awaited_screen(area);
        EXPECT_EQ(area.y, 32);
        expect_a_rendered_frame(shot, area, rendered_frames());
        expect_black_around(shot, full, area);

        keys(std::string("key ") + toggle);
        const rectangle back = awaited_place(id, windowed);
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
