// The program on a real terminal: morvale --terminal in a tmux pane of its own, looked at with
// capture-pane, driven with send-keys, signals and resizes, and the terminal's settings compared
// before and after with stty.

#include "platform/terminal/half_blocks.h"
#include "eventually.h"
#include "run_program.h"
#include "terminal_frames.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Each test starts the program in a private tmux server through a small shell script that leaves
// its findings (process id, exit status, stty settings before and after) as files in a scratch
// directory. The tests wait for the picture to appear in the pane, act on the program with keys,
// signals or a resize, then wait for the status file and check what was given back. To judge the
// picture itself, a pane capture is parsed into two colours per cell and compared with freshly
// rendered frames. Waiting is done by polling, so the order matters: picture first, then input,
// then the status, then the other files.
const std::string sign_off = "MORVALE.  An elastic face, warped in x87 extended precision.";

// Runs a program without a shell; returns its standard output, and its status in *status.
std::string output_of(const std::vector<std::string> &arguments, int *status = nullptr, bool quiet = false)
{
    int ends[2];
    if (pipe(ends) != 0)
        return "";
    const pid_t child = fork();
    if (child == 0) {
        dup2(ends[1], 1);
        if (quiet)
            dup2(open("/dev/null", O_WRONLY), 2);
        close(ends[0]);
        close(ends[1]);
        exec_program(arguments);
    }
    // The parent's copy of the write end must go before the loop: while it is open, read never
    // reports the end of the output.
    close(ends[1]);
    std::string out;
    char buffer[65536];
    ssize_t got;
    // A read interrupted by a signal is tried again; 0, the end of the output, or another error
    // ends the loop.
    while ((got = read(ends[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0)
            out.append(buffer, static_cast<size_t>(got));
    close(ends[0]);
    int wait_status = 0;
    // Waiting comes after reading, because a child with more output than the pipe holds would
    // block in write and never exit.
    waitpid(child, &wait_status, 0);
    // A child ended by a signal has no exit status and gives -1.
    if (status)
        *status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return out;
}

// A file that does not exist reads as "", which the callers use to tell that the script has not
// written it yet.
std::string read_file(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Parsed colours are packed as 0xRRGGBB, at most 0xFFFFFF for components up to 255, so this value
// cannot be mistaken for one of them.
const unsigned blank = 0xFFFFFFFEu;  // a cell in the terminal's own colours

// The cells of a `capture-pane -p -e` dump: each cell's upper and lower colour.
std::vector<std::pair<unsigned, unsigned>> pane_cells(const std::string &capture, int columns, int rows)
{
    // Cells that the capture does not reach, such as the rest of a shortened line, keep this
    // value.
    std::vector<std::pair<unsigned, unsigned>> cells(static_cast<size_t>(columns * rows), {blank, blank});
    // The colours stand outside the loop because an escape sequence holds until the next one
    // changes it, over line ends too.
    unsigned fg = blank, bg = blank;
    int row = 0, column = 0;
    for (size_t i = 0; i < capture.size() && row < rows;) {
        const unsigned char c = static_cast<unsigned char>(capture[i]);
        if (c == '\n') {
            ++row;
            column = 0;
            ++i;
            continue;
        }
        if (c == 0x1b && i + 1 < capture.size() && capture[i + 1] == '[') {
            // The sequences are taken to be colour and attribute settings, which end in 'm'; the
            // numbers between "[" and "m" are split at the semicolons.
            const size_t end = capture.find('m', i);
            std::vector<int> p;
            std::stringstream parameters(capture.substr(i + 2, end - i - 2));
            for (std::string number; std::getline(parameters, number, ';');)
                p.push_back(number.empty() ? 0 : std::atoi(number.c_str()));
            // "ESC[m" without a number means the same as "ESC[0m", a full reset.
            if (p.empty())
                p.push_back(0);
            // One sequence can hold several settings. For example 0;38;2;10;20;30 first resets
            // both colours, then makes the foreground 10 << 16 | 20 << 8 | 30 = 0x0A141E. Numbers
            // not handled here, such as bold, are passed over.
            for (size_t k = 0; k < p.size(); ++k) {
                if (p[k] == 0)
                    fg = bg = blank;
                else if (p[k] == 39)
                    fg = blank;
                else if (p[k] == 49)
                    bg = blank;
                else if ((p[k] == 38 || p[k] == 48) && k + 4 < p.size() && p[k + 1] == 2) {
                    (p[k] == 38 ? fg : bg) = static_cast<unsigned>(p[k + 2] << 16 | p[k + 3] << 8 | p[k + 4]);
                    // Skips the 2 and the three components, so that a component of 0, 39 or 49 is
                    // not read as a setting of its own.
                    k += 4;
                }
            }
            i = end + 1;
            continue;
        }
        // A space, or a character other than the three blocks below, counts as background in both
        // halves.
        std::pair<unsigned, unsigned> cell = {bg, bg};
        size_t size = 1;
        // The UTF-8 bytes of the upper half block; the lower half block and the full block follow.
        // Each is three bytes long but fills one column.
        if (capture.compare(i, 3, "\xe2\x96\x80") == 0)
            cell = {fg, bg}, size = 3;
        else if (capture.compare(i, 3, "\xe2\x96\x84") == 0)
            cell = {bg, fg}, size = 3;
        else if (capture.compare(i, 3, "\xe2\x96\x88") == 0)
            cell = {fg, fg}, size = 3;
        else if (c >= 0x80)
            while (i + size < capture.size() && (static_cast<unsigned char>(capture[i + size]) & 0xC0) == 0x80)
                ++size;
        // Characters past the last column are counted but not stored; without the check they would
        // land in the next row's cells.
        if (column < columns)
            cells[static_cast<size_t>(row * columns + column)] = cell;
        ++column;
        i += size;
    }
    return cells;
}

// How many cells of the pane do not show the frame: in the centred area a half cell farther
// from the frame's exact mean than the picture allows, around it a cell that is not black.
int cells_unlike(const std::vector<std::pair<unsigned, unsigned>> &shown, const std::vector<unsigned char> &frame,
                 int columns, int rows)
{
    // The size has to be set first: picture_place is given no size, only the places for its
    // answer.
    picture_fit(columns, rows);
    int left, top, width, height;
    picture_place(&left, &top, &width, &height);
    // Each cell shows two picture rows, one per half, hence twice the height.
    const std::vector<double> exact = exact_half_cells(frame, width, 2 * height);
    // The larger of the two tolerances applies, since a capture does not tell which of them a half
    // cell was drawn under; 0.01 is added as slack.
    const double bound = std::max(picture_close_enough, picture_still_enough) + 0.01;
    int count = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            const std::pair<unsigned, unsigned> &cell = shown[static_cast<size_t>(y * columns + x)];
            if (x < left || x >= left + width || y < top || y >= top + height) {
                // Black, as on a VGA monitor; tmux leaves out a line's blank cells at its end.
                count += cell != std::pair<unsigned, unsigned>(0, 0) && cell != std::pair<unsigned, unsigned>(blank, blank);
                continue;
            }
            // Inside the picture a cell left in the terminal's own colours is wrong at once, and
            // the loop is skipped because blank has no components to compare.
            bool unlike = cell.first == blank || cell.second == blank;
            for (int half = 0; half < 2 && !unlike; ++half) {
                double rgb[3];
                components(half == 0 ? cell.first : cell.second, rgb);
                // Three values per half cell, row by row. With a width of 100, the lower half of
                // the cell 3 rows down and 5 columns in starts at ((2 * 3 + 1) * 100 + 5) * 3 =
                // 2115.
                const size_t at = static_cast<size_t>(((2 * (y - top) + half) * width + (x - left)) * 3);
                unlike = delta_e76(rgb, &exact[at]) > bound;
            }
            count += unlike;
        }
    return count;
}

// Gives each test a scratch directory and a tmux server of its own. A test may call start()
// several times; each call replaces the last session but keeps the server.
class TerminalInTmux : public ::testing::Test {
protected:
    std::filesystem::path scratch;
    std::string socket;

    void SetUp() override
    {
        // mkdtemp replaces the X's in this array with a unique ending, so it has to be writable;
        // the socket name takes over that ending.
        char name[] = "/tmp/morvale-tmux-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        scratch = name;
        socket = "morvale-test-" + scratch.filename().string();
        // The server stays when a run's session is killed: a new session started while the
        // server is still on its way out can find it gone ("server exited unexpectedly").
        std::ofstream(scratch / "tmux.conf") << "set -g status off\nset -g exit-empty off\n";
    }

    void TearDown() override
    {
        // The program is killed only while there is no status file: once it has ended, its process
        // id may belong to another process.
        const std::string pid = read_file(scratch / "pid");
        if (!pid.empty() && !std::filesystem::exists(scratch / "status"))
            kill(std::atoi(pid.c_str()), SIGKILL);
        tmux({"kill-server"}, nullptr, true);
        std::filesystem::remove_all(scratch);
    }

    std::string tmux(std::vector<std::string> arguments, int *status = nullptr, bool quiet = false)
    {
        // The options go before the command, as tmux expects. The configuration is passed every
        // time because it is read when the server starts, whichever call that is.
        arguments.insert(arguments.begin(), {"tmux", "-L", socket, "-f", (scratch / "tmux.conf").string()});
        return output_of(arguments, status, quiet);
    }

    // Runs morvale --terminal in a fresh 100 x 40 pane, between two looks at the settings.
    void start(const std::string &options, const std::string &redirect = "", const std::string &afterwards = "")
    {
        // A status file from the last run would make finished() return at once with the old
        // result.
        for (const char *old : {"pid", "status", "before", "after"})
            std::filesystem::remove(scratch / old);
        // The inner shell writes its own process id and then becomes the program through exec, so
        // the id in pid is the program's. The status is written under another name and renamed
        // last: when status appears, it is complete, after is written and the extra commands have
        // run. No core files are left by signals such as SIGQUIT.
        std::ofstream(scratch / "run.sh") << "cd '" << scratch.string() << "'\n"
                                          << "ulimit -c 0\n"
                                          << "stty -g > before\n"
                                          << "sh -c 'echo $$ > pid; exec \"$@\"' morvale '" MORVALE_BINARY_DIR
                                             "/morvale' --terminal "
                                          << options << " " << redirect << "\n"
                                          << "echo $? > status.part\n"
                                          << "stty -g > after\n"
                                          << afterwards << "\n"
                                          << "mv status.part status\n"
                                          << "exec sleep 3600\n";  // the pane stays to be looked at
        tmux({"kill-session", "-t", "run"}, nullptr, true);  // the last run's, if any
        int status = -1;
        tmux({"new-session", "-d", "-s", "run", "-x", "100", "-y", "40", "-e", "COLORTERM=truecolor",
              "sh " + (scratch / "run.sh").string()},
             &status);
        ASSERT_EQ(status, 0) << "tmux did not start";
    }

    // -e keeps the colours as escape sequences and -N the spaces at the ends of lines, which
    // pane_cells needs as cells.
    std::string capture() { return tmux({"capture-pane", "-p", "-e", "-N", "-t", "run"}); }
    // tmux fills in the format and ends its answer with a newline, which the comparisons include.
    std::string pane(const char *format) { return tmux({"display-message", "-p", "-t", "run", format}); }
    // A 24-bit background colour in the pane is the sign that the program has taken the terminal
    // over and is drawing.
    bool picture_shows() { return capture().find("\x1b[48;2;") != std::string::npos; }
    // To be called once the picture shows. Before pid is written this gives 0, and kill would then
    // signal the test's own process group.
    pid_t program() { return std::atoi(read_file(scratch / "pid").c_str()); }

    // The program's exit status as the shell saw it, once it has ended.
    int finished()
    {
        // On a timeout the failure is recorded here, but the value returned is 0, as atoi makes of
        // an empty text.
        EXPECT_TRUE(eventually([&] { return std::filesystem::exists(scratch / "status"); })) << "it did not end";
        return std::atoi(read_file(scratch / "status").c_str());
    }

    void expect_terminal_given_back()
    {
        // Valid only after finished(), when after is complete. An empty before is a failure of its
        // own, or two empty files would pass as equal settings.
        const std::string before = read_file(scratch / "before");
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(read_file(scratch / "after"), before) << "the settings were not given back";
        EXPECT_EQ(pane("#{alternate_on}"), "0\n") << "still on the alternate screen";
        EXPECT_EQ(pane("#{cursor_flag}"), "1\n") << "the cursor is still hidden";
    }
};

TEST_F(TerminalInTmux, ShowsTheFirstFramesAndEndsOnAKey)
{
    // At one frame a second a frame stays long enough for a capture to catch it whole; a capture
    // taken in the middle of drawing is simply followed by another.
    start("--fps 1");
    const std::vector<std::vector<unsigned char>> frames = rendered_frames(4);
    int best = 1 << 30;
    ASSERT_TRUE(eventually([&] {
        const std::vector<std::pair<unsigned, unsigned>> shown = pane_cells(capture(), 100, 40);
        for (const std::vector<unsigned char> &frame : frames)
            best = std::min(best, cells_unlike(shown, frame, 100, 40));
        return best == 0;
    })) << best << " of 4000 cells differ from the nearest of frames 0..3";
    EXPECT_EQ(pane("#{alternate_on} #{cursor_flag}"), "1 0\n") << "alternate screen, cursor hidden";

    tmux({"send-keys", "-t", "run", "a"});
    EXPECT_EQ(finished(), 0);
    expect_terminal_given_back();
    // Position 0 means that nothing, not even an escape sequence, stands before the sign-off in
    // the pane.
    EXPECT_EQ(capture().find(sign_off), 0u) << "the sign-off at the prompt, where the program started";
}

TEST_F(TerminalInTmux, AnyKeyEndsItIncludingCtrlCAndEsc)
{
    // If the terminal still turned Ctrl-C into SIGINT, a program ended by it would give 130
    // instead of 0. F1 and the arrow arrive as several bytes that begin with the Escape byte,
    // while Escape is that byte alone.
    for (const char *key : {"C-c", "Escape", "F1", "Up"}) {
        SCOPED_TRACE(key);
        start("--fps 30");
        ASSERT_TRUE(eventually([&] { return picture_shows(); }));
        tmux({"send-keys", "-t", "run", key});
        EXPECT_EQ(finished(), 0) << "Ctrl-C is a keystroke, not a signal";
        expect_terminal_given_back();
        EXPECT_NE(capture().find(sign_off), std::string::npos);
    }
}

TEST_F(TerminalInTmux, APasteEndsItAndTheRestStaysForTheShell)
{
    // The extra commands run after the settings were recorded, so their changes do not disturb the
    // comparison. Without -icanon the read would wait for a newline; time 10 lets it give up after
    // one second if nothing is left.
    start("--fps 30", "", "stty -icanon min 0 time 10; dd bs=64 count=1 2>/dev/null > rest; stty \"$(cat before)\"");
    ASSERT_TRUE(eventually([&] { return picture_shows(); }));
    tmux({"send-keys", "-t", "run", "-l", "xyz"});
    EXPECT_EQ(finished(), 0);
    expect_terminal_given_back();
    // The program may take only the x that ended it; reading further or flushing the input would
    // lose the rest.
    EXPECT_EQ(read_file(scratch / "rest"), "yz");
}

TEST_F(TerminalInTmux, SignalsGiveTheTerminalBackAndEndItAsTheSignalWould)
{
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGSEGV}) {
        SCOPED_TRACE(strsignal(signal_number));
        start("--fps 30");
        ASSERT_TRUE(eventually([&] { return picture_shows(); }));
        ASSERT_EQ(kill(program(), signal_number), 0);
        // A shell reports a child killed by a signal this way: SIGTERM, 15, gives 143. An ordinary
        // exit after the signal handling would show as a different status.
        EXPECT_EQ(finished(), 128 + signal_number);
        expect_terminal_given_back();
        EXPECT_EQ(capture().find(sign_off), std::string::npos);
    }
}

TEST_F(TerminalInTmux, StopGivesTheTerminalBackAndContinueTakesItAgain)
{
    start("--fps 30");
    ASSERT_TRUE(eventually([&] { return picture_shows(); }));
    // Drops the newline after the device's name.
    const std::string tty = pane("#{pane_tty}").substr(0, pane("#{pane_tty}").size() - 1);
    // The settings while the program runs, to be found again after it continues.
    const std::string raw = output_of({"stty", "-g", "-F", tty});

    ASSERT_EQ(kill(program(), SIGTSTP), 0);
    EXPECT_TRUE(eventually([&] { return pane("#{alternate_on} #{cursor_flag}") == "0 1\n"; }));
    EXPECT_EQ(output_of({"stty", "-g", "-F", tty}), read_file(scratch / "before"));

    ASSERT_EQ(kill(program(), SIGCONT), 0);
    // The screen state alone is not enough: the picture has to be drawn again as well.
    EXPECT_TRUE(eventually([&] { return pane("#{alternate_on} #{cursor_flag}") == "1 0\n" && picture_shows(); }));
    EXPECT_EQ(output_of({"stty", "-g", "-F", tty}), raw);

    tmux({"send-keys", "-t", "run", "q"});
    EXPECT_EQ(finished(), 0);
    expect_terminal_given_back();
}

TEST_F(TerminalInTmux, AResizeFitsThePictureToTheNewSize)
{
    start("--fps 5");
    ASSERT_TRUE(eventually([&] { return picture_shows(); }));
    tmux({"resize-window", "-t", "run", "-x", "60", "-y", "20"});
    ASSERT_EQ(pane("#{pane_width} #{pane_height}"), "60 20\n");
    // At 5 frames a second 90 frames cover 18 seconds of the run, which leaves time for the start,
    // the resize and this rendering while the program keeps going.
    const std::vector<std::vector<unsigned char>> frames = rendered_frames(90);
    int best = 1 << 30;
    EXPECT_TRUE(eventually([&] {
        const std::vector<std::pair<unsigned, unsigned>> shown = pane_cells(capture(), 60, 20);
        for (const std::vector<unsigned char> &frame : frames)
            best = std::min(best, cells_unlike(shown, frame, 60, 20));
        return best == 0;
    })) << best << " of 1200 cells differ from the nearest frame at 60 x 20";
    // cells_unlike also accepts blank cells around the picture; here the corner must have been
    // painted black.
    EXPECT_EQ(pane_cells(capture(), 60, 20)[0], std::make_pair(0u, 0u)) << "the bar left of the picture is black";
    tmux({"send-keys", "-t", "run", "a"});
    EXPECT_EQ(finished(), 0);
    expect_terminal_given_back();
}

TEST_F(TerminalInTmux, WithOutputInAFileTheFileGetsExactlyTheSignOff)
{
    start("--fps 30", "> out.txt");
    // Only standard output is redirected, so the picture still has to appear in the pane.
    ASSERT_TRUE(eventually([&] { return picture_shows(); }));
    tmux({"send-keys", "-t", "run", "a"});
    EXPECT_EQ(finished(), 0);
    expect_terminal_given_back();
    // The exact comparison also shows that no escape sequence or picture data went into the file.
    EXPECT_EQ(read_file(scratch / "out.txt"), "MORVALE.  An elastic face, warped in x87 extended precision.\r\n");
    EXPECT_EQ(capture().find(sign_off), std::string::npos);
}

}  // namespace
