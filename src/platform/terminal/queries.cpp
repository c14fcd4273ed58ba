#include "platform/terminal/queries.h"
#include "platform/terminal/keys.h"

#include <cstring>
#include <vector>

static const char kitty_query[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
static const char attributes_query[] = "\x1b[c";

std::string first_questions(bool ask_cell_size)
{
    std::string out = kitty_query;
    if (ask_cell_size)
        out += "\x1b[16t";
    out += "\x1b[>0q\x1b[>c";
    out += attributes_query;
    return out;
}

std::string second_questions(const terminal_answers &answers)
{
    std::string out;
    if (answers.sixel)
        out += "\x1b[?1;1;0S\x1b[?2;4;0S";  // the registers, the largest image ever allowed
    out += "\x1b[38;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m";
    out += attributes_query;
    return out;
}

// The numbers of a reply's parameters, split at ';' and ':'; an empty one is -1.
static std::vector<int> numbers(const unsigned char *from, const unsigned char *to)
{
    std::vector<int> out;
    int value = -1;
    for (const unsigned char *at = from; at < to; ++at) {
        if (*at >= '0' && *at <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (*at - '0');
            if (value > 100000)
                value = 100000;
        } else if (*at == ';' || *at == ':') {
            out.push_back(value);
            value = -1;
        } else {
            break;
        }
    }
    out.push_back(value);
    return out;
}

static bool starts(const unsigned char *bytes, int length, const char *text)
{
    const int text_length = static_cast<int>(std::strlen(text));
    return length >= text_length && std::memcmp(bytes, text, static_cast<size_t>(text_length)) == 0;
}

bool answers_complete(const unsigned char *bytes, int length)
{
    for (int at = 0; at < length;) {
        const int keystroke = keystroke_length(bytes + at, length - at, true);
        if (keystroke == 0)
            return false;
        if (is_terminal_reply(bytes + at, keystroke) && starts(bytes + at, keystroke, "\x1b[?") &&
            bytes[at + keystroke - 1] == 'c')
            return true;
        at += keystroke;
    }
    return false;
}

// The SGR read back: 24-bit red 1, green 2, blue 3, written with ';' or ':', with or without
// the colour space's place. A terminal that keeps only 256 colours answers another colour.
static bool shows_colour_set(const std::vector<int> &parameters)
{
    auto are_1_2_3 = [&](size_t at) {
        return at + 2 < parameters.size() && parameters[at] == 1 && parameters[at + 1] == 2 && parameters[at + 2] == 3;
    };
    for (size_t i = 0; i + 1 < parameters.size(); ++i)
        if (parameters[i] == 38 && parameters[i + 1] == 2 && (are_1_2_3(i + 2) || are_1_2_3(i + 3)))
            return true;
    return false;
}

static void read_answer(const unsigned char *bytes, int length, terminal_answers &answers)
{
    const unsigned char *end = bytes + length;
    if (starts(bytes, length, "\x1b_G")) {
        if (starts(bytes, length, "\x1b_Gi=31;OK"))
            answers.kitty_images = true;
        if (starts(bytes, length, "\x1b_Gi=32;OK"))
            answers.kitty_shared_memory = true;
    } else if (starts(bytes, length, "\x1b[?") && end[-1] == 'c') {
        answers.attributes = true;
        const std::vector<int> parameters = numbers(bytes + 3, end - 1);
        for (size_t i = 1; i < parameters.size(); ++i)
            if (parameters[i] == 4)
                answers.sixel = true;
    } else if (starts(bytes, length, "\x1b[?") && end[-1] == 'S') {
        // Item ; status 0 (success) ; values. Anything else, such as mlterm's "1;3;0", is no answer.
        const std::vector<int> parameters = numbers(bytes + 3, end - 1);
        if (parameters.size() == 3 && parameters[0] == 1 && parameters[1] == 0 && parameters[2] > 0)
            answers.colour_registers = parameters[2];
        if (parameters.size() == 4 && parameters[0] == 2 && parameters[1] == 0 && parameters[2] > 0 && parameters[3] > 0) {
            answers.sixel_width = parameters[2];
            answers.sixel_height = parameters[3];
        }
    } else if (starts(bytes, length, "\x1b[>") && end[-1] == 'c') {
        const std::vector<int> parameters = numbers(bytes + 3, end - 1);
        if (parameters.size() >= 2) {
            answers.terminal_kind = parameters[0];
            answers.terminal_version = parameters[1];
        }
    } else if (starts(bytes, length, "\x1b[6;") && end[-1] == 't') {
        const std::vector<int> parameters = numbers(bytes + 2, end - 1);
        if (parameters.size() == 3 && parameters[1] > 0 && parameters[2] > 0) {
            answers.cell_height = parameters[1];
            answers.cell_width = parameters[2];
        }
    } else if (starts(bytes, length, "\x1bP>|")) {
        const int text_end = end[-1] == 0x07 ? length - 1 : length - 2;
        answers.version.assign(reinterpret_cast<const char *>(bytes) + 4, static_cast<size_t>(text_end > 4 ? text_end - 4 : 0));
    } else if (starts(bytes, length, "\x1bP1$r")) {
        answers.truecolour = shows_colour_set(numbers(bytes + 5, end)) ? 1 : 0;
    } else if (starts(bytes, length, "\x1bP0$r")) {
        answers.truecolour = 0;  // the request was not understood
    }
}

void read_answers(const unsigned char *bytes, int length, terminal_answers &answers)
{
    for (int at = 0; at < length;) {
        int keystroke = keystroke_length(bytes + at, length - at, true);
        if (keystroke == 0)
            keystroke = keystroke_length(bytes + at, length - at, false);
        if (is_terminal_reply(bytes + at, keystroke))
            read_answer(bytes + at, keystroke, answers);
        at += keystroke;
    }
}

picture_mode choose_mode(const terminal_answers &answers, picture_mode wanted, const char *colour_term)
{
    if (wanted != picture_mode::chosen_by_answers)
        return wanted;
    if (answers.kitty_images && !(answers.sixel && shows_sixel_faster(answers)))
        return picture_mode::kitty;
    if (answers.sixel && answers.cell_width > 0 && (answers.colour_registers == 0 || answers.colour_registers >= 256))
        return picture_mode::sixel;
    if (answers.truecolour == 1)
        return picture_mode::cells_24bit;
    if (colour_term && (std::strcmp(colour_term, "truecolor") == 0 || std::strcmp(colour_term, "24bit") == 0))
        return picture_mode::cells_24bit;
    return picture_mode::cells_256;
}

bool shows_sixel_faster(const terminal_answers &answers)
{
    return answers.terminal_kind == 1 && answers.terminal_version == 115;
}

bool sixel_rounds_as_xterm(const terminal_answers &answers)
{
    return answers.version.compare(0, 6, "XTerm(") == 0;
}
