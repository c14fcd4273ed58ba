// The command lines of morvale and morvale-frames as their users meet them: the help, the
// version, and one style of message for every mistake.

#include "run_program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// MORVALE_BINARY_DIR has to be a string literal, because it is joined to the path by literal
// concatenation.
const std::string morvale = MORVALE_BINARY_DIR "/morvale";
const std::string frames = MORVALE_BINARY_DIR "/morvale-frames";

// Keeps what follows the last slash: "/b/morvale-frames" gives "morvale-frames". With no slash
// rfind returns npos, and npos + 1 wraps to 0, so the whole string comes back.
std::string name_of(const std::string &program)
{
    return program.substr(program.rfind('/') + 1);
}

TEST(CommandLine, HelpFitsTheTerminalAndSaysWhatUsersAsk)
{
    struct help_case {
        std::string program;
        std::vector<std::string> said;
    };
    // Each phrase is searched for in the raw help text, newlines included, so it has to stand
    // within one line there: rewrapping the help in the middle of a phrase fails the test although
    // the words are still present.
    const help_case cases[] = {
        {morvale, {"-h, --help", "--version", "--window", "--terminal", "--fps N", "1 to 1000", "The key ends",
                   "Print Screen and Pause without Ctrl", "every key that the terminal sends",
                   "F12 saves", "working", "COLORTERM", "truecolor", "Exit status", "128 + N"}},
        {frames, {"-h, --help", "--version", "--from N", "--square-pixels", "320N x 240N", "50 fps",
                  "2/100 s", "Exit status", "SIGPIPE"}},
    };
    for (const help_case &c : cases) {
        for (const char *option : {"--help", "-h"}) {
            SCOPED_TRACE(name_of(c.program) + " " + option);
            const program_run run = run_program({c.program, option});
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
            // rfind with position 0 can match only at the start, so this is a prefix test. The
            // space after the name keeps "morvale" from being satisfied by "morvale-frames".
            EXPECT_EQ(run.out.rfind("Usage: " + name_of(c.program) + " ", 0), 0u) << run.out;
            // size() counts bytes, so a character outside ASCII in the help would count as more
            // than one column.
            for (const std::string &line : lines_of(run.out))
                EXPECT_LE(line.size(), 79u) << line;
            for (const std::string &words : c.said)
                EXPECT_NE(run.out.find(words), std::string::npos) << "'" << words << "' not in:\n" << run.out;
        }
        // As GNU programs write it: name and version, copyright, licence, warranty.
        const program_run version = run_program({c.program, "--version"});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.err, "");
        // The whole output is compared, final newline included, so any change to the version text
        // has to be made here too.
        EXPECT_EQ(version.out, name_of(c.program) + " " MORVALE_VERSION "\n"
                                   "Copyright (c) 2026 The Morvale authors\n"
                                   "License: MIT <https://opensource.org/licenses/MIT>\n"
                                   "There is NO WARRANTY, to the extent permitted by law.\n");
    }
}

// Help that never arrived is not a success: a full disk, or no standard output at all.
TEST(CommandLine, HelpAndVersionThatCannotBeWrittenFail)
{
    for (const std::string &program : {morvale, frames}) {
        for (const char *option : {"--help", "--version"}) {
            for (bool closed : {false, true}) {
                SCOPED_TRACE(name_of(program) + " " + option + (closed ? " >&-" : " >/dev/full"));
                // /dev/full opens normally and then refuses each write with "no space left", so
                // the failure shows only if the program checks its output. The closed case opens
                // nothing and hands over closed_stdout instead.
                const int full = closed ? -1 : open("/dev/full", O_WRONLY);
                const program_run run = run_program({program, option}, closed ? closed_stdout : full);
                if (full >= 0)
                    close(full);
                // Failed output ends with 1, which keeps it apart from the 2 of a mistaken command
                // line.
                EXPECT_EQ(run.status, 1);
                EXPECT_EQ(run.err.rfind(name_of(program) + ": cannot write", 0), 0u) << run.err;
            }
        }
    }
}

TEST(CommandLine, MistakesGetOneLineAndWhereToLookWithStatus2)
{
    // The numeric values probe both ends of the 1 to 1000 that the help promises: 0.5 is just
    // under, 1000.5 just over. "nan" needs its own case because each ordered comparison with it is
    // false, so a check for "below 1 or above 1000" alone would let it pass.
    const std::vector<std::vector<std::string>> invocations = {
        {"--bogus"},
        {"-x"},
        {"extra"},
        {"--window=yes"},
        {"--help=yes"},
        {"--fps"},
        {"--fps="},
        {"--fps", "fast"},
        {"--fps", "70x"},
        {"--fps", "-1"},
        {"--fps", "0.5"},
        {"--fps", "0.01"},     // deaf to keys for 100 s a frame
        {"--fps", "1e-10"},    // a period beyond any clock
        {"--fps", "1000.5"},
        {"--fps", "inf"},
        {"--fps", "nan"},
    };
    for (const std::vector<std::string> &arguments : invocations) {
        std::vector<std::string> command = {morvale};
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::string shown;
        for (const std::string &argument : arguments)
            shown += "[" + argument + "] ";
        SCOPED_TRACE(shown);
        const program_run run = run_program(command);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        const size_t line_end = run.err.find('\n');
        // Without a newline, line_end + 1 would wrap to 0 and the check of the second line would
        // look at the whole text. Stopping here also ends the test, so later invocations are not
        // run.
        ASSERT_NE(line_end, std::string::npos) << run.err;
        EXPECT_EQ(run.err.rfind("morvale: ", 0), 0u) << run.err;
        // Everything after the first newline has to equal the hint, so a third line fails as well.
        EXPECT_EQ(run.err.substr(line_end + 1), "Try 'morvale --help'.\n") << run.err;
        // Only invocations of two words give the value separately: for "--fps" "fast" the message
        // has to contain 'fast', quotes included.
        if (arguments.size() == 2) {
            EXPECT_NE(run.err.find("'" + arguments[1] + "'"), std::string::npos) << "names the value: " << run.err;
        }
    }
}

// Each mistake named as it was made, in either program: an unknown short option within a group
// after a long one is that short option, not the long one before it.
TEST(CommandLine, MistakesAreNamedAsTheyWereMade)
{
    struct mistake {
        std::string program;
        std::vector<std::string> arguments;
        std::string line;
    };
    // In "-xh" the x is unknown while h is a real option, so the message has to name '-x' and the
    // help must not be shown. "--f" and "--co" are beginnings shared by several long options, and
    // the candidates are expected in this exact order. "--terminal" takes its value only after
    // '=', so a separate "256" earns the hint about writing it, while "big" is simply an extra
    // argument.
    const mistake mistakes[] = {
        {morvale, {"--bogus"}, "unknown option '--bogus'"},
        {morvale, {"-x"}, "unknown option '-x'"},
        {morvale, {"--window", "-xh"}, "unknown option '-x'"},
        {morvale, {"--fps=70", "-xh"}, "unknown option '-x'"},
        {morvale, {"--window=yes"}, "this option takes no value: '--window=yes'"},
        {morvale, {"--help=yes"}, "this option takes no value: '--help=yes'"},
        {morvale, {"--terminal", "256"}, "the value of --terminal follows '=': write --terminal=256, not '--terminal 256'"},
        {morvale, {"--terminal", "big"}, "unexpected argument 'big'"},
        {morvale, {"--terminal=truecolour"}, "--terminal takes 24bit (or truecolor), 256, sixel or kitty, not 'truecolour'"},
        {frames, {"--coefficients", "-xh"}, "unknown option '-x'"},
        {frames, {"--count=3", "-xh"}, "unknown option '-x'"},
        {frames, {"--coefficients=yes"}, "this option takes no value: '--coefficients=yes'"},
        {frames, {"--help=yes"}, "this option takes no value: '--help=yes'"},
        {frames, {"--f", "3"}, "option '--f' is ambiguous: --from, --format, --force"},
        {frames, {"--co=3"}, "option '--co' is ambiguous: --count, --coefficients"},
    };
    for (const mistake &m : mistakes) {
        std::vector<std::string> command = {m.program};
        command.insert(command.end(), m.arguments.begin(), m.arguments.end());
        std::string shown = name_of(m.program);
        for (const std::string &argument : m.arguments)
            shown += " " + argument;
        SCOPED_TRACE(shown);
        const program_run run = run_program(command);
        EXPECT_EQ(run.status, 2);
        // Only the first line is compared, but in full. If there is no newline, find gives npos
        // and substr takes the whole text.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), name_of(m.program) + ": " + m.line);
    }
}

}  // namespace
