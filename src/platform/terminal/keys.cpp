#include "platform/terminal/keys.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <unistd.h>

int key_escape_timeout_ms = 50;
int key_reply_gap_ms = 500;

// The C1 controls in their 8-bit form, as a terminal may begin (and end) its answers.
static const unsigned char dcs = 0x90, sos = 0x98, csi = 0x9B, string_terminator = 0x9C, osc = 0x9D, pm = 0x9E,
                           apc = 0x9F;

static bool is_eight_bit_string(unsigned char byte)
{
    return byte == dcs || byte == sos || byte == osc || byte == pm || byte == apc;
}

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

// Parameters and intermediates (0x20..0x3F) up to a final byte (0x40..0x7E), from `start`, as
// long as they go: the protocol sets no limit. A byte that cannot be part of it ends it early.
static int csi_length(const unsigned char *bytes, int length, bool more_may_come, int start)
{
    for (int i = start; i < length; ++i) {
        const unsigned char c = bytes[i];
        if (c >= 0x40 && c <= 0x7E)
            return i + 1;
        if (c < 0x20 || c > 0x3F)
            return i;
    }
    return more_may_come ? 0 : length;
}

// A control string (DCS, OSC, APC, PM, SOS) from `start` to its end: ESC \ or BEL, or in the
// 8-bit form also the 8-bit ST. An Esc that starts something else ends it early.
static int string_length(const unsigned char *bytes, int length, bool more_may_come, int start, bool eight_bit)
{
    for (int i = start; i < length; ++i) {
        if (bytes[i] == 0x07 || (eight_bit && bytes[i] == string_terminator))
            return i + 1;
        if (bytes[i] == 0x1B) {
            if (i + 1 >= length)
                return more_may_come ? 0 : length;
            return bytes[i + 1] == '\\' ? i + 2 : i;
        }
    }
    return more_may_come ? 0 : length;
}

// Which Esc + character begins a control string rather than being Alt with that character:
// the character after it says. A DCS answer goes on with a parameter or an intermediate, an
// OSC answer with its number (or xterm's l and L), kitty's APC with G.
static bool begins_string(unsigned char introducer, unsigned char next)
{
    if (introducer == 'P')
        return next >= 0x20 && next <= 0x3F;
    if (introducer == ']')
        return (next >= '0' && next <= '9') || next == 'l' || next == 'L';
    if (introducer == '_')
        return next == 'G';
    return false;
}

int keystroke_length(const unsigned char *bytes, int length, bool more_may_come)
{
    if (length <= 0)
        return 0;
    if (bytes[0] == csi)
        return csi_length(bytes, length, more_may_come, 1);
    if (is_eight_bit_string(bytes[0]))
        return string_length(bytes, length, more_may_come, 1, true);
    if (bytes[0] >= 0x80)
        return utf8_length(bytes, length, more_may_come);
    if (bytes[0] != 0x1B)
        return 1;
    if (length < 2)
        return more_may_come ? 0 : 1;
    const unsigned char next = bytes[1];
    if (next == 0x1B)
        return 1;  // Esc, then another key
    if (next == '[') {
        if (length > 2 && bytes[2] == '[') {  // the Linux console's F1..F5: ESC [ [ A..E
            if (length < 4)
                return more_may_come ? 0 : 3;
            return bytes[3] >= 0x40 && bytes[3] <= 0x7E ? 4 : 3;
        }
        return csi_length(bytes, length, more_may_come, 2);
    }
    if (next == 'O') {
        if (length < 3)
            return more_may_come ? 0 : 2;
        return bytes[2] >= 0x20 && bytes[2] <= 0x7E ? 3 : 2;
    }
    if (next == 'P' || next == ']' || next == '_') {
        if (length < 3)
            return more_may_come ? 0 : 2;
        return begins_string(next, bytes[2]) ? string_length(bytes, length, more_may_come, 2, false) : 2;
    }
    if (next >= 0x80) {
        const int character = utf8_length(bytes + 1, length - 1, more_may_come);
        return character == 0 ? 0 : 1 + character;
    }
    return 2;  // Alt with a character or a control key
}

// Where a piece's control sequence or string begins after its introducer (ESC [ or 0x9B, ...),
// and which it is: '[' for CSI, 'P', ']', '_' for the strings; 0 for a key.
static char form_of(const unsigned char *bytes, int length, int *body)
{
    if (length >= 1 && bytes[0] == csi) {
        *body = 1;
        return '[';
    }
    if (length >= 1 && is_eight_bit_string(bytes[0])) {
        *body = 1;
        return 'P';
    }
    if (length >= 3 && bytes[0] == 0x1B) {
        *body = 2;
        if (bytes[1] == '[' && bytes[2] != '[')
            return '[';
        if ((bytes[1] == 'P' || bytes[1] == ']' || bytes[1] == '_') && begins_string(bytes[1], bytes[2]))
            return bytes[1];
    }
    return 0;
}

int is_terminal_reply(const unsigned char *bytes, int length)
{
    int body = 0;
    const char form = form_of(bytes, length, &body);
    if (form == 0)
        return 0;
    if (form != '[' || length <= body)
        return 1;  // no key sends a control string, whole or cut short, nor an 8-bit CSI alone
    const unsigned char marker = bytes[body];
    if (marker >= '<' && marker <= '?')
        return 1;  // a private answer: device attributes, graphics, modes; no key has one
    const unsigned char final = bytes[length - 1];
    if (final < 0x40 || final > 0x7E)
        return 1;  // cut short after its parameters, which no key is: an answer broken off
    if (final == 't' || final == 'n')
        return 1;  // a window or a status report
    return final == 'y' && std::memchr(bytes + body, '$', static_cast<size_t>(length - body)) != nullptr;  // DECRPM
}

int is_unfinished_reply(const unsigned char *bytes, int length)
{
    int body = 0;
    return form_of(bytes, length, &body) != 0 && keystroke_length(bytes, length, true) == 0;
}

// The answer to the primary device attributes (CSI ? ... c), which ends each round of questions.
static bool is_attributes_answer(const unsigned char *bytes, int length)
{
    int body = 0;
    return form_of(bytes, length, &body) == '[' && bytes[body] == '?' && bytes[length - 1] == 'c' &&
           is_terminal_reply(bytes, length);
}

static int input_fd = -1;
static bool dropping_replies;
static bool input_ended;
static unsigned char held[4096];
static int held_length;
static timespec last_arrival;

// An answer longer than the bytes held is passed over as it comes, up to its end.
enum class passing { nothing, sequence, string, string_after_escape };
static passing passing_over;
static bool passing_eight_bit;

static int rounds_awaited;     // rounds of questions whose device attributes have not come
static timespec awaited_since;  // the last question
static const int longest_await_ms = 10000;

void key_input_open(int fd, bool drop_replies)
{
    input_fd = fd;
    dropping_replies = drop_replies;
    input_ended = false;
    held_length = 0;
    passing_over = passing::nothing;
    rounds_awaited = 0;
}

static long milliseconds_since(const timespec &then)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - then.tv_sec) * 1000L + (now.tv_nsec - then.tv_nsec) / 1000000L;
}

void key_input_expect_answers()
{
    ++rounds_awaited;
    clock_gettime(CLOCK_MONOTONIC, &awaited_since);
}

static bool answers_awaited()
{
    return rounds_awaited > 0 && milliseconds_since(awaited_since) < longest_await_ms;
}

static void remove_held(int start, int count)
{
    if (dropping_replies && is_attributes_answer(held + start, count) && rounds_awaited > 0)
        --rounds_awaited;
    std::memmove(held + start, held + start + count, static_cast<size_t>(held_length - start - count));
    held_length -= count;
}

// One byte of an answer being passed over: whether it was the answer's (else it is kept).
static bool pass_over(unsigned char byte)
{
    switch (passing_over) {
    case passing::nothing:
        return false;
    case passing::sequence:
        if (byte >= 0x20 && byte <= 0x3F)
            return true;
        passing_over = passing::nothing;
        return byte >= 0x40 && byte <= 0x7E;
    case passing::string:
        if (byte == 0x1B)
            passing_over = passing::string_after_escape;
        else if (byte == 0x07 || (passing_eight_bit && byte == string_terminator))
            passing_over = passing::nothing;
        return true;
    case passing::string_after_escape:
        passing_over = passing::nothing;
        if (byte == '\\')
            return true;
        held[held_length++] = 0x1B;  // something else begins with this Esc
        return false;
    }
    return false;
}

// Reads one byte if one is there within timeout_ms. Returns 1 for a byte read (kept, or
// passed over), 0 for none.
static int read_byte(int timeout_ms)
{
    if (input_ended || held_length >= static_cast<int>(sizeof held) - 1)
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
    unsigned char byte;
    const ssize_t got = read(input_fd, &byte, 1);
    if (got == 1) {
        if (!pass_over(byte))
            held[held_length++] = byte;
        clock_gettime(CLOCK_MONOTONIC, &last_arrival);
        return 1;
    }
    if (got == 0 || (errno != EINTR && errno != EAGAIN))
        input_ended = true;
    return 0;
}

// The held bytes are one answer, unfinished, that fills them: they go, and the rest of it is
// passed over as it comes.
static void pass_over_held_answer()
{
    int body = 0;
    const char form = form_of(held, held_length, &body);
    passing_over = form == '[' ? passing::sequence : passing::string;
    passing_eight_bit = held[0] >= 0x80;
    if (passing_over == passing::string && held[held_length - 1] == 0x1B)
        passing_over = passing::string_after_escape;
    held_length = 0;
}

// Bytes read at most per look for keys: a stream of answers cannot hold up a frame.
static const int most_bytes_a_look = 1024;

// The length of the first keystroke held, reading more (up to `budget` bytes) when it needs
// more; 0 if none is there yet.
static int first_keystroke(int budget)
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
        const bool unfinished_answer = dropping_replies && is_unfinished_reply(held, held_length);
        if (held_length >= static_cast<int>(sizeof held) - 1) {
            if (!unfinished_answer)
                return keystroke_length(held, held_length, false);
            pass_over_held_answer();
            continue;
        }
        if (budget > 0 && read_byte(0)) {
            --budget;
            continue;
        }
        if (held_length == 0)
            return 0;
        // Nothing more for now. An answer arriving slowly waits for its next byte, and one cut
        // off goes: neither is a key. Else an Esc (or the start of a sequence) counts as it is,
        // once it has waited; longer while answers are still to come, which may arrive slowly.
        const long waited = milliseconds_since(last_arrival);
        if (unfinished_answer) {
            if (!input_ended && waited < key_reply_gap_ms)
                return 0;
            held_length = 0;
            continue;
        }
        int patience = key_escape_timeout_ms;
        if (dropping_replies && answers_awaited() && key_reply_gap_ms > patience)
            patience = key_reply_gap_ms;
        if (input_ended || waited >= patience)
            return keystroke_length(held, held_length, false);
        return 0;
    }
}

int key_input_waiting()
{
    return first_keystroke(most_bytes_a_look) > 0 || (input_ended && held_length == 0);
}

int key_input_take(unsigned char *out, int capacity)
{
    const int length = first_keystroke(most_bytes_a_look);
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

// Whether the bytes held end in the middle of an answer, or with an Esc that may begin one.
static bool answer_arriving()
{
    for (int at = 0; at < held_length;) {
        const int piece = keystroke_length(held + at, held_length - at, true);
        if (piece == 0)
            return true;
        at += piece;
    }
    return passing_over != passing::nothing;
}

const unsigned char *key_input_collect(int timeout_ms, bool (*complete)(const unsigned char *, int), int *length)
{
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (!complete(held, held_length)) {
        long left = timeout_ms - milliseconds_since(start);
        // An answer still arriving, a byte at a time (over a slow connection), keeps the wait
        // going while its bytes keep coming, up to a few times the wait.
        if (left <= 0 && answer_arriving() && milliseconds_since(start) < 5L * timeout_ms)
            left = key_reply_gap_ms - milliseconds_since(last_arrival);
        if (left <= 0 || input_ended || held_length >= static_cast<int>(sizeof held) - 1)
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
