#include "platform/terminal/terminal.h"
#include "platform/terminal/keys.h"
#include "platform/terminal/half_blocks.h"
#include "platform/terminal/kitty_image.h"
#include "platform/terminal/queries.h"
#include "platform/terminal/sixel.h"
#include "platform/terminal/terminfo.h"

#include "image/colour.h"
#include "platform/posix/ending_signals.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// The terminal host: the frame drawn on the controlling terminal (/dev/tty, so that standard
// output stays free for the sign-off), in half-block cells or as an image, and the keys read
// from it in raw mode.

static int tty = -1;
static termios found;  // the terminal's settings as the program found them
static termios raw;
static volatile sig_atomic_t running;       // between the graphics mode and the return to text
static volatile sig_atomic_t screen_taken;  // raw mode, alternate screen, cursor hidden
static volatile sig_atomic_t resized;
static volatile sig_atomic_t redraw;

static picture_mode wanted_mode = picture_mode::chosen_by_answers;
static bool forced_without_offer;  // the picture chosen by hand is one the terminal did not offer
static picture_mode mode;
static terminal_answers answers;
static bool clear_before_image;
static int image_left, image_top, image_columns, image_rows;
static unsigned char frame_buffer[320 * 200];
static unsigned char colours[256 * 3];  // the palette in 8 bits a component
static std::string output;
static char failure_text[256];

static const char enter_bytes[] = "\x1b[?1049h\x1b[?25l";
// A frame cut short by a signal may have left the terminal inside a string (an image) and in
// synchronized output: ended only then, for a terminal takes either where none is open for an error.
static const char string_end[] = "\x1b\\";
static const char synchronized_end[] = "\x1b[?2026l";
static const char leave_cells[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
static char leave_bytes[sizeof leave_cells + 64 + most_kitty_images * 32];  // and kitty's deletes
static size_t leave_length;
static volatile sig_atomic_t inside_frame;  // a frame's bytes are being written
static volatile sig_atomic_t frame_cut;     // and a signal gave the terminal back meanwhile

// The signals handled while the program runs: the ending ones (as they come from outside, and
// the faults), the stops and the continue, the resize. Each but SIGCONT and SIGWINCH only where
// left at its default action: one ignored at the start stays ignored.
static int handled_signals[most_ending_signals + 16];
static int handled_count;
static struct sigaction previous[sizeof handled_signals / sizeof handled_signals[0]];
static const int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL, SIGTRAP, SIGSYS};
static const int stop_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// Writes until all is written, the terminal is gone or `stop` is set (by a signal handler).
// Async-signal-safe: write only.
static void write_until(const char *bytes, size_t length, volatile sig_atomic_t *stop)
{
    while (length > 0 && !(stop && *stop)) {
        const ssize_t written = write(tty, bytes, length);  // blocks while the terminal is behind
        if (written > 0) {
            bytes += written;
            length -= static_cast<size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // the terminal is gone
        }
    }
}

// Async-signal-safe.
static void write_all(const char *bytes, size_t length)
{
    write_until(bytes, length, nullptr);
}

// A frame: one cut short by a stop is not finished after the continue, where the rest of an
// image would show as text; the next frame is drawn whole.
static void write_frame(const char *bytes, size_t length)
{
    frame_cut = 0;
    inside_frame = 1;
    write_until(bytes, length, &frame_cut);
    inside_frame = 0;
}

static void give_back()
{
    if (!screen_taken)
        return;
    if (inside_frame) {
        write_all(string_end, sizeof string_end - 1);
        if (mode != picture_mode::sixel)
            write_all(synchronized_end, sizeof synchronized_end - 1);
        frame_cut = 1;
    }
    inside_frame = 0;
    write_all(leave_bytes, leave_length);
    tcsetattr(tty, TCSANOW, &found);
    screen_taken = 0;
}

static bool in_foreground()
{
    const pid_t foreground = tcgetpgrp(tty);
    return foreground < 0 || foreground == getpgrp();  // without a foreground group, as if its own
}

static void take()
{
    if (!in_foreground())
        return;  // continued in the background: the shell has the terminal
    tcsetattr(tty, TCSANOW, &raw);
    write_all(enter_bytes, sizeof enter_bytes - 1);
    screen_taken = 1;
}

static void on_ending_signal(int signal_number)
{
    give_back();
    signal(signal_number, SIG_DFL);
    raise(signal_number);  // delivered, with the default action, as the handler returns
}

// SIGTSTP, or SIGTTIN/SIGTTOU where the shell took the terminal without stopping the program
// first. SIGCONT is held back meanwhile: one that came after this stop is pending, and is the
// last word. Raising SIGSTOP then would throw it away and leave the program stopped for good.
static void on_stop(int)
{
    const int saved_errno = errno;
    give_back();
    sigset_t pending;
    sigpending(&pending);
    if (!sigismember(&pending, SIGCONT))
        raise(SIGSTOP);  // on_continue takes the screen again once this returns
    errno = saved_errno;
}

static void on_continue(int)
{
    const int saved_errno = errno;
    if (running) {
        if (!screen_taken)
            take();
        redraw = 1;
    }
    errno = saved_errno;
}

static void on_resize(int)
{
    resized = 1;
}

static bool is_one_of(int signal_number, const int *list, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (list[i] == signal_number)
            return true;
    return false;
}

static void list_handled_signals()
{
    int ending[most_ending_signals];
    const int ending_count = list_ending_signals(ending, most_ending_signals);
    handled_count = 0;
    for (int i = 0; i < ending_count; ++i)
        handled_signals[handled_count++] = ending[i];
    for (const int signal_number : fault_signals)
        handled_signals[handled_count++] = signal_number;
    for (const int signal_number : stop_signals)
        handled_signals[handled_count++] = signal_number;
    handled_signals[handled_count++] = SIGCONT;
    handled_signals[handled_count++] = SIGWINCH;
}

static void block_signals(sigset_t *old)
{
    sigset_t all;
    sigemptyset(&all);
    for (int i = 0; i < handled_count; ++i)
        sigaddset(&all, handled_signals[i]);
    sigprocmask(SIG_BLOCK, &all, old);
}

static void install_handlers()
{
    for (int i = 0; i < handled_count; ++i) {
        const int signal_number = handled_signals[i];
        sigaction(signal_number, nullptr, &previous[i]);
        struct sigaction action = {};
        sigemptyset(&action.sa_mask);
        for (int other = 0; other < handled_count; ++other)  // each handler runs alone
            sigaddset(&action.sa_mask, handled_signals[other]);
        action.sa_flags = SA_RESTART;
        if (signal_number == SIGCONT) {
            action.sa_handler = on_continue;
        } else if (signal_number == SIGWINCH) {
            action.sa_handler = on_resize;
        } else if (!at_default_action(signal_number)) {
            continue;  // ignored at the start (nohup), or handled by something else: left so
        } else if (is_one_of(signal_number, stop_signals, sizeof stop_signals / sizeof stop_signals[0])) {
            action.sa_handler = on_stop;
            action.sa_flags = 0;  // a frame's write, cut short, returns rather than goes on
        } else {
            action.sa_handler = on_ending_signal;
        }
        sigaction(signal_number, &action, nullptr);
    }
}

static void remove_handlers()
{
    for (int i = 0; i < handled_count; ++i)
        sigaction(handled_signals[i], &previous[i], nullptr);
}

// Started in the background (`morvale --terminal &`): the terminal is the shell's. As a
// job-control program does, the program stops its job by SIGTTIN until the shell brings it to
// the foreground and continues it; where nothing stops it (SIGTTIN ignored, or a job that no
// shell watches), it looks again every tenth of a second.
static void wait_for_foreground()
{
    while (!in_foreground()) {
        kill(-getpgrp(), SIGTTIN);
        if (!in_foreground()) {
            const timespec tenth = {0, 100 * 1000 * 1000};
            nanosleep(&tenth, nullptr);
        }
    }
}

// Asks, and waits for the device attributes' answer that ends each round: every terminal gives
// it, within milliseconds, but a busy machine may hold one back for some hundreds. Keys typed
// meanwhile are kept.
static void ask(const std::string &questions)
{
    write_all(questions.data(), questions.size());
    key_input_expect_answers();
    int length = 0;
    const unsigned char *bytes = key_input_collect(1000, answers_complete, &length);
    answers.attributes = false;
    read_answers(bytes, length, answers);
    key_input_drop_replies();
}

struct terminal_cells {
    int columns, rows;
    int cell_width, cell_height;  // in pixels, 0 when not known
};

// The terminal's size in cells, and its cells' size in pixels: from the window-size ioctl, or
// where that leaves them out, from the answers.
static terminal_cells terminal_size()
{
    winsize size = {};
    if (ioctl(tty, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
        size.ws_col = 80;
        size.ws_row = 24;
        size.ws_xpixel = size.ws_ypixel = 0;
    }
    terminal_cells cells = {size.ws_col, size.ws_row, size.ws_xpixel / size.ws_col, size.ws_ypixel / size.ws_row};
    if (cells.cell_width == 0 || cells.cell_height == 0) {
        cells.cell_width = answers.cell_width;
        cells.cell_height = answers.cell_height;
    }
    if (cells.cell_width <= 0 || cells.cell_height <= 0)
        cells.cell_width = cells.cell_height = 0;
    return cells;
}

// The largest sixel image sent, whatever size the terminal claims for itself or its cells: 8
// times the frame each way, some milliseconds of work a frame (where the terminal's own largest
// is smaller, that).
static const int most_sixel_width = 2560, most_sixel_height = 1920;
static char sixel_home[32] = "\x1b[1;1H";  // where the image's top left goes

static void fit()
{
    const terminal_cells size = terminal_size();
    if (size.cell_width > 0)
        picture_cell_shape(size.cell_width, size.cell_height);
    else
        picture_cell_shape(1, 2);
    picture_fit(size.columns, size.rows);
    picture_place(&image_left, &image_top, &image_columns, &image_rows);
    if (mode == picture_mode::sixel) {
        // In whole cells (xterm counts its border in the pixels), and above the last row, which
        // the cursor would leave below the image by scrolling.
        long width = 640, height = 480;
        if (size.cell_width > 0) {
            width = static_cast<long>(size.columns) * size.cell_width;
            height = static_cast<long>(size.rows - 1) * size.cell_height;
        }
        const int largest_width = answers.sixel_width > 0 ? std::min(answers.sixel_width, most_sixel_width) : most_sixel_width;
        const int largest_height =
            answers.sixel_height > 0 ? std::min(answers.sixel_height, most_sixel_height) : most_sixel_height;
        int used_width, used_height;
        sixel_size(static_cast<int>(std::min(width, 1L << 30)), static_cast<int>(std::min(height, 1L << 30)),
                   largest_width, largest_height, &used_width, &used_height);
        sixel_fit(used_width, used_height);
        // In the middle, to the cell: an image starts at the top left of the cursor's cell.
        int left = 0, top = 0;
        if (size.cell_width > 0) {
            left = static_cast<int>((width - used_width) / (2L * size.cell_width));
            top = static_cast<int>((height - used_height) / (2L * size.cell_height));
        }
        std::snprintf(sixel_home, sizeof sixel_home, "\x1b[%d;%dH", top + 1, left + 1);
    }
    clear_before_image = true;
}

// The terminal given up with failure_text as the reason: returns it, for start to return.
static const char *give_up()
{
    if (tty >= 0)
        close(tty);
    tty = -1;
    return failure_text;
}

static const char *fail(const char *what)
{
    std::snprintf(failure_text, sizeof failure_text, "cannot draw on the terminal: %s /dev/tty (the controlling terminal): %s",
                  what, std::strerror(errno));
    return give_up();
}

// A terminal whose type is unknown, or that says it is dumb (an editor's shell buffer, a
// serial console), would show the pictures' escape sequences as text.
static const char *fail_for_type(const char *type)
{
    if (type)
        std::snprintf(failure_text, sizeof failure_text,
                      "cannot draw on the terminal: TERM=%s is a terminal that cannot show pictures", type);
    else
        std::snprintf(failure_text, sizeof failure_text,
                      "cannot draw on the terminal: TERM is not set, so nothing says that it can show pictures");
    return give_up();
}

static const char *start()
{
    std::memset(frame_buffer, 0, sizeof frame_buffer);  // a mode set clears the screen
    tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0)
        return fail("cannot open");
    const char *type = std::getenv("TERM");
    if (!type || !*type)
        return fail_for_type(nullptr);
    if (std::strcmp(type, "dumb") == 0)
        return fail_for_type(type);
    if (tcgetattr(tty, &found) != 0)
        return fail("cannot read the settings of");
    raw = found;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;

    key_input_open(tty, true);
    wait_for_foreground();

    list_handled_signals();
    sigset_t old;
    block_signals(&old);
    std::memcpy(leave_bytes, leave_cells, sizeof leave_cells - 1);
    leave_length = sizeof leave_cells - 1;
    install_handlers();
    running = 1;
    resized = 0;
    redraw = 0;
    take();
    sigprocmask(SIG_SETMASK, &old, nullptr);

    answers = terminal_answers();
    // A picture chosen by hand is drawn whatever the answers; they only tell, after the run,
    // whether the terminal said it shows that picture at all.
    if (screen_taken && wanted_mode != picture_mode::cells_256) {
        winsize size = {};
        ioctl(tty, TIOCGWINSZ, &size);
        ask(first_questions(size.ws_xpixel == 0 || size.ws_ypixel == 0));
        if (size.ws_xpixel > 0 && size.ws_ypixel > 0 && size.ws_col > 0 && size.ws_row > 0) {
            answers.cell_width = size.ws_xpixel / size.ws_col;
            answers.cell_height = size.ws_ypixel / size.ws_row;
        }
        if (answers.attributes && (!answers.kitty_images || shows_sixel_faster(answers)))
            ask(second_questions(answers));
    }
    answers.terminfo_24bit = terminfo_has_24bit_colour(type, tty);
    mode = choose_mode(answers, wanted_mode, std::getenv("COLORTERM"));
    forced_without_offer = screen_taken && wanted_mode != picture_mode::chosen_by_answers &&
                           !terminal_offers(answers, wanted_mode, std::getenv("COLORTERM"));
    if (mode == picture_mode::kitty) {
        // Delete the images before leaving the alternate screen, where the picture stands.
        const std::string delete_all = kitty_delete_all();
        std::memmove(leave_bytes + delete_all.size(), leave_bytes, leave_length);
        std::memcpy(leave_bytes, delete_all.data(), delete_all.size());
        leave_length += delete_all.size();
    }
    fit();
    return nullptr;
}

static void stop()
{
    sigset_t old;
    block_signals(&old);
    running = 0;
    give_back();
    remove_handlers();
    sigprocmask(SIG_SETMASK, &old, nullptr);
    close(tty);
    tty = -1;
    if (forced_without_offer) {
        static const char *const shown_as[] = {"", "in 256 colours", "in 24-bit colour", "as sixel images",
                                               "as kitty graphics"};
        std::fprintf(stderr,
                     "morvale: the picture was drawn %s, as --terminal asked, but the terminal did not say that it "
                     "shows %s: where the screen stayed blank or garbled, that is why\n",
                     shown_as[static_cast<int>(mode)], mode == picture_mode::cells_24bit ? "24-bit colour" : "them");
        forced_without_offer = false;
    }
}

static void load_palette(const unsigned char *table)
{
    for (int i = 0; i < 256 * 3; ++i)
        colours[i] = dac_to_8bit(table[i]);
}

static unsigned char *video_memory()
{
    return frame_buffer;
}

// Kitty falls behind frames sent faster than it shows them (at --fps 0, thousands a second to
// the tens it shows): at most one a 1.5th of the VGA's period, which the VGA's rate never meets.
static bool too_soon_for_kitty()
{
    static timespec last;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long since = (now.tv_sec - last.tv_sec) * 1000000000LL + (now.tv_nsec - last.tv_nsec);
    if (since < 1000000000LL * 1796 / 125875 * 2 / 3)
        return true;
    last = now;
    return false;
}

static void show_frame()
{
    if (!screen_taken && in_foreground()) {
        // Continued in the background (bg) and brought to the foreground later (fg), which
        // sends no signal to a job that runs.
        sigset_t old;
        block_signals(&old);
        if (!screen_taken) {
            take();
            redraw = 1;
        }
        sigprocmask(SIG_SETMASK, &old, nullptr);
    }
    if (resized) {
        resized = 0;
        fit();
    }
    if (redraw) {
        redraw = 0;
        picture_forget();
        clear_before_image = true;
    }
    if (screen_taken && mode == picture_mode::kitty && !clear_before_image && too_soon_for_kitty())
        return;  // run faster than the VGA: kitty shows no more, and would fall behind
    if (screen_taken) {
        output.clear();
        if (mode == picture_mode::kitty || mode == picture_mode::sixel) {
            if (clear_before_image) {
                output += "\x1b[0;48;5;16m\x1b[2J\x1b[0m";  // black around the picture
                kitty_forget();
            }
            clear_before_image = false;
            if (mode == picture_mode::kitty) {
                kitty_frame(frame_buffer, colours, image_left, image_top, image_columns, image_rows, output);
            } else {
                output += sixel_home;  // each frame covers the last, in the middle
                sixel_frame(frame_buffer, colours, sixel_rounds_as_xterm(answers), output);
            }
        } else {
            picture_frame(frame_buffer, colours, mode == picture_mode::cells_24bit, output);
        }
        write_frame(output.data(), output.size());
    }
}

static int key_waiting()
{
    if (!screen_taken)
        return 0;  // stopped or in the background: reading would stop the program
    return key_input_waiting();
}

static void read_key()
{
    key_input_take(nullptr, 0);
}

// The picture chosen by hand, whatever the terminal answers.
static int choose(const char *name)
{
    static const struct {
        const char *name;
        picture_mode mode;
    } modes[] = {{"24bit", picture_mode::cells_24bit}, {"truecolor", picture_mode::cells_24bit},  // COLORTERM's word
                 {"256", picture_mode::cells_256},     {"sixel", picture_mode::sixel},
                 {"kitty", picture_mode::kitty}};
    for (const auto &known : modes)
        if (std::strcmp(name, known.name) == 0) {
            wanted_mode = known.mode;
            return 1;
        }
    return 0;
}

const host_table terminal_host = {"terminal", start,    load_palette, video_memory, show_frame, key_waiting,
                                  read_key,   stop,     choose,       "24bit (or truecolor), 256, sixel or kitty"};
