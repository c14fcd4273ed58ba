// libFuzzer target for what the terminal host reads from a terminal it does not trust: its
// answers and keys, and the sizes it claims. Each input is a stream of bytes as a terminal
// might send them, its first bytes also the terminal's size and its cells'.
//
// Invariants: no crash and nothing undefined (AddressSanitizer, UndefinedBehaviorSanitizer);
// the pieces cut the stream whole; kitty graphics only where kitty's OK came, sixel only where
// the device attributes list 4; every answer well formed by a plain reading of the protocols,
// wrapped in keys, gives back exactly those keys (no key from an answer, no key lost); the
// picture's area within the terminal and within its bounds.

#include "platform/terminal/half_blocks.h"
#include "platform/terminal/keys.h"
#include "platform/terminal/queries.h"
#include "platform/terminal/sixel.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

static void check(bool holds, const char *what)
{
    if (!holds) {
        fprintf(stderr, "invariant broken: %s\n", what);
        abort();
    }
}

// --- The pieces, the answers and the mode chosen from them ---

static bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// kitty's OK, found by a plain search: "Gi=31" after an APC, then ";OK" and a terminator.
static bool has_kitty_ok(const std::string &stream)
{
    for (const std::string introducer : {"\x1b_G", "\x9fG"})
        for (size_t at = stream.find(introducer); at != std::string::npos; at = stream.find(introducer, at + 1)) {
            const size_t ok = stream.find(";OK", at);
            if (ok == std::string::npos || ok + 3 >= stream.size())
                continue;
            const char end = stream[ok + 3];
            if ((end == '\x1b' || end == '\x07' || end == '\x9c') && contains(stream.substr(at, ok - at), "i=31"))
                return true;
        }
    return false;
}

// The device attributes with 4 among their parameters: "[?" or 0x9B "?", digits, ';' and ':'
// up to "c", and one of the parameters after the first, up to its sub-parameters, 4.
static bool lists_sixel(const std::string &stream)
{
    for (size_t at = 0; at < stream.size(); ++at) {
        size_t from;
        if (stream.compare(at, 3, "\x1b[?") == 0)
            from = at + 3;
        else if (stream.compare(at, 2, "\x9b?") == 0)
            from = at + 2;
        else
            continue;
        size_t end = from;
        while (end < stream.size() && ((stream[end] >= '0' && stream[end] <= '9') || stream[end] == ';' || stream[end] == ':'))
            ++end;
        if (end >= stream.size() || stream[end] != 'c')
            continue;
        const std::string parameters = stream.substr(from, end - from);
        size_t start = 0;
        for (int index = 0; start <= parameters.size(); ++index) {
            size_t stop = parameters.find(';', start);
            if (stop == std::string::npos)
                stop = parameters.size();
            std::string value = parameters.substr(start, stop - start);
            value = value.substr(0, value.find(':'));
            value.erase(0, value.find_first_not_of('0') == std::string::npos ? value.size() : value.find_first_not_of('0'));
            if (index >= 1 && value == "4")
                return true;
            start = stop + 1;
        }
    }
    return false;
}

static void check_answers(const uint8_t *data, size_t size)
{
    const int length = static_cast<int>(size);
    for (int at = 0; at < length;) {
        int piece = keystroke_length(data + at, length - at, true);
        if (piece == 0)
            piece = keystroke_length(data + at, length - at, false);
        check(piece >= 1 && piece <= length - at, "a piece within the stream");
        is_terminal_reply(data + at, piece);
        at += piece;
    }
    answers_complete(data, length);
    terminal_answers answers;
    read_answers(data, length, answers);
    const std::string stream(reinterpret_cast<const char *>(data), size);
    const picture_mode mode = choose_mode(answers, picture_mode::chosen_by_answers, nullptr);
    check(mode != picture_mode::kitty || has_kitty_ok(stream), "kitty graphics without kitty's OK");
    check(mode != picture_mode::sixel || lists_sixel(stream), "sixel without the attributes listing it");
    check(answers.version.size() <= size, "a name longer than the stream");
    second_questions(answers);
}

// --- Answers wrapped in keys, through the key reader ---

// An answer as the protocols write it, read plainly: a control sequence with a private marker
// (or one of the reports t and n), or a control string of printable text; 7-bit or 8-bit.
// Its length at the start of `s`, or 0.
static size_t well_formed_answer(const std::string &s, size_t at)
{
    const size_t most = 8000;
    auto byte = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0; };
    size_t i = at;
    bool eight_bit = false;
    char kind;
    if (byte(i) == 0x1B && (byte(i + 1) == '[' || byte(i + 1) == 'P' || byte(i + 1) == ']' || byte(i + 1) == '_')) {
        kind = static_cast<char>(byte(i + 1));
        i += 2;
    } else if (byte(i) == 0x9B || byte(i) == 0x90 || byte(i) == 0x9D || byte(i) == 0x9F) {
        kind = byte(i) == 0x9B ? '[' : byte(i) == 0x90 ? 'P' : byte(i) == 0x9D ? ']' : '_';
        eight_bit = true;
        i += 1;
    } else {
        return 0;
    }
    if (kind == '[') {
        const bool marked = byte(i) >= '<' && byte(i) <= '?';
        if (byte(i) == '[')
            return 0;
        while (byte(i) >= 0x30 && byte(i) <= 0x3F && i - at < most)
            ++i;
        while (byte(i) >= 0x20 && byte(i) <= 0x2F && i - at < most)
            ++i;
        const unsigned char final = byte(i);
        if (final < 0x40 || final > 0x7E)
            return 0;
        if (!marked && final != 't' && final != 'n')
            return 0;
        return i + 1 - at;
    }
    const unsigned char first = byte(i);
    if (!eight_bit && kind == 'P' && !(first >= 0x20 && first <= 0x3F))
        return 0;
    if (!eight_bit && kind == ']' && !((first >= '0' && first <= '9') || first == 'l' || first == 'L'))
        return 0;
    if (!eight_bit && kind == '_' && first != 'G')
        return 0;
    while (byte(i) >= 0x20 && byte(i) <= 0x7E && i - at < most)
        ++i;
    if (byte(i) == 0x07 || (eight_bit && byte(i) == 0x9C))
        return i + 1 - at;
    if (byte(i) == 0x1B && byte(i + 1) == '\\')
        return i + 2 - at;
    return 0;
}

// Keys that no answer can swallow: whole, and none an Esc that waits for what follows.
static const char *const keys[] = {"a", "q", " ", "\x03", "\r", "\xc3\xa9", "\xe2\x82\xac", "\x1b[A", "\x1b[1;5C",
                                   "\x1b[15~", "\x1bOP", ("\x1b" "x"), "\x7f", "\x1b[200~", "Z"};

static void check_keys_around_answers(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    std::string stream;
    std::vector<std::string> expected;
    size_t answers = 0;
    for (size_t at = 0; at < input.size();) {
        const size_t answer = well_formed_answer(input, at);
        if (answer == 0) {
            ++at;
            continue;
        }
        const std::string key = keys[(at + answer) % (sizeof keys / sizeof keys[0])];
        if (answers % 2 == 0) {
            stream += key;
            expected.push_back(key);
        }
        stream += input.substr(at, answer);
        ++answers;
        at += answer;
    }
    stream += "q";
    expected.push_back("q");

    int ends[2];
    if (pipe(ends) != 0)
        return;
    fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
    if (write(ends[1], stream.data(), stream.size()) != static_cast<ssize_t>(stream.size())) {
        close(ends[0]);
        close(ends[1]);
        return;
    }
    close(ends[1]);  // the input ends: nothing waits on time
    key_input_open(ends[0], true);
    key_input_expect_answers();
    std::vector<std::string> taken;
    for (int looks = 0; looks < 100000 && taken.size() <= expected.size(); ++looks) {
        if (!key_input_waiting())
            continue;
        unsigned char key[64];
        const int length = key_input_take(key, sizeof key);
        if (length == 0)
            break;  // the end of the input
        taken.emplace_back(reinterpret_cast<const char *>(key), static_cast<size_t>(length < 64 ? length : 64));
    }
    close(ends[0]);
    check(taken == expected, "the keys around the answers, exactly");
}

// --- The picture's geometry, for any size claimed ---

static void check_geometry(const uint8_t *data, size_t size)
{
    if (size < 8)
        return;
    auto number = [&](int at) { return data[at] << 8 | data[at + 1]; };
    const int columns = number(0) ? number(0) : 1, rows = number(2) ? number(2) : 1;
    const int cell_width = number(4), cell_height = number(6);
    picture_cell_shape(cell_width, cell_height);
    picture_fit(columns, rows);
    int left, top, area_columns, area_rows;
    picture_place(&left, &top, &area_columns, &area_rows);
    check(area_columns >= 1 && area_rows >= 1 && area_columns <= 640 && area_rows <= 200, "an area within bounds");
    check(left >= 0 && top >= 0 && left + area_columns <= columns && top + area_rows <= rows, "an area within the terminal");
    const long pixels_across = static_cast<long>(columns) * (cell_width ? cell_width : 1);
    const long pixels_down = static_cast<long>(rows) * (cell_height ? cell_height : 1);
    int width, height;
    sixel_size(static_cast<int>(pixels_across < 2560 ? pixels_across : 2560),
               static_cast<int>(pixels_down < 1920 ? pixels_down : 1920), size > 9 ? data[8] * 16 : 0,
               size > 9 ? data[9] * 16 : 0, &width, &height);
    check(width >= 4 && height >= 3 && width * 3 == height * 4 && width <= 2560 && height <= 1920, "a sixel picture of 4:3 within bounds");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    check_answers(data, size);
    check_keys_around_answers(data, size);
    check_geometry(data, size);
    return 0;
}
