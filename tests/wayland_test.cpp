// The window on Wayland: morvale with no X display, only a Wayland compositor (weston, its output
// a fullscreen window of the test's own X server, so that xdotool's key events reach it as a
// keyboard's and the screen can be read back). What it saves with F12 is the frame tool's file
// byte for byte; F11 fills weston's output with the picture at 4:3 and black around it; a letter
// ends the run with the sign-off.

#include "run_program.h"
#include "eventually.h"
#include "screen_picture.h"
#include "x_display.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char sign_off[] = "MORVALE.  An elastic face, warped in x87 extended precision.\r\n";
const int screen_width = 1280, screen_height = 1024;

class Wayland : public ::testing::Test {
protected:
    pid_t x_server = 0, window_manager = 0, weston = 0, morvale = 0;
    std::string scratch, runtime;

    void SetUp() override
    {
        scratch = make_scratch_directory();
        runtime = scratch + "/runtime";  // XDG_RUNTIME_DIR: weston's socket, the client's too
        std::filesystem::create_directory(runtime);
        chmod(runtime.c_str(), 0700);
        x_server = start_xvfb("1280x1024x24");
        ASSERT_GT(x_server, 0) << "Xvfb did not start";
        // weston's output, of the screen's size, fills the X screen through the window manager's
        // fullscreen state; pixman draws it as the program's own surface shows it.
        window_manager = start_openbox(scratch);
        ASSERT_GT(window_manager, 0) << "openbox did not start";
        weston = start_child_in(scratch,
                                {"weston", "--backend=x11-backend.so", "--fullscreen", "--width=1280", "--height=1024",
                                 "--use-pixman", "--no-config",
                                 "--idle-time=0", "--socket=morvale-test", "--log=" + scratch + "/weston.log"},
                                false, [&] { setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1); });
        ASSERT_GT(weston, 0);
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(runtime + "/morvale-test"); }, 20))
            << "weston did not start: " << read_whole_file(scratch + "/weston.log");
    }

    void TearDown() override
    {
        stop_child(morvale, SIGKILL);
        stop_child(weston, SIGTERM);
        stop_child(window_manager, SIGTERM);
        stop_child(x_server, SIGTERM);
        if (!HasFailure())
            std::filesystem::remove_all(scratch);
    }

    // As a Wayland desktop starts it: WAYLAND_DISPLAY and no DISPLAY, the choice of host its own.
    void start_morvale()
    {
        morvale = start_child_in(scratch, {MORVALE_BINARY_DIR "/morvale", "--fps", "2"}, true, [&] {
            unsetenv("DISPLAY");
            unsetenv("SDL_VIDEODRIVER");
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            setenv("WAYLAND_DISPLAY", "morvale-test", 1);
        });
        ASSERT_GT(morvale, 0);
    }

    std::string output(const char *stream) const { return read_whole_file(scratch + "/" + stream); }
    bool running() const { return waitpid(morvale, nullptr, WNOHANG) == 0; }
};

// F12, and the name in the last "saved" line once there are `count` of them; "" if they did not
// come within two seconds.
std::string saved_after_f12(const std::string &err_path, size_t count)
{
    std::string name;
    shell("xdotool key F12");
    eventually([&] {
        size_t found = 0, at = 0;
        const std::string err = read_whole_file(err_path);
        for (size_t next; (next = err.find("morvale: saved ", at)) != std::string::npos; at = next + 1)
            ++found;
        if (found < count)
            return false;
        const size_t start = err.rfind("morvale: saved ") + 15;
        name = err.substr(start, err.find('\n', start) - start);
        return true;
    }, 2);
    return name;
}

TEST_F(Wayland, SavesTheFrameToolsFrameFillsTheOutputWithF11AndALetterEndsIt)
{
    start_morvale();
    // The window is up once F12 saves what it shows: keys before that would go to nothing.
    std::string name;
    ASSERT_TRUE(eventually([&] { return !(name = saved_after_f12(scratch + "/stderr", 1)).empty() || !running(); }, 30))
        << output("stderr");
    ASSERT_TRUE(running()) << output("stderr");
    ASSERT_EQ(name.size(), 18u) << name;  // morvale-NNNNNN.png
    const std::string number = name.substr(8, 6);
    const std::string frames = scratch + "/frames";
    std::filesystem::create_directory(frames);
    // The window saves what it showed, 4:3 with square pixels, 1600 x 1200: as the frame tool
    // writes that frame at five times with square pixels, byte for byte.
    ASSERT_EQ(run_program({MORVALE_BINARY_DIR "/morvale-frames", "--from", number, "--scale", "5", "--square-pixels",
                           "--out", frames}).status, 0);
    EXPECT_TRUE(read_whole_file(scratch + "/" + name) == read_whole_file(frames + "/frame-" + number + ".png"))
        << name << " is not the frame tool's frame " << number;

    // Fullscreen on weston's 1280 x 1024 output: 1280 x 960 in the middle, black above and below.
    shell("xdotool key F11");
    const rectangle output_area{0, 0, screen_width, screen_height};
    const rectangle picture = picture_area(output_area);
    EXPECT_EQ(picture.width, 1280);
    EXPECT_EQ(picture.height, 960);
    const image shot = awaited_screen(picture, &output_area);
    expect_a_rendered_frame(shot, picture, rendered_frames());
    expect_black_around(shot, output_area, picture);

    shell("xdotool key a");
    EXPECT_EQ(wait_for_exit(morvale, 10), 0) << output("stderr");
    EXPECT_EQ(output("stdout"), sign_off);
}

}  // namespace
