// morvale --terminal on a pseudo-terminal that the test plays itself, answering the start-up
// query the way different terminals do: kitty graphics, none, too late, with a key typed first.

#include "pty_terminal.h"

#include <gtest/gtest.h>

#include "eventually.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <vector>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string query = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
const std::string second_query = "\x1b[38;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m\x1b[c";
const std::string leave = "\x1b[0m\x1b[?25h\x1b[?1049l";
const std::string black_screen = "\x1b[0;48;5;16m\x1b[2J\x1b[0m";  // cleared to black, before an image

// With `terminal`, the option that chooses the host (and the picture, as --terminal=sixel).
terminal_run start(bool truecolour, unsigned short xpixel = 0, unsigned short ypixel = 0,
                   const char *terminal = "--terminal")
{
    return start_on_pty(80, 24, xpixel, ypixel, [&] {
        setenv("TERM", "xterm-256color", 1);
        if (truecolour)
            setenv("COLORTERM", "truecolor", 1);
        else
            unsetenv("COLORTERM");
        if (!freopen("/dev/null", "w", stdout))  // the sign-off; the pictures go to /dev/tty
            _exit(126);
        execl(MORVALE_BINARY_DIR "/morvale", "morvale", terminal, "--fps", "30", static_cast<char *>(nullptr));
    });
}

// Whether the program's next write to the terminal would go through: the pseudo-terminal's
// queue, which the test leaves unread, has room.
bool terminal_has_room(const terminal_run &run)
{
    const int slave = open(ptsname(run.master), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave < 0)
        return true;
    pollfd ready = {slave, POLLOUT, 0};
    const bool room = poll(&ready, 1, 0) > 0 && (ready.revents & POLLOUT);
    close(slave);
    return room;
}

// Everything the program has written that the terminal holds, without waiting for more.
void read_what_is_there(terminal_run &run)
{
    const int flags = fcntl(run.master, F_GETFL);
    fcntl(run.master, F_SETFL, flags | O_NONBLOCK);
    char buffer[65536];
    ssize_t got;
    while ((got = read(run.master, buffer, sizeof buffer)) > 0)
        run.shown.append(buffer, static_cast<size_t>(got));
    fcntl(run.master, F_SETFL, flags);
}

// The bytes the program has read so far, as its /proc/PID/io counts them: once it draws, all of
// them from the terminal.
long bytes_read(const terminal_run &run)
{
    std::ifstream io("/proc/" + std::to_string(run.pid) + "/io");
    std::string name;
    long count = -1;
    while (io >> name >> count)
        if (name == "rchar:")
            return count;
    return -1;
}

// Waits for the program to end while still reading the terminal; its exit status, or -1.
int finish(terminal_run &run)
{
    const int status = finish_status(run);
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool shown_after_query(const terminal_run &run, const std::string &what)
{
    const size_t asked = run.shown.find(query);
    return asked != std::string::npos && run.shown.find(what, asked) != std::string::npos;
}

TEST(TerminalQuery, AKittyTerminalGetsEachFrameAsAnImage)
{
    // Cells of 10 x 22 pixels: the 4:3 image is 70 x 24 cells, not the 64 that half blocks take.
    terminal_run run = start(true, 800, 528);
    ASSERT_TRUE(watch(run, [&] { return run.shown.find(query) != std::string::npos; }));
    type(run, "\x1b_Gi=31;OK\x1b\\\x1b[?62;22c");
    EXPECT_TRUE(watch(run, [&] { return shown_after_query(run, ",p=1,c=70,r=24,C=1,q=2\x1b\\"); }));
    EXPECT_TRUE(watch(run, [&] { return shown_after_query(run, "\x1b_Ga=t,f=24,o=z,s=320,v=200,i=100,q=2,"); }));
    EXPECT_TRUE(watch(run, [&] { return shown_after_query(run, "\x1b_Gm=0;"); })) << "a whole frame";
    type(run, "a");
    EXPECT_EQ(finish(run), 0);
    EXPECT_EQ(run.shown.find("\xe2\x96\x80"), std::string::npos) << "no half blocks";
    std::string removing;  // every image the terminal may keep
    for (int id = 100; id < 196; ++id)
        removing += "\x1b_Ga=d,d=I,i=" + std::to_string(id) + ",q=2\x1b\\";
    const size_t removed = run.shown.rfind(removing);
    ASSERT_NE(removed, std::string::npos) << "the images are removed";
    EXPECT_LT(removed, run.shown.rfind("\x1b[?1049l")) << "before leaving the alternate screen";
    // Only what the terminal expects: no string ended, no synchronized output left, that was not begun.
    EXPECT_EQ(run.shown.substr(removed), removing + leave);
    EXPECT_EQ(run.shown.substr(removed - 8, 8), "\x1b[?2026l");
    EXPECT_EQ(run.shown.find("\x1b[?1;1;0S"), std::string::npos) << "no sixel questions for kitty";
}

// As fast as it can go (--fps 0), kitty is sent at most about 105 frames a second (1.5 times
// the VGA's rate), which is more than it shows; the rest are drawn and not sent.
TEST(TerminalQuery, KittyIsNotSentFramesFasterThanItShowsThem)
{
    terminal_run run = start_on_pty(80, 24, 800, 528, [] {
        setenv("TERM", "xterm-kitty", 1);
        if (!freopen("/dev/null", "w", stdout))
            _exit(126);
        execl(MORVALE_BINARY_DIR "/morvale", "morvale", "--terminal=kitty", "--fps", "0", static_cast<char *>(nullptr));
    });
    ASSERT_TRUE(watch(run, [&] { return run.shown.find("\x1b_Ga=p,") != std::string::npos; }));
    const size_t from = run.shown.find("\x1b_Ga=p,");
    const auto started = std::chrono::steady_clock::now();
    watch(run, [] { return false; }, 1.0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    size_t placed = 0;
    for (size_t at = run.shown.find("\x1b_Ga=p,", from); at != std::string::npos; at = run.shown.find("\x1b_Ga=p,", at + 1))
        ++placed;
    EXPECT_LE(placed, static_cast<size_t>(105.2 * seconds) + 2) << "in " << seconds << " s";
    EXPECT_GE(placed, 2u);
    type(run, "a");
    EXPECT_EQ(finish(run), 0);
}

// xterm's answers, recorded: its name, no sixel, and a 24-bit colour read back as set; no
// COLORTERM, as xterm leaves it out. The cells follow xterm's 6 x 13 pixels.
TEST(TerminalQuery, ATerminalThatReadsBackA24BitColourGetsIt)
{
    terminal_run run = start(false, 484, 316);
    ASSERT_TRUE(watch(run, [&] { return run.shown.find("\x1b[>0q\x1b[>c\x1b[c") != std::string::npos; }));
    EXPECT_EQ(run.shown.find("\x1b[16t"), std::string::npos) << "the ioctl told the cells' size";
    type(run, "\x1bP>|XTerm(379)\x1b\\\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c");
    ASSERT_TRUE(watch(run, [&] { return run.shown.find(second_query) != std::string::npos; }));
    EXPECT_EQ(run.shown.find("\x1b[?2;4;0S"), std::string::npos) << "no sixel questions without sixel";
    type(run, "\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c");
    EXPECT_TRUE(watch(run, [&] { return shown_after_query(run, "\x1b[?2026l"); }));
    type(run, "a");
    EXPECT_EQ(finish(run), 0);
    const size_t drawn = run.shown.find("\x1b[?2026h", run.shown.find(second_query));
    ASSERT_NE(drawn, std::string::npos);
    EXPECT_NE(run.shown.find("8;2;", drawn), std::string::npos);
    EXPECT_EQ(run.shown.find("8;5;", drawn), std::string::npos);
    // 69 columns of 24 rows: at 6 x 13 pixels, 414 x 312, within 1 % of 4:3; centred.
    EXPECT_NE(run.shown.find("\x1b[1;6H", drawn), std::string::npos);
    EXPECT_EQ(run.shown.find("\x1b[1;5H", drawn), std::string::npos);
    const size_t left = run.shown.rfind(leave);
    ASSERT_NE(left, std::string::npos);
    EXPECT_EQ(run.shown.substr(left - 8, 8), "\x1b[?2026l") << "the last frame, then straight out";
    EXPECT_EQ(run.shown.find("\x1b\\\x1b[?2026l"), std::string::npos);
}

// Where the ioctl gives no pixels the cells' size comes from the answer to CSI 16 t: 10 x 19,
// as mlterm's, makes the area 61 columns of 24 rows, from column 10; without an answer the
// cells are taken as 1 x 2, 64 columns from column 9.
TEST(TerminalQuery, TheCellsShapeFromTheirSizeInPixelsAsAnswered)
{
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "answered" : "not answered");
        terminal_run run = start(true);
        ASSERT_TRUE(watch(run, [&] { return run.shown.find("\x1b[16t\x1b[>0q\x1b[>c\x1b[c") != std::string::npos; }));
        type(run, answered ? "\x1b[6;19;10t\x1b[?62;22c" : "\x1b[?62;22c");
        ASSERT_TRUE(watch(run, [&] { return run.shown.find(second_query) != std::string::npos; }));
        type(run, "\x1b[?62;22c");
        EXPECT_TRUE(watch(run, [&] { return run.shown.find("\x1b[?2026l", run.shown.find(second_query)) != std::string::npos; }));
        type(run, "a");
        EXPECT_EQ(finish(run), 0);
        const size_t drawn = run.shown.find("\x1b[?2026h", run.shown.find(second_query));
        ASSERT_NE(drawn, std::string::npos);
        const std::string first = answered ? "\x1b[1;10H" : "\x1b[1;9H", before = answered ? "\x1b[1;9H" : "\x1b[1;8H";
        EXPECT_NE(run.shown.find(first, drawn), std::string::npos);
        EXPECT_EQ(run.shown.find(before, drawn), std::string::npos);
    }
}

// xterm -ti vt340's answers: sixel, 256 registers, and images up to 320 x 320 (as xterm's
// maxGraphicSize may set it). The picture is the largest 4:3 within that and above the last
// row (396 x 297), to the cell in the middle.
TEST(TerminalQuery, ASixelTerminalGetsEachFrameAsASixelImage)
{
    terminal_run run = start(false, 484, 316);
    ASSERT_TRUE(watch(run, [&] { return run.shown.find("\x1b[>0q\x1b[>c\x1b[c") != std::string::npos; }));
    type(run, "\x1bP>|XTerm(379)\x1b\\\x1b[?63;1;2;4;6;9;15;16;22;28c");
    ASSERT_TRUE(watch(run, [&] { return run.shown.find("\x1b[?1;1;0S\x1b[?2;4;0S" + second_query) != std::string::npos; }));
    type(run, "\x1b[?1;0;256S\x1b[?2;0;320;320S\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b[?63;1;2;4;6;9;15;16;22;28c");
    const std::string image = "\x1b[3;14H\x1bP0;1;0q\"1;1;320;240#";  // in the middle, to the cell
    EXPECT_TRUE(watch(run, [&] {
        const size_t at = run.shown.find(image);
        return at != std::string::npos && run.shown.find("\x1b\\", at) != std::string::npos;
    }));
    type(run, "a");
    EXPECT_EQ(finish(run), 0);
    EXPECT_EQ(run.shown.find("\xe2\x96\x80"), std::string::npos) << "no half blocks";
    const size_t left = run.shown.rfind(leave);
    ASSERT_NE(left, std::string::npos);
    EXPECT_EQ(run.shown.substr(left - 2, 2), "\x1b\\") << "the last image, then straight out";
    EXPECT_EQ(run.shown.find("?2026"), std::string::npos);
}

// Stopped in the middle of an image (the terminal, unread, holds the program in its write):
// the terminal is given back with the string ended, and after the continue the rest of that
// image is not sent, where it would show as text; the next frame is drawn whole on a cleared screen.
TEST(TerminalQuery, AFrameCutShortByAStopIsNotFinishedAfterTheContinue)
{
    terminal_run run = start(false, 800, 456, "--terminal=sixel");
    const std::string image = "\x1b[1;12H\x1bP0;1;0q";
    ASSERT_TRUE(watch(run, [&] { return run.shown.find(image) != std::string::npos; }));
    // Unread, the terminal fills up: the program waits in the middle of a frame.
    ASSERT_TRUE(eventually([&] { return !terminal_has_room(run); }, 10)) << "the terminal never filled";
    kill(run.pid, SIGTSTP);
    const std::string enter = "\x1b[?1049h\x1b[?25l";
    ASSERT_TRUE(watch(run, [&] { return run.shown.find(leave) != std::string::npos; }));
    int status = 0;
    ASSERT_TRUE(eventually([&] { return waitpid(run.pid, &status, WNOHANG | WUNTRACED) == run.pid && WIFSTOPPED(status); }))
        << "the program did not stop";
    read_what_is_there(run);
    const size_t left = run.shown.find(leave);
    EXPECT_EQ(run.shown.substr(left - 2, 2), "\x1b\\") << "the image's string ended";
    EXPECT_EQ(run.shown.size(), left + leave.size()) << "nothing after giving the terminal back";
    kill(run.pid, SIGCONT);
    ASSERT_TRUE(watch(run, [&] { return run.shown.find(enter + black_screen + image, left) != std::string::npos; }))
        << [&] {
               std::string seen = run.shown.substr(left, 160);
               for (char &c : seen)
                   if (c == '\x1b')
                       c = 'E';
               return seen;
           }();
    EXPECT_EQ(run.shown.find(enter, left), left + leave.size()) << "the screen taken again, first";
    type(run, "a");
    EXPECT_EQ(finish(run), 0);
}

// The mode chosen by hand is drawn whatever the terminal answers (nothing, here). The sixel
// picture is the largest 4:3 in whole cells above the last row: of 10 x 19, 580 x 435; of 6 x 41
// where the pixels count a border of 4 (as xterm's do), 480 x 360 and not 484 x 363. After the
// run, standard error says that the terminal did not offer it.
TEST(TerminalQuery, AModeChosenByHandIsDrawnAndSaidAfterTheRunWhereNotOffered)
{
    const struct {
        unsigned short width, height;
        const char *image;
    } cases[] = {{800, 456, "\x1b[1;12H\x1bP0;1;0q\"1;1;580;435#"}, {484, 988, "\x1b[8;1H\x1bP0;1;0q\"1;1;480;360#"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.image + 12);
        terminal_run run = start(false, c.width, c.height, "--terminal=sixel");
        EXPECT_TRUE(watch(run, [&] { return run.shown.find(c.image) != std::string::npos; }));
        type(run, "a");
        EXPECT_EQ(finish(run), 0);
        const size_t left = run.shown.rfind(leave);
        ASSERT_NE(left, std::string::npos);
        EXPECT_NE(run.shown.find("as sixel images, as --terminal asked, but the terminal did not say that it shows them",
                                 left),
                  std::string::npos)
            << run.shown.substr(left);
    }
    // Offered: a terminal that lists sixel gets no such line.
    terminal_run run = start(false, 800, 456, "--terminal=sixel");
    ASSERT_TRUE(watch(run, [&] { return run.shown.find("\x1b[>0q\x1b[>c\x1b[c") != std::string::npos; }));
    type(run, "\x1b[?62;4c");
    ASSERT_TRUE(watch(run, [&] { return run.shown.find(second_query) != std::string::npos; }));
    type(run, "\x1b[?62;4c");
    EXPECT_TRUE(watch(run, [&] { return run.shown.find("\x1bP0;1;0q") != std::string::npos; }));
    type(run, "a");
    EXPECT_EQ(finish(run), 0);
    EXPECT_EQ(run.shown.find("did not say"), std::string::npos);
}

// A larger window: the screen cleared and a larger picture, of the new size's cells.
TEST(TerminalQuery, ASixelPictureFollowsTheWindowsSize)
{
    terminal_run run = start(false, 800, 456, "--terminal=sixel");
    ASSERT_TRUE(watch(run, [&] { return run.shown.find("\x1b[1;12H\x1bP0;1;0q\"1;1;580;435#") != std::string::npos; }));
    const winsize larger = {40, 100, 1000, 760};
    ASSERT_EQ(ioctl(run.master, TIOCSWINSZ, &larger), 0);
    EXPECT_TRUE(watch(run, [&] { return run.shown.find(black_screen + "\x1b[1;1H\x1bP0;1;0q\"1;1;988;741#") != std::string::npos; }));
    type(run, "a");
    EXPECT_EQ(finish(run), 0);
}

TEST(TerminalQuery, WithoutAnAnswerItDrawsHalfBlocksAndALateAnswerIsNoKey)
{
    terminal_run run = start(true);
    ASSERT_TRUE(watch(run, [&] { return run.shown.find(query) != std::string::npos; }));
    EXPECT_TRUE(watch(run, [&] { return shown_after_query(run, "\xe2\x96\x80"); }));
    const long before = bytes_read(run);
    ASSERT_GE(before, 0);
    const std::string late = "\x1b_Gi=31;OK\x1b\\\x1b[?62;22c";
    type(run, late);
    ASSERT_TRUE(watch(run, [&] { return bytes_read(run) >= before + static_cast<long>(late.size()); }))
        << "the program did not read the answer";
    // Two frames begun after it was read: at least one of them drawn after the program had seen it.
    const size_t read_by = run.shown.size();
    EXPECT_TRUE(watch(run, [&] {
        const size_t first = run.shown.find("\x1b[?2026h", read_by);
        return first != std::string::npos && run.shown.find("\x1b[?2026h", first + 1) != std::string::npos;
    })) << "the late answer ended the run";
    int status = 0;
    EXPECT_EQ(waitpid(run.pid, &status, WNOHANG), 0) << "the late answer ended the run";
    EXPECT_EQ(run.shown.find("\x1b_Ga=T"), std::string::npos);
    type(run, "a");
    EXPECT_EQ(finish(run), 0);
}

// Over a slow connection the answers come a byte every 100 ms: they are still answers (the
// wait goes on while they arrive), kitty graphics are chosen, and no byte of them is a key.
TEST(TerminalQuery, AnswersArrivingAByteAtATimeAreAnswersStill)
{
    terminal_run run = start(true, 800, 528);
    ASSERT_TRUE(watch(run, [&] { return run.shown.find(query) != std::string::npos; }));
    for (const char byte : std::string("\x1b_Gi=31;OK\x1b\\\x1b[?62;22c")) {
        type(run, std::string(1, byte));
        watch(run, [] { return false; }, 0.1);
    }
    EXPECT_TRUE(watch(run, [&] { return shown_after_query(run, ",p=1,c=70,r=24,C=1,q=2\x1b\\"); }));
    int status = 0;
    EXPECT_EQ(waitpid(run.pid, &status, WNOHANG), 0) << "an answer's byte ended the run";
    type(run, "a");
    EXPECT_EQ(finish(run), 0);
}

// However large the terminal claims to be (65535 x 65535 cells, at the start or by a resize;
// cells of 65535 x 65535 pixels, by the ioctl or by the answer to CSI 16 t), the picture stays
// within bounds: under a 1 GB address-space limit it draws, a sixel image is at most 2560 x 1920,
// and a key ends the run at once.
TEST(TerminalQuery, AHugeTerminalGetsAPictureOfBoundedSize)
{
    const struct {
        const char *what;
        unsigned short columns, rows, xpixel, ypixel;
        const char *mode;
        bool resize;        // to 65535 x 65535 cells once the first frame is there
        const char *answers;  // to the first and the second round, or null
        const char *shown;    // in the last frame
    } cases[] = {
        {"65535 x 65535 cells", 65535, 65535, 0, 0, "--terminal=24bit", false, nullptr, "\x1b[32668;32502H"},
        {"resized to 65535 x 65535 cells", 80, 24, 0, 0, "--terminal=256", true, nullptr, "\x1b[32668;32502H"},
        {"cells of 65535 x 32767 pixels", 1, 2, 65535, 65535, "--terminal=sixel", false, nullptr,
         "\"1;1;2560;1920#"},
        {"cells of 65535 x 65535 pixels, answered", 80, 24, 0, 0, "--terminal", false,
         "\x1b[6;65535;65535t\x1b[?62;4c", "\"1;1;2560;1920#"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        terminal_run run = start_on_pty(c.columns, c.rows, c.xpixel, c.ypixel, [&] {
            setenv("TERM", "xterm-256color", 1);
            if (!freopen("/dev/null", "w", stdout))
                _exit(126);
            const rlimit gigabyte = {1L << 30, 1L << 30};
            setrlimit(RLIMIT_AS, &gigabyte);
            execl(MORVALE_BINARY_DIR "/morvale", "morvale", c.mode, "--fps", "30", static_cast<char *>(nullptr));
        });
        if (c.answers) {
            ASSERT_TRUE(watch(run, [&] { return run.shown.find("\x1b[c") != std::string::npos; }));
            type(run, c.answers);
            ASSERT_TRUE(watch(run, [&] { return run.shown.find(second_query) != std::string::npos; }));
            type(run, std::string("\x1b[?1;0;256S\x1b[?2;0;65535;65535S") + c.answers);
        }
        if (c.resize) {
            ASSERT_TRUE(watch(run, [&] { return run.shown.find("\x1b[?2026l") != std::string::npos; }));
            const winsize huge = {65535, 65535, 0, 0};
            ASSERT_EQ(ioctl(run.master, TIOCSWINSZ, &huge), 0);
        }
        EXPECT_TRUE(watch(run, [&] { return run.shown.find(c.shown) != std::string::npos; }, 20));
        type(run, "a");
        EXPECT_EQ(finish(run), 0);
    }
}

TEST(TerminalQuery, AKeyTypedBeforeTheAnswerIsKept)
{
    terminal_run run = start(true);
    ASSERT_TRUE(watch(run, [&] { return run.shown.find(query) != std::string::npos; }));
    type(run, "k\x1b[?62;22c");
    EXPECT_EQ(finish(run), 0);
    size_t frames = 0;
    for (size_t at = run.shown.find("\x1b[?2026h"); at != std::string::npos; at = run.shown.find("\x1b[?2026h", at + 1))
        ++frames;
    EXPECT_EQ(frames, 1u) << "one frame, then the key that was waiting ends it";
}

// TERM=xterm-direct, whose terminfo entry has RGB, without COLORTERM and without an answer to
// the colour read back: 24-bit cells; --terminal=truecolor is 24bit by hand.
TEST(TerminalQuery, TheTerminfoEntryOrTruecolorGives24BitCells)
{
    for (const char *option : {"--terminal", "--terminal=truecolor"}) {
        SCOPED_TRACE(option);
        terminal_run run = start_on_pty(80, 24, 0, 0, [&] {
            setenv("TERM", "xterm-direct", 1);
            unsetenv("COLORTERM");
            if (!freopen("/dev/null", "w", stdout))
                _exit(126);
            execl(MORVALE_BINARY_DIR "/morvale", "morvale", option, "--fps", "30", static_cast<char *>(nullptr));
        });
        if (std::string(option) == "--terminal") {
            ASSERT_TRUE(watch(run, [&] { return run.shown.find(query) != std::string::npos; }));
            type(run, "\x1b[?62;22c");
            ASSERT_TRUE(watch(run, [&] { return run.shown.find(second_query) != std::string::npos; }));
            type(run, "\x1b[?62;22c");
        }
        EXPECT_TRUE(watch(run, [&] { return run.shown.find("\x1b[?2026l") != std::string::npos; }));
        type(run, "a");
        EXPECT_EQ(finish(run), 0);
        const size_t drawn = run.shown.find("\x1b[?2026h");
        ASSERT_NE(drawn, std::string::npos);
        EXPECT_NE(run.shown.find("8;2;", drawn), std::string::npos);
        EXPECT_EQ(run.shown.find("8;5;", drawn), std::string::npos);
    }
}

TEST(TerminalQuery, WithoutTrueColourItUsesThe256Colours)
{
    terminal_run run = start(false);
    ASSERT_TRUE(watch(run, [&] { return run.shown.find(query) != std::string::npos; }));
    type(run, "\x1b[?62;22c");
    EXPECT_TRUE(watch(run, [&] { return shown_after_query(run, "\x1b[?2026l"); }));
    type(run, "a");
    EXPECT_EQ(finish(run), 0);
    const size_t drawn = run.shown.find("\x1b[?2026h");
    ASSERT_NE(drawn, std::string::npos);
    EXPECT_NE(run.shown.find("8;5;", drawn), std::string::npos);
    EXPECT_EQ(run.shown.find("8;2;", drawn), std::string::npos);
}

// TERM=dumb, an empty TERM or none: not a terminal to draw pictures on. Without a display the
// program says so and fails, as it does without a terminal; nothing is drawn.
TEST(TerminalType, ADumbOrUnknownTerminalIsNoPlaceForPictures)
{
    struct {
        const char *term;  // null: not set
        bool forced;       // --terminal, else the choice of host with no display
        const char *said;
    } cases[] = {
        {"dumb", true, "cannot draw on the terminal: TERM=dumb is a terminal that cannot show pictures"},
        {nullptr, true, "cannot draw on the terminal: TERM is not set"},
        {"", true, "cannot draw on the terminal: TERM is not set"},
        {"dumb", false, "found neither a display nor a terminal"},
        {nullptr, false, "found neither a display nor a terminal"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.term ? "TERM=" + std::string(c.term) : "no TERM") + (c.forced ? ", --terminal" : ""));
        terminal_run run = start_on_pty(80, 24, 0, 0, [&] {
            c.term ? setenv("TERM", c.term, 1) : unsetenv("TERM");
            setenv("COLORTERM", "truecolor", 1);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("SDL_VIDEODRIVER");
            if (!freopen("/dev/null", "w", stdout))
                _exit(126);
            std::vector<const char *> arguments = {MORVALE_BINARY_DIR "/morvale"};
            if (c.forced)
                arguments.push_back("--terminal");
            arguments.push_back(nullptr);
            execv(arguments[0], const_cast<char **>(arguments.data()));
        });
        EXPECT_EQ(finish(run), 1);
        EXPECT_NE(run.shown.find(c.said), std::string::npos) << run.shown;
        EXPECT_NE(run.shown.find("TERM"), std::string::npos) << run.shown;
        EXPECT_EQ(run.shown.find('\x1b'), std::string::npos) << "something was drawn: " << run.shown;
    }
}

}  // namespace
