// The screensaver module (build/<preset>/xscreensaver/morvale) run by Debian's xscreensaver in an
// X server of the test's own, as an ordinary user runs it: xscreensaver refuses to run modules as
// root, so a test run as root runs it under a user id of no account. Its screen is compared with
// the frame tool's frames, pixel for pixel.

#include "eventually.h"
#include "run_program.h"
#include "screen_picture.h"
#include "x_display.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <X11/Xlib.h>  // after gtest, whose None it would take

namespace fs = std::filesystem;

static const char module_path[] = MORVALE_BINARY_DIR "/xscreensaver/morvale";
static pid_t x_server;
static pid_t child;  // xscreensaver, or the module run alone
static std::string scratch;

static void clean_up()
{
    stop_child(child, SIGKILL);
    stop_child(x_server, SIGTERM);
    if (!scratch.empty())
        fs::remove_all(scratch);
}

// 1600 x 1200 shows the frame 5 times as wide and 6 times as high, whole screen pixels for each
// frame pixel: what the frame tool writes at --scale 5 --square-pixels.
static void start_x_server()
{
    if (scratch.empty()) {
        scratch = make_scratch_directory();
        std::atexit(clean_up);
    }
    stop_child(child, SIGKILL);
    stop_child(x_server, SIGTERM);
    x_server = start_xvfb("1600x1200x24");
    ASSERT_GT(x_server, 0) << "Xvfb did not start";
}

// A user id that no account has, for a test run as root; else the test's own. One of its own for
// each run: xscreensaver started by the same user beside another one (another run's) may end at
// once, with status 1 and nothing said.
static uid_t ordinary_user()
{
    if (geteuid() != 0)
        return geteuid();
    uid_t id = 100000 + getpid() % 100000;
    while (getpwuid(id))
        ++id;
    return id;
}

// The command that runs `arguments` as that user, with a clean environment of its own.
static std::vector<std::string> as_user(uid_t user, const std::vector<std::string> &arguments)
{
    std::vector<std::string> command;
    if (geteuid() == 0) {
        const std::string id = std::to_string(user);
        command = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
    }
    command.insert(command.end(), {"/usr/bin/env", "-i", "HOME=" + scratch, std::string("DISPLAY=") + getenv("DISPLAY"),
                                   "PATH=/usr/bin:/bin"});
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// The loop's first 89 frames, the frame tool's: every frame after them repeats one of 9 to 88.
static const std::vector<image> &loop_frames()
{
    static std::vector<image> frames;
    if (frames.empty()) {
        const std::string folder = scratch + "/frames";
        fs::create_directories(folder);
        const program_run made =
            run_program({MORVALE_BINARY_DIR "/morvale-frames", "--count", "89", "--out", folder});
        EXPECT_EQ(made.status, 0) << made.err;
        for (int n = 0; n < 89; ++n) {
            char name[40];
            std::snprintf(name, sizeof name, "/frame-%06d.png", n);
            frames.push_back(read_png_rgb(folder + name));
        }
    }
    return frames;
}

// The frame the screen shows, sampled at the middle of each frame pixel's 5 x 6 block; -1 if none.
static int frame_on_screen(const image &shot)
{
    if (shot.width != 1600 || shot.height != 1200)
        return -1;
    const std::vector<image> &frames = loop_frames();
    for (size_t n = 0; n < frames.size(); ++n) {
        bool same = frames[n].rgb.size() == 320 * 200 * 3;
        for (int y = 0; y < 200 && same; ++y)
            for (int x = 0; x < 320 && same; ++x)
                same = std::memcmp(&shot.rgb[((6 * y + 3) * 1600 + 5 * x + 2) * 3], &frames[n].rgb[(y * 320 + x) * 3],
                                   3) == 0;
        if (same)
            return static_cast<int>(n);
    }
    return -1;
}

// Screenshots until one is, in every pixel, a frame as the frame tool enlarges it for this screen
// (a screenshot taken while a frame is being drawn may show two); returns that frame, or -1.
static int awaited_exact_frame()
{
    int shown = -1;
    const bool exact = eventually([&] {
        const image shot = screenshot();
        shown = frame_on_screen(shot);
        if (shown < 0)
            return false;
        const std::string enlarged = scratch + "/enlarged.png";
        const program_run made = run_program({MORVALE_BINARY_DIR "/morvale-frames", "--from", std::to_string(shown),
                                              "--scale", "5", "--square-pixels", "--out", enlarged});
        return made.status == 0 && read_png_rgb(enlarged).rgb == shot.rgb;
    });
    if (!exact) {
        const std::string kept = MORVALE_BINARY_DIR "/screensaver-last.xwd";
        shell("xwd -root -silent > " + kept);
        ADD_FAILURE() << "no screenshot showed a frame exactly (the last one shows frame " << shown
                      << "; kept in " << kept << ")";
    }
    return exact ? shown : -1;
}

static std::string log_text()
{
    return read_whole_file(scratch + "/stderr");
}

// The pid in xscreensaver's line `forked "COMMAND" in pid N`, or 0.
static pid_t forked_pid()
{
    const std::string log = log_text();
    const size_t at = log.find(std::string("forked \"") + scratch + "/morvale --root\" in pid ");
    if (at == std::string::npos)
        return 0;
    return std::atoi(log.c_str() + log.find(" in pid ", at) + 8);
}

// Whether the child has ended, leaving it to be waited for.
static bool has_ended(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

static bool ended(pid_t pid)
{
    const std::string stat = read_whole_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t state = stat.rfind(')');
    return stat.empty() || (state != std::string::npos && stat[state + 2] == 'Z');
}

TEST(Screensaver, XscreensaverShowsTheFramesExactlyAndEndsTheModuleWhenItDeactivates)
{
    start_x_server();
    const uid_t user = ordinary_user();
    // The module where that user can run it, and xscreensaver's settings: this module alone,
    // nothing that would fade or lock the screen.
    const std::string module = scratch + "/morvale";
    fs::copy_file(module_path, module, fs::copy_options::overwrite_existing);
    fs::permissions(module, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    std::ofstream(scratch + "/.xscreensaver") << "mode: one\nselected: 0\nprograms: \"Morvale\" " << module
                                              << " --root \\n\nlock: False\nfade: False\nunfade: False\n"
                                                 "splash: False\ntimeout: 0:30:00\ndpmsEnabled: False\n";
    if (geteuid() == 0) {
        const program_run tried = run_program(as_user(user, {"true"}));
        if (tried.status != 0)
            GTEST_SKIP() << "cannot run a program as user " << user << " (setpriv): " << tried.err;
        ASSERT_EQ(chown(scratch.c_str(), user, user), 0);
        for (const auto &entry : fs::directory_iterator(scratch))
            ASSERT_EQ(lchown(entry.path().c_str(), user, user), 0);
        if (run_program(as_user(user, {"test", "-x", module})).status != 0)
            GTEST_SKIP() << "user " << user << " cannot reach " << scratch;
    }
    const auto command = [&](const char *what) { return run_program(as_user(user, {"xscreensaver-command", what})); };
    // Now and then xscreensaver ends as it starts, with status 1 and nothing said after "running
    // in process" (seen while other tests run beside this one): it is started again then.
    std::string earlier_logs;
    bool answered = false;
    for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
        if (attempt > 0)
            earlier_logs += log_text() + "(ended with status " + std::to_string(wait_for_exit(child, 1)) + ")\n";
        child = start_child_in(scratch, as_user(user, {"xscreensaver", "-no-splash", "-verbose"}), true);
        ASSERT_GT(child, 0);
        answered = eventually([&] { return command("-version").status == 0 || has_ended(child); }, 30) &&
                   !has_ended(child);
    }
    ASSERT_TRUE(answered) << "xscreensaver does not answer:\n" << earlier_logs << log_text();

    ASSERT_EQ(command("-activate").status, 0);
    ASSERT_TRUE(eventually([&] { return forked_pid() > 0; })) << log_text();
    const pid_t module_pid = forked_pid();
    EXPECT_GE(awaited_exact_frame(), 0);
    ASSERT_FALSE(ended(module_pid)) << log_text();

    // xscreensaver itself takes about a second to act on the command; from its SIGTERM on, the
    // module has a second to give the window back and end.
    ASSERT_EQ(command("-deactivate").status, 0);
    const std::string killing = "killing pid " + std::to_string(module_pid);
    ASSERT_TRUE(eventually([&] { return log_text().find(killing) != std::string::npos; })) << log_text();
    EXPECT_TRUE(eventually([&] { return ended(module_pid); }, 1)) << log_text();
    EXPECT_EQ(read_whole_file(scratch + "/stdout"), "");  // no sign-off
    for (const std::string &line : lines_of(log_text()))
        EXPECT_NE(line.rfind("morvale", 0), 0u) << "the module said: " << line;
    EXPECT_EQ(log_text().find("did not die"), std::string::npos) << log_text();
}

// As xscreensaver runs it and as a user tries it: drawing on the root window, the same frames;
// SIGTERM ends it with the root's background back and nothing written.
TEST(Screensaver, OnTheRootWindowSIGTERMEndsItSilentlyWithTheBackgroundBack)
{
    start_x_server();
    unsetenv("XSCREENSAVER_WINDOW");
    const image before = screenshot();
    child = start_child_in(scratch, {module_path, "-root"}, true);
    ASSERT_GT(child, 0);
    EXPECT_GE(awaited_exact_frame(), 0);
    kill(child, SIGTERM);
    EXPECT_EQ(wait_for_exit(child, 10), 128 + SIGTERM);
    EXPECT_EQ(read_whole_file(scratch + "/stdout"), "");
    EXPECT_EQ(read_whole_file(scratch + "/stderr"), "");
    EXPECT_TRUE(eventually([&] { return screenshot().rgb == before.rgb; })) << "the root's background is not back";
}

// As xscreensaver-settings runs a preview: in a window another program made, which it then
// resizes and at last destroys.
TEST(Screensaver, InAPreviewWindowItFollowsTheWindowsSizeAndEndsQuietlyWhenTheWindowGoes)
{
    start_x_server();
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window preview = XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 100, 960, 720, 0, 0,
                                               BlackPixel(display, DefaultScreen(display)));
    XMapWindow(display, preview);
    XSync(display, False);
    setenv("XSCREENSAVER_WINDOW", "0x1", 1);  // as the settings set it too; --window-id comes first
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", preview);
    child = start_child_in(scratch, {module_path, "--root", "--window-id", id}, true);
    unsetenv("XSCREENSAVER_WINDOW");
    ASSERT_GT(child, 0);
    const rectangle first{100, 100, 960, 720};  // 3 screen pixels a frame pixel across, as the window tests
    expect_a_rendered_frame(awaited_screen(first, &first), first, rendered_frames());

    XResizeWindow(display, preview, 1200, 600);  // wider: bars left and right of an 800 x 600 picture
    XSync(display, False);
    const rectangle wide{100, 100, 1200, 600};
    const rectangle area = picture_area(wide);
    ASSERT_EQ(area.width, 800);
    const image shot = awaited_screen(area, &wide);
    expect_a_rendered_frame(shot, area, rendered_frames());
    expect_black_around(shot, wide, area);

    XDestroyWindow(display, preview);
    XCloseDisplay(display);
    EXPECT_EQ(wait_for_exit(child, 10), 0);
    EXPECT_EQ(read_whole_file(scratch + "/stdout"), "");
    EXPECT_EQ(read_whole_file(scratch + "/stderr"), "");
}

TEST(Screensaver, CommandLinesThatNameNoWindowSayWhy)
{
    start_x_server();
    struct wrong {
        std::vector<std::string> options;
        const char *environment;  // XSCREENSAVER_WINDOW's value, or null
        int status;
        const char *said;
    };
    const wrong cases[] = {
        {{}, nullptr, 2, "morvale: draws in a window that xscreensaver gives it: say --root or --window-id ID\n"},
        {{"--window-id", "window"}, nullptr, 2, "morvale: --window-id takes an X window's id, not 'window'\n"},
        {{"--window-id"}, nullptr, 2, "--window-id"},  // with no value
        {{"--root", "extra"}, nullptr, 2, "morvale: unexpected argument 'extra'\n"},
        {{"--window-id", "0x7ffffff"}, nullptr, 1, "morvale: there is no window 0x7ffffff on the X display"},
        {{"--root"}, "0x", 1, "morvale: XSCREENSAVER_WINDOW is '0x', not an X window's id\n"},
        {{"--root"}, "0x7ffffff", 1, "morvale: there is no window 0x7ffffff on the X display"},
    };
    for (const wrong &run : cases) {
        std::vector<std::string> arguments{module_path};
        arguments.insert(arguments.end(), run.options.begin(), run.options.end());
        SCOPED_TRACE(testing::PrintToString(arguments));
        if (run.environment)
            setenv("XSCREENSAVER_WINDOW", run.environment, 1);
        else
            unsetenv("XSCREENSAVER_WINDOW");
        const program_run result = run_program(arguments);
        EXPECT_EQ(result.status, run.status);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("morvale: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(run.said), std::string::npos) << result.err;
    }
    unsetenv("XSCREENSAVER_WINDOW");
}
