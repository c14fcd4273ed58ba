// The real morvale program in an X server of the test's own (Xvfb): keys sent as real key
// events through XTEST (xdotool), the picture read back from the screen (xwd) and compared
// with the frames the renderer draws.

#include "eventually.h"
#include "morvale.h"
#include "run_program.h"
#include "screen_picture.h"
#include "x_display.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

static const char sign_off[] = "MORVALE.  An elastic face, warped in x87 extended precision.\r\n";

static pid_t x_server;
static pid_t window_manager;
static pid_t morvale;
static std::string scratch;

// The program and the window manager go before the X server they use.
static void stop_children()
{
    stop_child(morvale, SIGKILL);
    stop_child(window_manager, SIGTERM);
    stop_child(x_server, SIGTERM);
}

static void clean_up()
{
    stop_children();
    if (!scratch.empty())
        std::filesystem::remove_all(scratch);
}

// The scratch directory is each run's working directory and holds its output.
static void prepare_scratch()
{
    if (scratch.empty()) {
        scratch = make_scratch_directory();
        std::atexit(clean_up);
    }
}

// Starts Xvfb on a free display of its choosing and points DISPLAY at it.
static void start_x_server()
{
    prepare_scratch();
    stop_children();
    x_server = start_xvfb("1280x1024x24");
    ASSERT_GT(x_server, 0) << "Xvfb did not start";
}

// environment: NAME=value settings for it alone. ignored: a signal it starts with ignored, as
// nohup starts a program with SIGHUP.
static void start_morvale(const std::vector<std::string> &options, const std::vector<std::string> &environment = {},
                          int ignored = 0)
{
    prepare_scratch();
    std::vector<std::string> arguments{MORVALE_BINARY_DIR "/morvale"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    morvale = start_child_in(scratch, arguments, true, [&] {
        for (const std::string &setting : environment)
            putenv(strdup(setting.c_str()));
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})  // as a shell leaves them, even in the background
            signal(signal_number, signal_number == ignored ? SIG_IGN : SIG_DFL);
        const rlimit no_core = {0, 0};  // SIGQUIT's and SIGXCPU's
        setrlimit(RLIMIT_CORE, &no_core);
    });
    ASSERT_GE(morvale, 0);
}

// Whether the process has this signal ignored, as /proc says.
static bool ignores(pid_t pid, int signal_number)
{
    const std::string status = read_whole_file("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("\nSigIgn:\t");
    return at != std::string::npos && (std::stoull(status.substr(at + 9), nullptr, 16) >> (signal_number - 1) & 1);
}

static bool still_running()
{
    return waitpid(morvale, nullptr, WNOHANG) == 0;
}

// The exit status, or -1 if it had not ended within the time (it is killed then).
static int exit_status(double seconds = 10)
{
    return wait_for_exit(morvale, seconds);
}

static std::string output(const char *stream)
{
    return read_whole_file(scratch + "/" + stream);
}

// Waits for the window to be mapped and gives it the keyboard focus; returns its id.
static std::string find_window()
{
    const std::string id = shell("timeout 20 xdotool search --sync --onlyvisible --name '^Morvale$' | head -n 1");
    EXPECT_FALSE(id.empty()) << "no window named Morvale; running: " << still_running() << ", it said: "
                             << output("stderr") << "; unmapped windows of that name: "
                             << shell("xdotool search --name '^Morvale$' || true");
    shell("timeout 10 xdotool windowfocus --sync " + id);
    return id.substr(0, id.find('\n'));
}

static void keys(const std::string &arguments)
{
    shell("xdotool " + arguments);
}

// The two ways the window draws: into its own surface, as where the renderer would run on the
// processor (here, in Xvfb, Mesa's llvmpipe), and through SDL's renderer, as on a GPU.
static const std::vector<std::string> drawing_ways[] = {{}, {"SDL_FRAMEBUFFER_ACCELERATION=1"}};

static std::string way_name(const std::vector<std::string> &way)
{
    return way.empty() ? "own surface" : way[0];
}

static void remove_screenshots()
{
    for (const auto &entry : std::filesystem::directory_iterator(scratch))
        if (entry.path().filename().string().starts_with("morvale-"))
            std::filesystem::remove(entry.path());
}

// How many "saved" lines standard error holds.
static int saved_count()
{
    const std::string err = output("stderr");
    int count = 0;
    for (size_t at = err.find("morvale: saved "); at != std::string::npos; at = err.find("morvale: saved ", at + 1))
        ++count;
    return count;
}

// Presses F12 and waits until the program says it saved the frame.
static void save_with_f12()
{
    const int before = saved_count();
    keys("key F12");
    EXPECT_TRUE(eventually([&] { return saved_count() > before; })) << "nothing saved: " << output("stderr");
}

// What the last "saved" line on standard error names, or "".
static std::string saved_name()
{
    const std::string err = output("stderr");
    const size_t said = err.rfind("morvale: saved ");
    if (said == std::string::npos)
        return "";
    const size_t start = said + 15;
    return err.substr(start, err.find('\n', start) - start);
}

TEST(Window, KeysThatPutNothingInTheBufferLeaveItRunningAndALetterEndsIt)
{
    start_x_server();
    start_morvale({"--fps", "20"});
    find_window();
    for (const char *key : {"key shift", "keydown shift keyup shift", "key ctrl", "key alt", "key super",
                            "key Caps_Lock key Caps_Lock", "key Num_Lock key Num_Lock", "key Scroll_Lock",
                            "key F11 key F11", "key alt+Return alt+Return", "key Print", "key Pause", "key Menu"})
        keys(key);
    // The program takes all waiting events before it looks for a keystroke, and stops taking
    // them once it has one: a frame saved after those keys, and another one saved after that,
    // mean that none of them was a keystroke.
    save_with_f12();
    save_with_f12();
    ASSERT_TRUE(still_running()) << output("stderr");
    keys("key a");
    EXPECT_EQ(exit_status(), 0);
    EXPECT_EQ(output("stdout"), sign_off);
}

TEST(Window, EachKindOfKeystrokeEndsIt)
{
    start_x_server();
    for (const char *key : {"Return", "Escape", "space", "BackSpace", "F1", "Left", "KP_5", "ctrl+c", "alt+x",
                            "ctrl+Print", "ctrl+Pause"}) {
        SCOPED_TRACE(key);
        start_morvale({"--fps", "20"});
        find_window();
        keys(std::string("key ") + key);
        EXPECT_EQ(exit_status(), 0);
        EXPECT_EQ(output("stdout"), sign_off);
    }
}

// As a window manager closes a window: WM_DELETE_WINDOW, which the program may act on.
TEST(Window, ClosingTheWindowEndsItWithTheSignOff)
{
    start_x_server();
    start_morvale({"--fps", "20"});
    const std::string id = find_window();
    close_window(id);
    EXPECT_EQ(exit_status(), 0);
    EXPECT_EQ(output("stdout"), sign_off);
}

TEST(Window, WithoutADisplayItSaysWhyAndExitsWithStatusOne)
{
    // A display number with no server behind it.
    int dead = 900;
    while (std::filesystem::exists(std::string("/tmp/.X11-unix/X").append(std::to_string(dead))))
        ++dead;
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    const std::string dead_display = std::string(":").append(std::to_string(dead));
    for (const std::string &display : {std::string(), dead_display}) {
        SCOPED_TRACE("DISPLAY='" + display + "'");
        if (display.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", display.c_str(), 1);
        start_morvale({});
        EXPECT_EQ(exit_status(), 1);
        EXPECT_EQ(output("stdout"), "");
        const std::string err = output("stderr");
        EXPECT_EQ(err.find("morvale: "), 0u) << err;
        EXPECT_NE(err.find("cannot open a window"), std::string::npos) << err;
        EXPECT_NE(err.find("DISPLAY"), std::string::npos) << err;
        EXPECT_NE(err.find(display), std::string::npos) << err;
    }
}

TEST(Window, ShowsTheRenderedFrameAt4To3LetterboxedAndSavesItWithF12)
{
    start_x_server();
    for (const auto &way : drawing_ways) {
        SCOPED_TRACE(way_name(way));
        remove_screenshots();
        start_morvale({"--fps", "2"}, way);  // each frame holds for half a second
        const std::string id = find_window();

        // The default size on a 1280 x 1024 desktop: three times 320 x 240.
        const rectangle window = window_geometry(id);
        EXPECT_EQ(window.width, 960);
        EXPECT_EQ(window.height, 720);
        expect_a_rendered_frame(awaited_screen(picture_area(window)), picture_area(window), rendered_frames());

        save_with_f12();
        const std::string name = saved_name();
        ASSERT_NE(name, "") << output("stderr");
        const long number = std::atol(name.c_str() + 8);
        char expected[40];
        std::snprintf(expected, sizeof expected, "morvale-%06ld.png", number);
        EXPECT_EQ(name, expected);
        ASSERT_LT(number, long(rendered_frames().size()));
        // As it was seen: 4:3 with square pixels, and back to the frame tool's frame exactly.
        const std::vector<unsigned char> saved = frame_of_screenshot(read_png_rgb(scratch + "/" + name));
        EXPECT_TRUE(saved == rendered_frames()[number]) << "the saved frame is not frame " << number;
        const std::string tool_frame = scratch + "/tool.png";
        ASSERT_EQ(run_program({MORVALE_BINARY_DIR "/morvale-frames", "--from", std::to_string(number), "--out",
                               tool_frame}).status, 0);
        EXPECT_TRUE(saved == read_png_rgb(tool_frame).rgb) << "not the frame tool's frame " << number;

        // Wider than 4:3: black bars left and right of an 800 x 600 picture.
        keys("windowsize " + id + " 1200 600");
        const rectangle wide = awaited_window(id, {-1, -1, 1200, 600}, window_geometry);
        ASSERT_EQ(wide.width, 1200);
        ASSERT_EQ(wide.height, 600);
        const rectangle area = picture_area(wide);
        EXPECT_EQ(area.width, 800);
        const image shot = awaited_screen(area, &wide);
        expect_a_rendered_frame(shot, area, rendered_frames());
        ASSERT_FALSE(shot.rgb.empty());
        expect_black_around(shot, wide, area);

        // Down to a pixel: smaller than the frame, the picture is only reduced. And up to X's
        // largest window, past what SDL can allocate a surface for: it goes on all the same.
        for (const rectangle size :
             {rectangle{-1, -1, 319, 239}, {-1, -1, 7, 5}, {-1, -1, 1, 1}, {-1, -1, 32767, 32767}}) {
            const std::string name = std::to_string(size.width) + " " + std::to_string(size.height);
            keys("windowsize " + id + " " + name);
            awaited_window(id, size, window_geometry);
            save_with_f12();  // a frame drawn at that size
            ASSERT_TRUE(still_running()) << name;
        }

        keys("key a");
        EXPECT_EQ(exit_status(), 0);
        EXPECT_EQ(output("stdout"), sign_off);
    }
}

TEST(Window, F12NeverOverwritesAnEarlierScreenshot)
{
    start_x_server();
    remove_screenshots();
    // An earlier run's screenshots of every frame that this one may be showing; of the even
    // frames, a second one too.
    std::vector<std::string> earlier;
    for (int frame = 0; frame < 64; ++frame)
        for (const char *copy : {"", "-2"})
            if (*copy == '\0' || frame % 2 == 0) {
                char name[40];
                std::snprintf(name, sizeof name, "morvale-%06d%s.png", frame, copy);
                earlier.push_back(scratch + "/" + name);
                std::fclose(std::fopen(earlier.back().c_str(), "w"));
            }

    start_morvale({"--fps", "2"});
    const std::string id = find_window();
    const rectangle area = picture_area(window_geometry(id));
    awaited_screen(area);  // a frame on show, to be saved
    save_with_f12();
    const std::string name = saved_name();
    ASSERT_NE(name, "") << output("stderr");
    const int number = std::atoi(name.c_str() + 8);
    ASSERT_LT(number, 64);
    char expected[40];
    std::snprintf(expected, sizeof expected, "morvale-%06d-%d.png", number, number % 2 ? 2 : 3);
    EXPECT_EQ(name, expected);
    EXPECT_TRUE(frame_of_screenshot(read_png_rgb(scratch + "/" + name)) == rendered_frames()[number]);
    for (const std::string &path : earlier)
        EXPECT_EQ(std::filesystem::file_size(path), 0u) << path;

    keys("key a");
    EXPECT_EQ(exit_status(), 0);
    remove_screenshots();
}

// Without a window manager no one makes the window fullscreen: the program moves it over the
// whole screen itself, and back again, and the picture follows the window's size each time.
TEST(Window, F11WithoutAWindowManagerFillsTheScreenAndF11AgainGivesTheWholeViewBack)
{
    start_x_server();
    for (const auto &way : drawing_ways) {
        SCOPED_TRACE(way_name(way));
        start_morvale({"--fps", "4"}, way);
        const std::string id = find_window();
        const rectangle windowed = window_geometry(id);

        keys("key F11");
        const rectangle full = awaited_window(id, {0, 0, 1280, 1024}, window_geometry);
        ASSERT_EQ(full.width, 1280);
        ASSERT_EQ(full.height, 1024);
        image shot = awaited_screen(picture_area(full), &full);
        expect_a_rendered_frame(shot, picture_area(full), rendered_frames());
        expect_black_around(shot, full, picture_area(full));

        keys("key F11");
        const rectangle back = awaited_window(id, windowed, window_geometry);
        ASSERT_EQ(back.width, windowed.width);
        ASSERT_EQ(back.height, windowed.height);
        expect_a_rendered_frame(awaited_screen(picture_area(back)), picture_area(back), rendered_frames());  // 4:3 again, with no bars

        keys("key a");
        EXPECT_EQ(exit_status(), 0);
        EXPECT_EQ(output("stdout"), sign_off);
    }
}

// Fullscreen needs a window manager that knows the desktop's fullscreen state: Openbox here.
static void start_window_manager()
{
    window_manager = start_openbox(scratch);
    ASSERT_GT(window_manager, 0) << "openbox did not start";
}

TEST(Window, F11AndAltEnterToggleFullscreenWithThePictureLetterboxed)
{
    start_x_server();
    start_window_manager();
    start_morvale({"--fps", "4"});
    const std::string id = find_window();
    const rectangle windowed = window_geometry(id);

    // 1280 x 1024 holds a 1280 x 960 picture, with bars above and below.
    keys("key F11");
    const rectangle full = awaited_window(id, {0, 0, 1280, 1024}, window_geometry);
    ASSERT_EQ(full.width, 1280);
    ASSERT_EQ(full.height, 1024);
    const rectangle area = picture_area(full);
    const image shot = awaited_screen(area, &full);
    EXPECT_EQ(area.y, 32);
    expect_a_rendered_frame(shot, area, rendered_frames());
    expect_black_around(shot, full, area);

    keys("key alt+Return");
    const rectangle back = awaited_window(id, {-1, -1, windowed.width, windowed.height}, window_geometry);
    EXPECT_EQ(back.width, windowed.width);
    EXPECT_EQ(back.height, windowed.height);
    EXPECT_EQ(output("stderr"), "");  // nothing else to say, and no keystroke taken
    ASSERT_TRUE(still_running());

    keys("key a");
    EXPECT_EQ(exit_status(), 0);
    EXPECT_EQ(output("stdout"), sign_off);
}

// As the terminal host ends: no sign-off, the desktop given back (fullscreen left, the window
// gone), and the status that a shell reports for the signal, 128 + its number. Every signal
// whose default action ends a program, from a key, kill, a timer or a limit.
TEST(Window, EachEndingSignalEndsItAsTheSignalWouldWithTheDesktopGivenBack)
{
    start_x_server();
    start_window_manager();
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU,
                                    SIGXFSZ, SIGVTALRM, SIGPROF}) {
        SCOPED_TRACE(strsignal(signal_number));
        start_morvale({"--fps", "1"});  // asleep between frames nearly all the time
        const std::string id = find_window();
        keys("key F11");
        awaited_window(id, {0, 0, 1280, 1024}, window_geometry);
        kill(morvale, signal_number);
        EXPECT_EQ(exit_status(), 128 + signal_number);
        EXPECT_EQ(output("stdout"), "");
        EXPECT_EQ(output("stderr"), "");
        EXPECT_EQ(shell("xdotool search --name '^Morvale$' || true"), "");
    }

    // Ignored from the start, as under nohup: it stays ignored.
    start_morvale({"--fps", "20"}, {}, SIGHUP);
    find_window();
    // An ignored signal is thrown away as it is sent: there is nothing to wait for.
    ASSERT_TRUE(ignores(morvale, SIGHUP));
    kill(morvale, SIGHUP);
    ASSERT_TRUE(still_running());
    keys("key a");
    EXPECT_EQ(exit_status(), 0);
    EXPECT_EQ(output("stdout"), sign_off);
}
