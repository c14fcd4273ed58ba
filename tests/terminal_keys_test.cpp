// The terminal's key reader: how many bytes one keystroke takes, and that reading from a real
// descriptor takes one keystroke at a time and leaves the rest where it was.

#include "platform/terminal/keys.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string repeated(const std::string &piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

int length_of(const std::string &bytes, bool more_may_come)
{
    return keystroke_length(reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<int>(bytes.size()),
                            more_may_come);
}

struct keystroke_case {
    const char *what;
    std::string bytes;
    int while_more_may_come;  // 0: it may not be complete yet
    int when_nothing_follows;
};

TEST(KeystrokeLength, TakesOneWholeKeyOfEachKind)
{
    const keystroke_case cases[] = {
        {"a letter", "a", 1, 1},
        {"a paste: only its first key", "abc", 1, 1},
        {"Ctrl-C, a byte like any other", "\x03", 1, 1},
        {"UTF-8 of 2 bytes", "\xc3\xa9x", 2, 2},
        {"UTF-8 of 3 bytes", "\xe2\x82\xac", 3, 3},
        {"UTF-8 of 4 bytes", "\xf0\x9f\x98\x80", 4, 4},
        {"a character still arriving", "\xe2\x82", 0, 2},
        {"a broken character", "\xe2" "a", 1, 1},
        {"a stray continuation byte", "\x80\x80", 1, 1},
        {"Ctrl+Up: CSI with parameters", "\x1b[1;5Ab", 6, 6},
        {"the start of a paste", "\x1b[200~hello", 6, 6},
        {"an arrow", "\x1b[A\x1b[B", 3, 3},
        {"CSI still arriving", "\x1b[1;", 0, 4},
        {"CSI cut by a control byte", "\x1b[1\x03", 3, 3},
        {"F1 as SS3", "\x1bOPq", 3, 3},
        {"SS3 still arriving", "\x1bO", 0, 2},
        {"the Linux console's F1", "\x1b[[A", 4, 4},
        {"Alt+a", "\x1b" "ab", 2, 2},
        {"Alt with a UTF-8 character", "\x1b\xc3\xa9", 3, 3},
        {"Alt+_ rather than a reply", "\x1b_x", 2, 2},
        {"Esc alone, so far", "\x1b", 0, 1},
        {"Esc, then Esc", "\x1b\x1b[A", 1, 1},
        {"a kitty graphics reply", "\x1b_Gi=31;OK\x1b\\z", 12, 12},
        {"a device attributes reply", "\x1b[?62;4;22cz", 11, 11},
        {"a setting read back", "\x1bP1$r0;38:2::1:2:3m\x1b\\z", 21, 21},
        {"the terminal's name", "\x1bP>|XTerm(379)\x1b\\z", 16, 16},
        {"a name still arriving", "\x1bP>|XTe", 0, 7},
        {"Alt+P rather than a reply", "\x1bPa", 2, 2},
        {"Alt+P, so far", "\x1bP", 0, 2},
        {"device attributes of 96 bytes", "\x1b[?" + repeated("4;", 46) + "cz", 96, 96},
        {"a name of 1,000 bytes", "\x1bP>|" + repeated("x", 994) + "\x1b\\z", 1000, 1000},
        {"a setting of 600 bytes read back", "\x1bP1$r" + repeated("0;", 296) + "m\x1b\\z", 600, 600},
        {"8-bit device attributes", "\x9b?62;22cz", 8, 8},
        {"an 8-bit name, 8-bit ST", "\x90>|XTerm(379)\x9cz", 14, 14},
        {"an 8-bit string still arriving", "\x90>|XTe", 0, 6},
        {"a colour read back (OSC)", "\x1b]11;rgb:0000/0000/0000\x1b\\z", 25, 25},
        {"an OSC ended by BEL", "\x1b]10;rgb:ffff/ffff/ffff\x07z", 24, 24},
        {"Alt+] rather than a reply", "\x1b]x", 2, 2},
    };
    for (const keystroke_case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(length_of(c.bytes, true), c.while_more_may_come);
        EXPECT_EQ(length_of(c.bytes, false), c.when_nothing_follows);
    }
}

TEST(KeystrokeLength, TellsRepliesFromKeys)
{
    const std::pair<std::string, int> cases[] = {
        {"\x1b[?62;4c", 1}, {"\x1b[?1;2c", 1}, {"\x1b_Gi=31;OK\x1b\\", 1}, {"\x1b_Gi=31;ENOENT\x07", 1},
        {"\x1b[1;5A", 0},   {"\x1b[c", 0},     {"\x1b_x", 0},               {"c", 0},
        {"\x1b[6;19;10t", 1}, {"\x1b[?2;0;480;312S", 1}, {"\x1b[>41;379;0c", 1}, {"\x1bP>|XTerm(379)\x1b\\", 1},
        {"\x1bP1$r0m\x1b\\", 1}, {"\x1b[1;2S", 0}, {"\x1b[15;5~", 0}, {"\x1bPa", 0},
        {"\x9b?62;22c", 1}, {"\x90>|XTerm(379)\x9c", 1}, {"\x9f" "Gi=31;OK\x9c", 1}, {"\x1b]11;rgb:0/0/0\x07", 1},
        {"\x1b[?62:4c", 1}, {"\x1b[?" + repeated("4;", 31) + "c", 1}, {"\x1b[?2004;1$y", 1}, {"\x1b[0n", 1},
        {"\x1b[200~", 0}, {"\x1b[1;5u", 0}, {"\x1b[a", 0}, {"\xc2\x9b", 0}, {"\x9b", 1}, {"\x1b[6;20;1", 1},
    };
    for (const auto &[bytes, reply] : cases) {
        SCOPED_TRACE(bytes.substr(1));
        EXPECT_EQ(is_terminal_reply(reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<int>(bytes.size())),
                  reply);
    }
}

// A pipe stands in for the terminal: the reader sees bytes arrive exactly as a tty gives them.
class KeyInput : public ::testing::Test {
protected:
    int ends[2] = {-1, -1};

    void SetUp() override
    {
        ASSERT_EQ(pipe(ends), 0);
        fcntl(ends[0], F_SETFL, O_NONBLOCK);  // only for the test's own look at what is left
        key_escape_timeout_ms = 50;
    }
    void TearDown() override
    {
        close(ends[0]);
        if (ends[1] >= 0)
            close(ends[1]);
        key_escape_timeout_ms = 50;
    }
    void type(const std::string &bytes) { ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    std::string take()
    {
        unsigned char key[64];
        const int length = key_input_take(key, sizeof key);
        return std::string(reinterpret_cast<char *>(key), static_cast<size_t>(length));
    }
    std::string left_in_pipe()
    {
        char rest[256];
        const ssize_t got = read(ends[0], rest, sizeof rest);
        return got > 0 ? std::string(rest, static_cast<size_t>(got)) : "";
    }
};

TEST_F(KeyInput, APasteGivesOneKeyAndLeavesTheRestUnread)
{
    key_input_open(ends[0], true);
    type("a\x1b[Bc");
    EXPECT_TRUE(key_input_waiting());
    EXPECT_TRUE(key_input_waiting());  // looking does not take it
    EXPECT_EQ(take(), "a");
    EXPECT_EQ(left_in_pipe(), "\x1b[Bc");  // still with the terminal, for whatever runs next
}

// The time-out is set for each step rather than waited for: a minute that cannot pass during the
// test, then none, which has passed once the Esc is there.
TEST_F(KeyInput, EscAloneCountsOnlyAfterTheTimeOut)
{
    key_input_open(ends[0], true);
    key_escape_timeout_ms = 60 * 1000;
    type("\x1b");
    EXPECT_FALSE(key_input_waiting());
    type("x");  // within the time-out: Alt+x
    EXPECT_EQ(take(), "\x1bx");

    type("\x1b");
    EXPECT_FALSE(key_input_waiting());
    key_escape_timeout_ms = 0;  // as if the time-out had run out since the Esc came
    EXPECT_TRUE(key_input_waiting());
    EXPECT_EQ(take(), "\x1b");
    EXPECT_FALSE(key_input_waiting());
    type("x");
    EXPECT_EQ(take(), "x") << "a letter after the Esc has counted is a key of its own";
}

TEST_F(KeyInput, RepliesAreNotKeystrokes)
{
    key_input_open(ends[0], true);
    type("k\x1b_Gi=31;OK\x1b\\\x1b[?62;4c");
    int length = 0;
    const unsigned char *held = key_input_collect(
        2000, [](const unsigned char *bytes, int n) { return n > 0 && bytes[n - 1] == 'c'; }, &length);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(held), static_cast<size_t>(length)),
              "k\x1b_Gi=31;OK\x1b\\\x1b[?62;4c");
    key_input_drop_replies();
    EXPECT_EQ(take(), "k");
    EXPECT_FALSE(key_input_waiting());

    type("\x1b[?1;2c" "q");  // a reply that came late, then a key
    EXPECT_EQ(take(), "q");
}

// Over a slow connection an answer comes a byte at a time, 100 ms apart (longer than an Esc
// waits): while answers are awaited no part of it is a key, and a key after it still is. One
// cut off where it stands goes once its pause has passed, also not as a key.
TEST_F(KeyInput, AnAnswerArrivingAByteAtATimeIsNoKey)
{
    key_input_open(ends[0], true);
    key_reply_gap_ms = 300;
    key_input_expect_answers();
    for (const char byte : std::string("\x1b[?62;4c"))
        for (int look = 0; look < 4; ++look) {
            if (look == 0)
                type(std::string(1, byte));
            ASSERT_FALSE(key_input_waiting()) << "a key of the answer, at '" << byte << "'";
            usleep(25 * 1000);
        }
    type("\x1b[?64;");  // cut off
    EXPECT_FALSE(key_input_waiting());
    usleep(350 * 1000);
    EXPECT_FALSE(key_input_waiting());
    type("q");
    EXPECT_EQ(take(), "q");
    key_reply_gap_ms = 500;
}

// A stream of answers: each look reads a bounded number of bytes and returns; the answers
// never come out as keys, and the key behind them does, once reached.
TEST_F(KeyInput, AStreamOfAnswersIsReadABoundedAmountAtATime)
{
    key_input_open(ends[0], true);
    const std::string report = "\x1b[6;20;10t";
    const std::string stream = repeated(report, 4000) + "q";  // 40,001 bytes, within a pipe's buffer
    type(stream);
    EXPECT_FALSE(key_input_waiting());
    char rest[65536];
    const ssize_t left = read(ends[0], rest, sizeof rest);
    EXPECT_GE(left, static_cast<ssize_t>(stream.size()) - 2048) << "one look read far more than it may";
    ASSERT_GT(left, 0);
    type(std::string(rest, static_cast<size_t>(left)));
    int looks = 0;
    while (!key_input_waiting() && looks < 1000)
        ++looks;
    EXPECT_GE(looks, 20);
    EXPECT_EQ(take(), "q");
}

// An answer longer than the reader holds (a string of 10,000 bytes, a sequence of 6,000) is
// passed over to its end, wherever that falls; what follows is read as ever.
TEST_F(KeyInput, AnAnswerLongerThanWhatIsHeldIsPassedOverToItsEnd)
{
    const std::string cases[] = {"\x1bP>|" + repeated("y", 10000) + "\x1b\\", "\x9b?" + repeated("1;", 3000) + "c",
                                 "\x1b]l" + repeated("\x1bz", 2) + repeated("t", 9000) + "\x07"};
    for (const std::string &answer : cases) {
        key_input_open(ends[0], true);
        type(answer + "k");
        int looks = 0;
        while (!key_input_waiting() && looks < 100)
            ++looks;
        if (answer.find("\x1bz") != std::string::npos) {  // an Esc inside ends the string early, as Alt+z
            EXPECT_EQ(take(), "\x1bz");
            continue;
        }
        EXPECT_EQ(take(), "k");
        EXPECT_FALSE(key_input_waiting());
    }
}

TEST_F(KeyInput, TheEndOfTheInputEndsTheWait)
{
    key_input_open(ends[0], true);
    EXPECT_FALSE(key_input_waiting());
    close(ends[1]);
    ends[1] = -1;
    EXPECT_TRUE(key_input_waiting());
    EXPECT_TRUE(key_input_ended());
    EXPECT_EQ(take(), "");
}

// Random bytes rich in the ones that start and end sequences, typed in random pieces and read
// back a keystroke at a time: each read gives exactly one keystroke, the same ones as parsing
// the whole input at once, and together they are the input.
TEST_F(KeyInput, RandomInputComesBackWholeAKeyAtATime)
{
    std::mt19937 random(20261222);
    const unsigned char common[] = {0x1b, '[', 'O', '_', 'G', '?', ';', '1', '5', '~', 'A', 'c', '\\', 0x07, 0x03,
                                    0xc3, 0xa9, 0xe2, 0x82, 0xf0, 0x9f, 0x80, 0xff, 'a', ' '};
    for (int round = 0; round < 1500; ++round) {
        std::string input;
        const int size = static_cast<int>(random() % 80);
        for (int i = 0; i < size; ++i)
            input += static_cast<char>(random() % 4 ? common[random() % sizeof common] : random() % 256);

        std::vector<std::string> expected;
        for (size_t at = 0; at < input.size();) {
            int length = length_of(input.substr(at), true);
            if (length == 0)
                length = length_of(input.substr(at), false);
            expected.push_back(input.substr(at, static_cast<size_t>(length)));
            at += static_cast<size_t>(length);
        }

        key_input_open(ends[0], false);
        key_escape_timeout_ms = 3600 * 1000;  // nothing counts early while the pieces come
        std::vector<std::string> taken;
        for (size_t at = 0; at < input.size();) {
            const size_t piece = std::min(input.size() - at, static_cast<size_t>(1 + random() % 7));
            type(input.substr(at, piece));
            at += piece;
            for (int reads = static_cast<int>(random() % 3); reads > 0; --reads)
                if (key_input_waiting())
                    taken.push_back(take());
        }
        key_escape_timeout_ms = 0;  // the input is over: the last unfinished sequence counts now
        while (key_input_waiting())
            taken.push_back(take());

        std::string joined;
        for (const std::string &key : taken) {
            ASSERT_FALSE(key.empty());
            ASSERT_EQ(length_of(key, false), static_cast<int>(key.size())) << "more than one keystroke at once";
            joined += key;
        }
        ASSERT_EQ(joined, input) << "round " << round;
        ASSERT_EQ(taken, expected) << "round " << round;
    }
}

}  // namespace
