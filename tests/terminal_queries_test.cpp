// The start-up questions' answers as real terminals give them, what they say, and the way of
// drawing chosen from them.

#include "platform/terminal/keys.h"
#include "platform/terminal/queries.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Parses one batch of bytes into a fresh terminal_answers, so a case starts with nothing known and
// whatever a check finds came from its own bytes. Where a second batch belongs to the same
// terminal, the test calls read_answers itself on the object returned here.
terminal_answers answers_of(const std::string &bytes)
{
    terminal_answers answers;
    // Read as unsigned bytes, so the 8-bit introducers 0x90, 0x9b and 0x9c compare as themselves
    // and not as negative numbers where char is signed.
    read_answers(reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<int>(bytes.size()), answers);
    return answers;
}

// Gives the short names that the tables use for the expected mode, so that a failed comparison
// prints a word rather than an enum number.
const char *name_of(picture_mode mode)
{
    switch (mode) {
    case picture_mode::cells_256: return "256";
    case picture_mode::cells_24bit: return "24bit";
    case picture_mode::sixel: return "sixel";
    case picture_mode::kitty: return "kitty";
    default: return "by answers";
    }
}

// Both rounds of answers, recorded from each terminal (xterm 379, mlterm 3.9, kitty 0.26), with
// the cell size the window-size ioctl gave; and tmux, which answers only the attributes.
TEST(TerminalAnswers, ChooseTheWayEachTerminalShowsBest)
{
    struct {
        const char *terminal;
        std::string first, second;
        // Zero means that the ioctl gave no size, and the size from the terminal's own answer then
        // stands: mlterm's 6;19;10t gives height 19 and width 10, in that order.
        int ioctl_cell_width, ioctl_cell_height;
        const char *colour_term;
        // Expected kitty is checked after the first batch, expected sixel after both. Sixel needs
        // 4 as a parameter of its own in the attributes: ?62;4c counts, ?62:4c does not.
        bool kitty, sixel;
        // Registers come from ?1;0;N S and the sixel size from ?2;0;W;H S. An answer with another
        // status changes nothing: mlterm's ?1;3;0S leaves its earlier 1024 registers and a size of
        // 0 by 0. For truecolour, 1 means that the colour 1:2:3 was read back as set, 0 that
        // something else or a refusal came back, and -1 that no answer came.
        int cell_width, cell_height, registers, sixel_width, sixel_height, truecolour;
        std::string version;
        // Sixel is expected only with a known cell size and not with 16 registers, though 0
        // registers, meaning not told, does not rule it out. Konsole shows both choices: with 8 by
        // 17 cells it gets sixel, with no size it gets kitty.
        const char *mode;
    } cases[] = {
        {"xterm", "\x1bP>|XTerm(379)\x1b\\\x1b[>41;379;0c\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
         "\x1b[?1;3S\x1b[?2;3S\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", 6, 13, nullptr,
         false, false, 6, 13, 0, 0, 0, 1, "XTerm(379)", "24bit"},
        {"xterm -ti vt340", "\x1bP>|XTerm(379)\x1b\\\x1b[?63;1;2;4;6;9;15;16;22;28c",
         "\x1b[?1;0;256S\x1b[?2;0;1000;1000S\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b[?63;1;2;4;6;9;15;16;22;28c", 6, 13,
         nullptr, false, true, 6, 13, 256, 1000, 1000, 1, "XTerm(379)", "sixel"},
        {"foot", "\x1b[6;14;7t\x1bP>|foot(1.13.1)\x1b\\\x1b[>1;011301;0c\x1b[?62;4;22c",
         "\x1b[?1;0;1024S\x1b[?2;0;10000;10000S\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b[?62;4;22c", 7, 14, nullptr, false,
         true, 7, 14, 1024, 10000, 10000, 1, "foot(1.13.1)", "sixel"},
        {"xterm -ti vt340 with its 16 registers", "\x1b[?63;1;2;4;6;9;15;16;22;28c",
         "\x1b[?1;0;16S\x1b[?2;0;1000;1000S\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b[?63;4c", 6, 13, nullptr, false, true,
         6, 13, 16, 1000, 1000, 1, "", "24bit"},
        {"mlterm, its malformed size answer as none", "\x1b[6;19;10t\x1b[?63;1;2;3;4;6;7;15;18;22;29c",
         "\x1b[?1;0;1024S\x1b[?1;3;0S\x1bP1$r0;38;5;16m\x1b\\\x1b[?63;1;2;3;4;6;7;15;18;22;29c", 0, 0, nullptr,
         false, true, 10, 19, 1024, 0, 0, 0, "", "sixel"},
        {"kitty", "\x1b_Gi=31;OK\x1b\\\x1bP>|kitty(0.26.5)\x1b\\\x1b[>1;4000;26c\x1b[?62;c", "", 9, 18, nullptr, true,
         false, 9, 18, 0, 0, 0, -1, "kitty(0.26.5)", "kitty"},
        {"konsole, by its secondary attributes: sixel before kitty graphics",
         "\x1b_Gi=31;OK\x1b\\\x1b[>1;115;0c\x1b[?62;4c", "\x1bP1$r38:2:1:2:3m\x1b\\\x1b[?62;4c", 8, 17, nullptr, true, true,
         8, 17, 0, 0, 0, 1, "", "sixel"},
        {"a terminal of 256 colours", "\x1b[?62;22c", "\x1bP1$r0;38;5;16m\x1b\\\x1b[?62;22c", 0, 0, nullptr, false,
         false, 0, 0, 0, 0, 0, 0, "", "256"},
        {"tmux, with COLORTERM", "\x1b[?1;2c", "\x1b[?1;2c", 0, 0, "truecolor", false, false, 0, 0, 0, 0, 0, -1, "",
         "24bit"},
        {"sixel with no cell size known", "\x1b[?62;4c", "\x1b[?62;4c", 0, 0, nullptr, false, true, 0, 0, 0, 0, 0, -1,
         "", "256"},
        {"a request not understood", "\x1b[?62c", "\x1bP0$r\x1b\\\x1b[?62c", 0, 0, "24bit", false, false, 0, 0, 0, 0, 0,
         0, "", "24bit"},
        {"konsole without a cell size: kitty graphics, as sixel cannot be fitted",
         "\x1b_Gi=31;OK\x1b\\\x1b[>1;115;0c\x1b[?62;4c", "\x1bP1$r38:2:1:2:3m\x1b\\\x1b[?62;4c", 0, 0, nullptr, true,
         true, 0, 0, 0, 0, 0, 1, "", "kitty"},
        {"answers in 8-bit form", "\x90>|XTerm(379)\x9c\x9b?63;1;2;4;6c",
         "\x9b?1;0;256S\x9b?2;0;1000;1000S\x90" "1$r0;38:2::1:2:3m\x9c\x9b?63;4c", 6, 13, nullptr, false, true, 6, 13, 256,
         1000, 1000, 1, "XTerm(379)", "sixel"},
        {"4 only as a sub-parameter: no sixel", "\x1b[?62:4c", "\x1b[?62:4;22:4c", 6, 13, nullptr, false, false, 6, 13, 0,
         0, 0, -1, "", "256"},
        {"kitty's OK followed by more: not OK", "\x1b_Gi=31;OKAY-not-really\x1b\\\x1b[?62;22c", "\x1b[?62;22c", 0, 0,
         nullptr, false, false, 0, 0, 0, 0, 0, -1, "", "256"},
        {"an OK for another image: not OK", "\x1b_Gi=310;OK\x1b\\\x1b[?62;22c", "\x1b[?62;22c", 0, 0, nullptr, false,
         false, 0, 0, 0, 0, 0, -1, "", "256"},
        {"device attributes of 97 bytes", "\x1b[?64;" + std::string(88, ';') + "4c",
         "\x1b[?62c", 6, 13, nullptr, false, true, 6, 13, 0, 0, 0, -1, "", "sixel"},
        {"a name of 1,000 bytes", "\x1bP>|" + std::string(994, 'n') + "\x1b\\\x1b[?62;22c", "\x1b[?62c", 0, 0,
         nullptr, false, false, 0, 0, 0, 0, 0, -1, std::string(994, 'n'), "256"},
        {"keys between the answers", "a\x1b[A\x1bP>|XTerm(379)\x1b\\" "b\x1b[?64;4c", "c", 6, 13, nullptr, false, true, 6,
         13, 0, 0, 0, -1, "XTerm(379)", "sixel"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.terminal);
        terminal_answers answers = answers_of(c.first);
        // Holds for each case because each first batch contains an attributes answer, whatever
        // else surrounds it.
        EXPECT_TRUE(answers.attributes);
        EXPECT_EQ(answers.kitty_images, c.kitty);
        // The ioctl's size replaces the answered one, and does so between the rounds, so the
        // second questions are made from the final cell size.
        if (c.ioctl_cell_width > 0) {
            answers.cell_width = c.ioctl_cell_width;
            answers.cell_height = c.ioctl_cell_height;
        }
        // Built before the second batch is read, so it depends on the first round alone. A case
        // with an empty second batch, kitty's here, stands for a terminal that is asked nothing
        // more, and the check on the questions below is then skipped.
        const std::string second = c.second.empty() ? "" : second_questions(answers);
        // Reads into the same object, so the second round adds to the first. In the case of the
        // long attributes, the later ?62c has no 4, yet sixel must stay true.
        read_answers(reinterpret_cast<const unsigned char *>(c.second.data()), static_cast<int>(c.second.size()), answers);
        EXPECT_EQ(answers.sixel, c.sixel);
        EXPECT_EQ(answers.cell_width, c.cell_width);
        EXPECT_EQ(answers.cell_height, c.cell_height);
        EXPECT_EQ(answers.colour_registers, c.registers);
        EXPECT_EQ(answers.sixel_width, c.sixel_width);
        EXPECT_EQ(answers.sixel_height, c.sixel_height);
        EXPECT_EQ(answers.truecolour, c.truecolour);
        EXPECT_EQ(answers.version, c.version);
        // COLORTERM outweighs the read-back: the refused request leaves truecolour at 0, and
        // "24bit" in the variable still gives 24-bit cells. A terminfo entry does not have that
        // weight, as the next test shows.
        EXPECT_STREQ(name_of(choose_mode(answers, picture_mode::chosen_by_answers, c.colour_term)), c.mode);
        // Sixel's questions go only to a terminal that shows sixel: another may take them for errors.
        if (!second.empty()) {
            // Compares with the final sixel value although the questions saw only the first round,
            // so a new sixel case must have its 4 in the first batch.
            EXPECT_EQ(second.find("\x1b[?2;4;0S") != std::string::npos, c.sixel);
        }
    }
}

// A terminfo entry with RGB or Tc (st's, tmux's where so described) gives 24-bit cells, unless
// the terminal read back a 24-bit colour as something else.
TEST(TerminalAnswers, TheTerminfoEntrySays24BitWhereNoAnswerSaysOtherwise)
{
    const struct {
        // Takes the values of truecolour: 1 is enough without terminfo, 0 overrules terminfo, and
        // only at -1 does the terminfo entry decide.
        int read_back;
        bool terminfo;
        picture_mode mode;
    } cases[] = {{-1, true, picture_mode::cells_24bit}, {0, true, picture_mode::cells_256},
                 {1, false, picture_mode::cells_24bit}, {-1, false, picture_mode::cells_256}};
    for (const auto &c : cases) {
        terminal_answers answers = answers_of("\x1b[?62;22c");
        // Set by hand, as the attributes alone leave the colour unanswered; COLORTERM is passed as
        // null below so that it cannot decide the result.
        answers.truecolour = c.read_back;
        answers.terminfo_24bit = c.terminfo;
        EXPECT_EQ(choose_mode(answers, picture_mode::chosen_by_answers, nullptr), c.mode) << c.read_back << c.terminfo;
    }
}

// What the terminal said it shows, for a picture chosen by hand: said after the run where not.
TEST(TerminalAnswers, WhatTheTerminalOffers)
{
    const struct {
        const char *answers, *colour_term;
        picture_mode mode;
        // Cells of 256 colours count as offered even with no answer at all, while the other modes
        // need a sign: an answer or, for 24-bit cells, COLORTERM.
        bool offered;
    } cases[] = {
        {"\x1b[?62;22c", nullptr, picture_mode::sixel, false},     {"\x1b[?62;4c", nullptr, picture_mode::sixel, true},
        {"\x1b[?62;22c", nullptr, picture_mode::kitty, false},     {"\x1b_Gi=31;OK\x1b\\", nullptr, picture_mode::kitty, true},
        {"\x1b[?62;22c", nullptr, picture_mode::cells_24bit, false}, {"", "truecolor", picture_mode::cells_24bit, true},
        {"\x1bP1$r0;38:2::1:2:3m\x1b\\", nullptr, picture_mode::cells_24bit, true}, {"", nullptr, picture_mode::cells_256, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(terminal_offers(answers_of(c.answers), c.mode, c.colour_term), c.offered) << name_of(c.mode) << " " << c.answers + 1;
}

TEST(TerminalAnswers, AModeChosenByHandStands)
{
    // Reports both kitty graphics and sixel but no cell size, which by answers would give kitty;
    // each mode asked for must come back all the same.
    terminal_answers kitty = answers_of("\x1b_Gi=31;OK\x1b\\\x1b[?62;4c");
    for (const picture_mode mode : {picture_mode::cells_256, picture_mode::cells_24bit, picture_mode::sixel})
        EXPECT_EQ(choose_mode(kitty, mode, nullptr), mode);
    // The other direction: kitty is kept although the terminal has answered nothing.
    EXPECT_EQ(choose_mode(terminal_answers(), picture_mode::kitty, nullptr), picture_mode::kitty);
}

TEST(TerminalAnswers, TheWaitEndsWithTheAttributesOnly)
{
    // Only a whole primary attributes answer ends the wait. ?62;4 lacks its final c, ?1;0;256S has
    // another final letter, and >1;115;0c is the secondary kind. The last case has the attributes
    // arriving inside a string that was never closed, which must still end the wait.
    const std::pair<std::string, bool> cases[] = {
        {"\x1b[?62;4c", true},       {"\x1b[?1;0;256S", false}, {"\x1bP>|XTerm(379)\x1b\\", false},
        {"\x1b[?62;4", false},       {"x\x1b[?1;2c", true},     {"\x1b[6;19;10t", false},
        {"\x9b?62;4c", true},         {"\x1b[>1;115;0c", false}, {"\x1bP>|\x1b[?62c", true},
    };
    for (const auto &[bytes, complete] : cases) {
        SCOPED_TRACE(bytes.substr(1));
        EXPECT_EQ(answers_complete(reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<int>(bytes.size())),
                  complete);
    }
    // Every question ends with the request that brings that answer.
    terminal_answers none;
    // The attributes request has to come last: terminals answer in order, so once its answer is
    // there, an earlier question still unanswered will stay so.
    for (const std::string &questions : {first_questions(true), first_questions(false), second_questions(none)})
        EXPECT_EQ(questions.substr(questions.size() - 3), "\x1b[c");
    // The argument decides whether the cell size is asked of the terminal; its answer is the
    // 6;height;width t form seen above.
    EXPECT_NE(first_questions(true).find("\x1b[16t"), std::string::npos);
    EXPECT_EQ(first_questions(false).find("\x1b[16t"), std::string::npos);
}

TEST(TerminalAnswers, SixelRoundingFollowsTheTerminalsName)
{
    // The secondary attributes decide here. The leading 1 is not enough, since kitty's 1;4000 must
    // give false and konsole's 1;115 true; this is what puts sixel before kitty graphics for
    // konsole in the first table.
    EXPECT_FALSE(shows_sixel_faster(answers_of("\x1b[>41;379;0c")));
    EXPECT_FALSE(shows_sixel_faster(answers_of("\x1b[>1;4000;26c")));
    EXPECT_TRUE(shows_sixel_faster(answers_of("\x1b[>1;115;0c")));
    terminal_answers answers;
    // With no version answer the name is empty, and the rounding must not be taken for xterm's.
    EXPECT_FALSE(sixel_rounds_as_xterm(answers));
    answers.version = "XTerm(379)";
    EXPECT_TRUE(sixel_rounds_as_xterm(answers));
    answers.version = "kitty(0.26.5)";
    EXPECT_FALSE(sixel_rounds_as_xterm(answers));
}

}  // namespace
