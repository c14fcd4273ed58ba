#include "platform/terminal/keys.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <unistd.h>

int key_escape_timeout_ms = 50;

// Caps on sequences that never end: what has come so far counts as one keystroke.
static const int longest_csi = 64;
static const int longest_string = 512;

static int utf8_length(const unsigned char *bytes, int length, bool more_may_come)
{
    const unsigned char lead = bytes[0];
    int size;
    if (lead >= 0xC2 && lead <= 0xDF)
        size = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        size = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        size = 4;
    else
        return 1;  // a stray continuation byte or a byte no character starts with
    for (int i = 1; i < size; ++i) {
        if (i >= length)
            return more_may_come ? 0 : i;
        if ((bytes[i] & 0xC0) != 0x80)
            return i;  // a broken character: the next byte starts a keystroke of its own
    }
    return size;
}

// ESC [ parameters, intermediates, final byte. A byte that cannot be part of it ends it early.
static int csi_length(const unsigned char *bytes, int length, bool more_may_come)
{
    if (length > 2 && bytes[2] == '[') {  // the Linux console's F1..F5: ESC [ [ A..E
        if (length < 4)
            return more_may_come ? 0 : 3;
        return bytes[3] >= 0x40 && bytes[3] <= 0x7E ? 4 : 3;
    }
    int i = 2;
    for (; i < length && i < longest_csi; ++i) {
        const unsigned char c = bytes[i];
        if (c >= 0x40 && c <= 0x7E)
            return i + 1;
        if (c < 0x20 || c > 0x3F)
            return i;
    }
    if (i >= longest_csi)
        return longest_csi;
    return more_may_come ? 0 : i;
}

// ESC _ G ... ST (a kitty graphics reply) or ESC P ... ST (a device control string: a setting
// read back, the terminal's name), from `start`, ended by ESC \ (or BEL).
static int string_length(const unsigned char *bytes, int length, bool more_may_come, int start)
{
    int i = start;
    for (; i < length && i < longest_string; ++i) {
        if (bytes[i] == 0x07)
            return i + 1;
        if (bytes[i] == 0x1B) {
            if (i + 1 >= length)
                return more_may_come ? 0 : length;
            return bytes[i + 1] == '\\' ? i + 2 : i;
        }
    }
    if (i >= longest_string)
        return longest_string;
    return more_may_come ? 0 : i;
}

int keystroke_length(const unsigned char *bytes, int length, bool more_may_come)
{
    if (length <= 0)
        return 0;
    if (bytes[0] >= 0x80)
        return utf8_length(bytes, length, more_may_come);
    if (bytes[0] != 0x1B)
        return 1;
    if (length < 2)
        return more_may_come ? 0 : 1;
    const unsigned char next = bytes[1];
    if (next == 0x1B)
        return 1;  // Esc, then another key
    if (next == '[')
        return csi_length(bytes, length, more_may_come);
    if (next == 'O') {
        if (length < 3)
            return more_may_come ? 0 : 2;
        return bytes[2] >= 0x20 && bytes[2] <= 0x7E ? 3 : 2;
    }
    if (next == '_') {
        if (length < 3)
            return more_may_come ? 0 : 2;
        return bytes[2] == 'G' ? string_length(bytes, length, more_may_come, 3) : 2;
    }
    // Replies begin ESC P with a digit or '>'; Alt+Shift+P followed by one of those at once is
    // taken for the start of one.
    if (next == 'P') {
        if (length < 3)
            return more_may_come ? 0 : 2;
        return (bytes[2] >= '0' && bytes[2] <= '9') || bytes[2] == '>' ? string_length(bytes, length, more_may_come, 2) : 2;
    }
    if (next >= 0x80) {
        const int character = utf8_length(bytes + 1, length - 1, more_may_come);
        return character == 0 ? 0 : 1 + character;
    }
    return 2;  // Alt with a character or a control key
}

int is_terminal_reply(const unsigned char *bytes, int length)
{
    if (length < 4 || bytes[0] != 0x1B || keystroke_length(bytes, length, true) != length)
        return 0;
    if (bytes[1] == '[') {
        const unsigned char final = bytes[length - 1];
        if (bytes[2] == '?')
            return final == 'c' || final == 'S';  // device attributes, graphics sizes
        if (bytes[2] == '>')
            return final == 'c';  // secondary device attributes
        return final == 't';  // a size report: no key ends so
    }
    if (bytes[1] == '_' || bytes[1] == 'P')
        return length >= 5 && (bytes[length - 1] == 0x07 || bytes[length - 1] == '\\');
    return 0;
}

static int input_fd = -1;
static bool dropping_replies;
static bool input_ended;
static unsigned char held[4096];
static int held_length;
static timespec last_arrival;

void key_input_open(int fd, bool drop_replies)
{
    input_fd = fd;
    dropping_replies = drop_replies;
    input_ended = false;
    held_length = 0;
}

static long milliseconds_since(const timespec &then)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - then.tv_sec) * 1000L + (now.tv_nsec - then.tv_nsec) / 1000000L;
}

static void remove_held(int start, int count)
{
    std::memmove(held + start, held + start + count, static_cast<size_t>(held_length - start - count));
    held_length -= count;
}

// Reads one byte if one is there within timeout_ms. Returns 1 for a byte, 0 for none.
static int read_byte(int timeout_ms)
{
    if (input_ended || held_length == static_cast<int>(sizeof held))
        return 0;
    pollfd ready = {input_fd, POLLIN, 0};
    const int polled = poll(&ready, 1, timeout_ms);
    if (polled < 0 && errno == EINTR)
        return 0;
    if (polled <= 0)
        return 0;
    if (!(ready.revents & POLLIN)) {
        input_ended = true;  // hung up or closed, with nothing left to read
        return 0;
    }
    const ssize_t got = read(input_fd, held + held_length, 1);
    if (got == 1) {
        ++held_length;
        clock_gettime(CLOCK_MONOTONIC, &last_arrival);
        return 1;
    }
    if (got == 0 || (errno != EINTR && errno != EAGAIN))
        input_ended = true;
    return 0;
}

// The length of the first keystroke held, reading more when it needs more; 0 if none is there yet.
static int first_keystroke()
{
    for (;;) {
        if (dropping_replies) {
            const int reply = keystroke_length(held, held_length, true);
            if (reply > 0 && is_terminal_reply(held, reply)) {
                remove_held(0, reply);
                continue;
            }
        }
        const int length = keystroke_length(held, held_length, true);
        if (length > 0)
            return length;
        if (read_byte(0))
            continue;
        // Nothing more for now: an unfinished sequence counts as it is once it has waited.
        if (held_length > 0 && (input_ended || held_length == static_cast<int>(sizeof held) ||
                                milliseconds_since(last_arrival) >= key_escape_timeout_ms))
            return keystroke_length(held, held_length, false);
        return 0;
    }
}

int key_input_waiting()
{
    return first_keystroke() > 0 || input_ended;
}

int key_input_take(unsigned char *out, int capacity)
{
    const int length = first_keystroke();
    if (length == 0)
        return 0;
    if (out)
        std::memcpy(out, held, static_cast<size_t>(length < capacity ? length : capacity));
    remove_held(0, length);
    return length;
}

int key_input_ended()
{
    return input_ended;
}

const unsigned char *key_input_collect(int timeout_ms, bool (*complete)(const unsigned char *, int), int *length)
{
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (!complete(held, held_length)) {
        const long left = timeout_ms - milliseconds_since(start);
        if (left <= 0 || input_ended || held_length == static_cast<int>(sizeof held))
            break;
        read_byte(static_cast<int>(left));
    }
    *length = held_length;
    return held;
}

void key_input_drop_replies()
{
    int at = 0;
    while (at < held_length) {
        const int length = keystroke_length(held + at, held_length - at, true);
        if (length == 0)
            break;
        if (is_terminal_reply(held + at, length))
            remove_held(at, length);
        else
            at += length;
    }
}
