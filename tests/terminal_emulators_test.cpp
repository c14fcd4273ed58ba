// morvale --terminal in real terminal emulators (xterm, xterm as a VT340, mlterm, kitty, the
// terminals built on VTE, konsole), each in an X server of the test's own: what the screen shows, read back with ImageMagick's import;
// the key typed with xdotool; the terminal's settings compared before and after with stty.

#include "platform/terminal/sixel.h"
#include "eventually.h"
#include "run_program.h"
#include "terminal_frames.h"
#include "x_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string sign_off = "MORVALE.  An elastic face, warped in x87 extended precision.\r\n";
const int screen_width = 1280, screen_height = 1024;

struct screenshot {
    std::vector<unsigned char> rgb;  // screen_width x screen_height, 3 bytes a pixel
    const unsigned char *at(int x, int y) const { return rgb.data() + 3 * (static_cast<size_t>(y) * screen_width + x); }
    bool colourful(int x, int y) const
    {
        const unsigned char *p = at(x, y);
        return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 40;
    }
};

struct box {
    int left = screen_width, top = screen_height, right = -1, bottom = -1;  // right and bottom inclusive
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

box colourful_box(const screenshot &shot, int *count, int *of_palette);

class RealTerminal : public ::testing::Test {
protected:
    pid_t x_server = 0;
    pid_t terminal = 0;
    std::string scratch;

    void SetUp() override
    {
        x_server = start_xvfb("1280x1024x24");
        ASSERT_GT(x_server, 0) << "Xvfb did not start";
        scratch = make_scratch_directory();
    }

    void TearDown() override
    {
        stop_child(terminal, SIGKILL);
        stop_child(x_server, SIGTERM);
        std::filesystem::remove_all(scratch);
    }

    std::string file(const char *name) const { return read_whole_file(scratch + "/" + name); }

    // The terminal, given as its command line up to the command it runs, runs morvale between
    // two stty -g and writes the window-size ioctl's four numbers and morvale's process number;
    // then it waits. `wrapper`, where given, is a command that runs morvale's command line.
    void start(std::vector<std::string> command, const std::string &options = "--fps 1", const std::string &wrapper = "")
    {
        const std::string script = "cd '" + scratch + "' && stty -g > before && python3 -c 'import fcntl, struct, termios; " +
                                   "print(*struct.unpack(\"HHHH\", fcntl.ioctl(0, termios.TIOCGWINSZ, bytes(8))))' > size; " +
                                   wrapper + " sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' '" + MORVALE_BINARY_DIR "/morvale' --terminal " +
                                   options + " > out 2> err; echo $? > status; stty -g > after; exec sleep 120";
        command.push_back("sh");
        command.push_back("-c");
        command.push_back(script);
        terminal = fork();
        if (terminal == 0) {
            quiet_child();
            const int log = open((scratch + "/log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(log, 2);
            unsetenv("COLORTERM");
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
            exec_program(command);
        }
        ASSERT_TRUE(eventually([&] { return !file("size").empty(); }, 20)) << "the terminal did not start";
    }

    // The window-size ioctl: rows, columns, width and height in pixels.
    std::vector<int> size() const
    {
        int rows = 0, columns = 0, width = 0, height = 0;
        std::sscanf(file("size").c_str(), "%d %d %d %d", &rows, &columns, &width, &height);
        return {rows, columns, width, height};
    }

    screenshot shoot() const
    {
        const std::string path = scratch + "/screen.rgb";
        shell_output("import -window root -depth 8 'rgb:" + path + "' 2>/dev/null");
        const std::string bytes = read_whole_file(path);
        screenshot shot;
        shot.rgb.assign(bytes.begin(), bytes.end());
        return shot;
    }

    // The screen once two screenshots in a row are the same: no frame half drawn, no repaint
    // under way (at --fps 1 a frame stays for a second). The last one if it never settled.
    screenshot shoot_settled() const
    {
        screenshot last = shoot(), shot;
        eventually([&] {
            shot = shoot();
            const bool same = shot.rgb.size() == 3u * screen_width * screen_height && shot.rgb == last.rgb;
            last = shot;
            return same;
        }, 20);
        return shot;
    }

    // A settled screen once something colourful shows: the terminal may be slow to start on a
    // busy machine.
    screenshot shoot_the_picture() const
    {
        eventually([&] {
            const screenshot shot = shoot();
            for (int y = 0; y < screen_height && shot.rgb.size() == 3u * screen_width * screen_height; y += 4)
                for (int x = 0; x < screen_width; x += 4)
                    if (shot.colourful(x, y))
                        return true;
            return false;
        }, 20);
        return shoot_settled();
    }

    // The key ends it: the sign-off, status 0, the terminal's settings as they were and the
    // screen given back, with nothing of the picture left on it.
    void end_with_a_key()
    {
        shell_output("xdotool mousemove 40 40 key a");
        ASSERT_TRUE(eventually([&] { return !file("after").empty(); }, 20)) << "the key did not end it";
        EXPECT_EQ(file("status"), "0\n");
        EXPECT_EQ(file("out"), sign_off);
        EXPECT_EQ(file("err"), "");
        EXPECT_EQ(file("after"), file("before"));
        // The terminal may still be reading what gave it back: a settled screen, until it is clear.
        int left = -1;
        eventually([&] {
            const screenshot shot = shoot_settled();
            if (shot.rgb.size() != 3u * screen_width * screen_height)
                return false;
            left = 0;
            for (int y = 0; y < screen_height; ++y)
                for (int x = 0; x < screen_width; ++x)
                    left += shot.colourful(x, y);
            return left == 0;
        }, 20);
        EXPECT_EQ(left, 0) << "pixels of the picture left on the screen";
    }

    // The picture as an image: its pixels (nearly all) exactly the palette's, at 4:3.
    void expect_the_frame_as_an_image()
    {
        int count = 0, of_palette = 0;
        const box picture = colourful_box(shoot_the_picture(), &count, &of_palette);
        ASSERT_GT(count, 0) << "nothing drawn";
        EXPECT_GT(of_palette, count * 95 / 100) << "not the frame's own pixels";
        const double shape = static_cast<double>(picture.width()) / picture.height();
        std::printf("the picture: %d x %d pixels at (%d, %d), %.4f\n", picture.width(), picture.height(), picture.left,
                    picture.top, shape);
        EXPECT_NEAR(shape, 4.0 / 3, 4.0 / 3 * 0.02);
    }

    // The picture in half-block cells in 24-bit colour, at 4:3 where `shape` says so, and the
    // key ends it.
    void expect_cells_in_24bit_colour(bool shape_4_to_3 = true)
    {
        int count = 0, of_palette = 0;
        const screenshot shot = shoot_the_picture();
        ASSERT_EQ(shot.rgb.size(), 3u * screen_width * screen_height);
        const box picture = colourful_box(shot, &count, &of_palette);
        ASSERT_GT(count, 0) << "nothing drawn";
        const double shape = static_cast<double>(picture.width()) / picture.height();
        std::printf("the picture: %d x %d pixels at (%d, %d), %.4f\n", picture.width(), picture.height(), picture.left,
                    picture.top, shape);
        if (shape_4_to_3) {
            EXPECT_NEAR(shape, 4.0 / 3, 4.0 / 3 * 0.02);
        }
        // Its colours the cells' means, not the 256 colours' (whose 6 x 6 x 6 cube has the levels
        // 0, 95, 135, 175, 215 and 255; its greys are not colourful).
        int off_the_cube = 0;
        for (int y = picture.top; y <= picture.bottom; ++y)
            for (int x = picture.left; x <= picture.right; ++x) {
                if (!shot.colourful(x, y))
                    continue;
                const unsigned char *p = shot.at(x, y);
                for (int c = 0; c < 3; ++c)
                    if (p[c] != 0 && (p[c] < 95 || (p[c] - 95) % 40 != 0)) {
                        ++off_the_cube;
                        break;
                    }
            }
        EXPECT_GT(off_the_cube, count * 9 / 10) << "not 24-bit colour";
        end_with_a_key();
    }
};

// Where the screen holds colours, and what part of those is exactly of the palette.
box colourful_box(const screenshot &shot, int *count, int *of_palette)
{
    const std::vector<unsigned char> rgb = palette_8bit();
    box found;
    *count = *of_palette = 0;
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            if (!shot.colourful(x, y))
                continue;
            found.left = std::min(found.left, x);
            found.right = std::max(found.right, x);
            found.top = std::min(found.top, y);
            found.bottom = std::max(found.bottom, y);
            ++*count;
            const unsigned char *p = shot.at(x, y);
            for (int i = 0; i < 256; ++i)
                if (p[0] == rgb[3 * i] && p[1] == rgb[3 * i + 1] && p[2] == rgb[3 * i + 2]) {
                    ++*of_palette;
                    break;
                }
        }
    return found;
}

// The sixel picture the program draws for this ioctl: the largest 4:3 above the last row, in
// the middle of that to the cell (left and top in pixels from the terminal's first cell).
void sixel_picture(const std::vector<int> &size, int *width, int *height, int *left = nullptr, int *top = nullptr)
{
    const int cell_width = size[2] / size[1], cell_height = size[3] / size[0];
    const int across = size[1] * cell_width, down = (size[0] - 1) * cell_height;
    sixel_size(across, down, 0, 0, width, height);
    if (left)
        *left = (across - *width) / (2 * cell_width) * cell_width;
    if (top)
        *top = (down - *height) / (2 * cell_height) * cell_height;
}

// The number of a frame among the first `count` that the screen shows at (left, top), every
// pixel scaled to width x height and its colour as the terminal rounds sixel percentages;
// -1 for none. With `search`, the place is looked for within that many pixels right and down.
int sixel_frame_shown(const screenshot &shot, int left, int top, int width, int height, bool xterm_rounding, int count,
                      int search, int *found_left, int *found_top)
{
    static const std::vector<std::vector<unsigned char>> frames = rendered_frames(30);
    const std::vector<unsigned char> rgb = palette_8bit();
    unsigned char shown[256 * 3];
    for (int i = 0; i < 256 * 3; ++i)
        shown[i] = static_cast<unsigned char>(sixel_shown(sixel_percent(rgb[static_cast<size_t>(i)], xterm_rounding), xterm_rounding));
    for (int f = 0; f < count && f < 30; ++f)
        for (int dy = 0; dy <= search; ++dy)
            for (int dx = 0; dx <= search; ++dx) {
                bool same = true;
                for (int y = 0; y < height && same; ++y)
                    for (int x = 0; x < width && same; ++x) {
                        const unsigned char *want =
                            shown + 3 * frames[static_cast<size_t>(f)][static_cast<size_t>(y * 200 / height * 320 + x * 320 / width)];
                        const unsigned char *got = shot.at(left + dx + x, top + dy + y);
                        same = got[0] == want[0] && got[1] == want[1] && got[2] == want[2];
                    }
                if (same) {
                    *found_left = left + dx;
                    *found_top = top + dy;
                    return f;
                }
            }
    return -1;
}

TEST_F(RealTerminal, XtermShowsTheCellsIn24BitColourAt4To3)
{
    start({"xterm", "-geometry", "100x40", "-e"});
    expect_cells_in_24bit_colour();
}

TEST_F(RealTerminal, XtermAsAVt340ShowsEveryPixelAsSixel)
{
    start({"xterm", "-ti", "vt340", "-xrm", "XTerm*numColorRegisters: 256", "-geometry", "100x40", "-e"});
    int width = 0, height = 0, middle_left = 0, middle_top = 0;
    sixel_picture(size(), &width, &height, &middle_left, &middle_top);
    int frame = -1, left = 0, top = 0;
    eventually([&] {  // a screenshot may catch a frame half drawn
        frame = sixel_frame_shown(shoot(), 3 + middle_left, 3 + middle_top, width, height, true, 30, 0, &left, &top);  // xterm's border
        return frame >= 0;
    }, 20);
    EXPECT_GE(frame, 0) << "no frame of the first 30 at (" << 3 + middle_left << ", " << 3 + middle_top << "), " << width
                        << " x " << height << ", every pixel";
    end_with_a_key();
}

TEST_F(RealTerminal, MltermShowsSixelImagesInPlace)
{
    start({"mlterm", "-g", "100x40", "-e"});
    int width = 0, height = 0, middle_left = 0, middle_top = 0;
    sixel_picture(size(), &width, &height, &middle_left, &middle_top);
    int frame = -1, left = 0, top = 0;
    // Its scroll bar on the left, and a margin: the place is looked for.
    eventually([&] {
        frame = sixel_frame_shown(shoot(), middle_left, middle_top, width, height, false, 30, 24, &left, &top);
        return frame >= 0;
    }, 20);
    EXPECT_GE(frame, 0) << "no frame of the first 30 near the middle, " << width << " x " << height << ", every pixel";
    EXPECT_LE(top, middle_top + 8);
    end_with_a_key();
}

// kitty, on Mesa's software renderer: the frame as an image, at 4:3 (its pixels exactly the
// palette's), and nothing wrong in what it was sent, which it would log.
// Each kitty at its default size: not the size the last one closed at, which kitty otherwise
// keeps in ~/.cache/kitty for the next.
TEST_F(RealTerminal, KittyShowsTheFrameAsAnImageAndLogsNothing)
{
    start({"kitty", "--config", "NONE", "-o", "remember_window_size=no"});
    expect_the_frame_as_an_image();
    if (HasFatalFailure())
        return;
    end_with_a_key();
    EXPECT_EQ(file("log"), "") << "kitty's log";
}

// The shared-memory objects of the run whose process number is in `pid`, left in /dev/shm.
std::vector<std::string> objects_of(const std::string &pid)
{
    std::vector<std::string> found;
    const std::string mine = "morvale-" + std::to_string(std::atoi(pid.c_str())) + "-";
    for (const auto &entry : std::filesystem::directory_iterator("/dev/shm"))
        if (entry.path().filename().string().rfind(mine, 0) == 0)
            found.push_back(entry.path().filename().string());
    return found;
}

// kitty on this machine reads each frame from shared memory; with a /dev/shm of the program's
// own (a private mount, as over ssh) it gets each distinct frame once and then places it
// again. Each way the frame's own pixels at 4:3, and nothing left in /dev/shm: after the key,
// and after SIGTERM while kitty, stopped, has not taken the last frame.
TEST_F(RealTerminal, KittyGetsTheFramesEitherWayAndNothingIsLeftInSharedMemory)
{
    const std::string own_memory = "unshare -m sh -c 'mount -t tmpfs none /dev/shm && exec \"$0\" \"$@\"'";
    struct {
        const char *name;
        std::string wrapper, options;
        bool by_sigterm;
    } cases[] = {
        {"shared memory, ended by a key", "", "--fps 1", false},
        {"shared memory, ended by SIGTERM with a frame not taken", "", "--fps 1", true},
        {"held, over a connection without shared memory", own_memory, "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *name : {"size", "pid", "status", "after", "out", "err"})
            std::filesystem::remove(scratch + "/" + name);
        start({"kitty", "--config", "NONE", "-o", "remember_window_size=no"}, c.options, c.wrapper);
        expect_the_frame_as_an_image();
        if (HasFatalFailure())
            return;
        const std::string pid = file("pid");
        if (c.by_sigterm) {
            kill(terminal, SIGSTOP);
            EXPECT_TRUE(eventually([&] { return !objects_of(pid).empty(); }, 5)) << "no frame waits for kitty";
            kill(std::atoi(pid.c_str()), SIGTERM);
            EXPECT_TRUE(eventually([&] { return !file("status").empty(); }, 10)) << "SIGTERM did not end it";
            EXPECT_EQ(objects_of(pid), std::vector<std::string>());
            kill(terminal, SIGCONT);
            EXPECT_TRUE(eventually([&] { return !file("after").empty(); }, 10));
            EXPECT_EQ(file("status"), "143\n");
            EXPECT_EQ(file("after"), file("before"));
        } else {
            end_with_a_key();
            EXPECT_EQ(file("log"), "") << "kitty's log";
            EXPECT_EQ(objects_of(pid), std::vector<std::string>());
        }
        stop_child(terminal, SIGKILL);
    }
}

// The terminals built on VTE, started as their menu entries start them (gnome-terminal through
// its server, on a session bus that ends with the X server), each with a configuration folder
// of the test's own: the picture in 24-bit cells (VTE sets COLORTERM). Not yet at 4:3: VTE
// gives no pixels in the window-size ioctl and does not answer CSI 16 t (only CSI 14 t, the
// text area's pixels), so the cells are taken as twice as tall as wide.
struct vte_terminal {
    const char *name;
    std::vector<std::string> command;  // up to the command it runs
    const char *config_file;           // within the configuration folder, or null
    const char *config;
};

void PrintTo(const vte_terminal &terminal, std::ostream *out)
{
    *out << terminal.name;
}

class VteTerminal : public RealTerminal, public ::testing::WithParamInterface<vte_terminal> {};

TEST_P(VteTerminal, ShowsTheCellsIn24BitColour)
{
    const std::string config = scratch + "/config";
    if (GetParam().config_file) {
        const std::filesystem::path path = config + "/" + GetParam().config_file;
        std::filesystem::create_directories(path.parent_path());
        std::FILE *out = std::fopen(path.c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fputs(GetParam().config, out);
        std::fclose(out);
    }
    std::vector<std::string> command = {"env", "XDG_CONFIG_HOME=" + config};
    command.insert(command.end(), GetParam().command.begin(), GetParam().command.end());
    // VTE sets IUTF8 on the terminal a moment after it starts the command: the settings are
    // taken once that is done.
    command.insert(command.end(), {"sh", "-c", "sleep 1; exec \"$0\" \"$@\""});
    start(command);
    expect_cells_in_24bit_colour(false);
}

INSTANTIATE_TEST_SUITE_P(
    Debian, VteTerminal,
    ::testing::Values(
        vte_terminal{"GnomeTerminal",
                     {"dbus-launch", "--exit-with-x11", "gnome-terminal", "--wait", "--geometry", "100x40", "--"},
                     nullptr, nullptr},
        vte_terminal{"Xfce4Terminal", {"xfce4-terminal", "--disable-server", "--geometry", "100x40", "-x"}, nullptr, nullptr},
        vte_terminal{"Lxterminal", {"lxterminal", "--geometry=100x40", "-e"}, nullptr, nullptr},
        // Without its red title bar, which would count as the picture left behind.
        vte_terminal{"Terminator", {"terminator", "--geometry=900x720", "-x"}, "terminator/config",
                     "[profiles]\n  [[default]]\n    show_titlebar = False\n"}),
    [](const ::testing::TestParamInfo<vte_terminal> &info) { return std::string(info.param.name); });

// Konsole, known by its secondary device attributes, gets the frame as a kitty graphics image in
// PNG, which it takes in fewer bytes than sixel: at 4:3, its pixels the palette's.
TEST_F(RealTerminal, KonsoleShowsTheFrameAsAnImage)
{
    start({"env", "XDG_CONFIG_HOME=" + scratch + "/config", "konsole", "-e"});
    expect_the_frame_as_an_image();
    if (HasFatalFailure())
        return;
    end_with_a_key();
}

}  // namespace
