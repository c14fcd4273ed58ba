#include "platform/terminal/terminal.h"
#include "platform/terminal/keys.h"
#include "platform/terminal/half_blocks.h"
#include "platform/terminal/kitty_image.h"

#include "image/colour.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

static bool truecolour;
static bool kitty;
static bool clear_before_image;
static int image_left, image_top, image_columns, image_rows;
static unsigned char frame_buffer[320 * 200];
static unsigned char colours[256 * 3];  // the palette in 8 bits a component
static std::string output;
static char failure_text[256];

static const char enter_bytes[] = "\x1b[?1049h\x1b[?25l";
// ST first: a frame cut short by a signal may have left the terminal inside a sequence.
static const char leave_cells[] = "\x1b\\\x1b[?2026l\x1b[0m\x1b[?25h\x1b[?1049l";
static char leave_bytes[sizeof leave_cells + 64];
static size_t leave_length;

static const int handled_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH,
                                      SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL, SIGTRAP};
static struct sigaction previous[sizeof handled_signals / sizeof handled_signals[0]];

// Async-signal-safe: write and tcsetattr only.
static void write_all(const char *bytes, size_t length)
{
    while (length > 0) {
        const ssize_t written = write(tty, bytes, length);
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

static void give_back()
{
    if (!screen_taken)
        return;
    write_all(leave_bytes, leave_length);
    tcsetattr(tty, TCSANOW, &found);
    screen_taken = 0;
}

static void take()
{
    if (tcgetpgrp(tty) != getpgrp())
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

static void on_stop(int)
{
    const int saved_errno = errno;
    give_back();
    raise(SIGSTOP);  // on_continue takes the screen again before this returns
    errno = saved_errno;
}

static void on_continue(int)
{
    const int saved_errno = errno;
    if (running) {
        take();
        redraw = 1;
    }
    errno = saved_errno;
}

static void on_resize(int)
{
    resized = 1;
}

static void block_signals(sigset_t *old)
{
    sigset_t all;
    sigemptyset(&all);
    for (const int signal_number : handled_signals)
        sigaddset(&all, signal_number);
    sigprocmask(SIG_BLOCK, &all, old);
}

static void install_handlers()
{
    for (size_t i = 0; i < sizeof handled_signals / sizeof handled_signals[0]; ++i) {
        const int signal_number = handled_signals[i];
        struct sigaction action = {};
        sigemptyset(&action.sa_mask);
        for (const int other : handled_signals)
            if (other != SIGCONT)
                sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESTART;
        if (signal_number == SIGTSTP)
            action.sa_handler = on_stop;
        else if (signal_number == SIGCONT)
            action.sa_handler = on_continue;
        else if (signal_number == SIGWINCH)
            action.sa_handler = on_resize;
        else {
            action.sa_handler = on_ending_signal;
            sigaddset(&action.sa_mask, SIGCONT);
        }
        sigaction(signal_number, &action, &previous[i]);
    }
}

static void remove_handlers()
{
    for (size_t i = 0; i < sizeof handled_signals / sizeof handled_signals[0]; ++i)
        sigaction(handled_signals[i], &previous[i], nullptr);
}

static bool contains_reply(const unsigned char *bytes, int length, const char *start)
{
    const int start_length = static_cast<int>(std::strlen(start));
    for (int at = 0; at < length;) {
        const int keystroke = keystroke_length(bytes + at, length - at, true);
        if (keystroke == 0)
            return false;
        if (is_terminal_reply(bytes + at, keystroke) && keystroke >= start_length &&
            std::memcmp(bytes + at, start, static_cast<size_t>(start_length)) == 0)
            return true;
        at += keystroke;
    }
    return false;
}

static bool device_attributes_came(const unsigned char *bytes, int length)
{
    return contains_reply(bytes, length, "\x1b[?");
}

// Asks whether the terminal shows kitty graphics; every terminal answers the device attributes
// request that follows, so its answer ends the wait. Keys typed meanwhile are kept.
static void ask_for_images()
{
    static const char query[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c";
    write_all(query, sizeof query - 1);
    int length = 0;
    const unsigned char *bytes = key_input_collect(300, device_attributes_came, &length);
    kitty = contains_reply(bytes, length, "\x1b_Gi=31;OK");
    key_input_drop_replies();
}

static void fit()
{
    winsize size = {};
    if (ioctl(tty, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
        size.ws_col = 80;
        size.ws_row = 24;
    }
    picture_fit(size.ws_col, size.ws_row);
    picture_place(&image_left, &image_top, &image_columns, &image_rows);
    // An image may use the cells' true shape where the terminal tells it in pixels.
    if (size.ws_xpixel > 0 && size.ws_ypixel > 0) {
        const double cell_width = static_cast<double>(size.ws_xpixel) / size.ws_col;
        const double cell_height = static_cast<double>(size.ws_ypixel) / size.ws_row;
        double width = size.ws_col * cell_width;
        if (size.ws_row * cell_height * 4 / 3 < width)
            width = size.ws_row * cell_height * 4 / 3;
        image_columns = static_cast<int>(width / cell_width + 0.5);
        image_rows = static_cast<int>(width * 3 / 4 / cell_height + 0.5);
        image_columns = image_columns < 1 ? 1 : image_columns > size.ws_col ? size.ws_col : image_columns;
        image_rows = image_rows < 1 ? 1 : image_rows > size.ws_row ? size.ws_row : image_rows;
        image_left = (size.ws_col - image_columns) / 2;
        image_top = (size.ws_row - image_rows) / 2;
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

    const char *colour_term = std::getenv("COLORTERM");
    truecolour = colour_term && (std::strcmp(colour_term, "truecolor") == 0 || std::strcmp(colour_term, "24bit") == 0);
    key_input_open(tty, true);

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

    kitty = false;
    if (screen_taken)
        ask_for_images();
    if (kitty) {
        // Delete the image before leaving the alternate screen, where it stands.
        const size_t delete_length = std::strlen(kitty_delete);
        std::memmove(leave_bytes + delete_length, leave_bytes, leave_length);
        std::memcpy(leave_bytes, kitty_delete, delete_length);
        leave_length += delete_length;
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

static void show_frame()
{
    if (resized) {
        resized = 0;
        fit();
    }
    if (redraw) {
        redraw = 0;
        picture_forget();
        clear_before_image = true;
    }
    if (screen_taken) {
        output.clear();
        if (kitty) {
            if (clear_before_image)
                output += "\x1b[2J";
            clear_before_image = false;
            kitty_frame(frame_buffer, colours, image_left, image_top, image_columns, image_rows, output);
        } else {
            picture_frame(frame_buffer, colours, truecolour, output);
        }
        write_all(output.data(), output.size());  // blocks while the terminal is behind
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

const host_table terminal_host = {"terminal", start, load_palette, video_memory, show_frame, key_waiting, read_key, stop};
