#pragma once

// What the command lines of morvale and morvale-frames share: one style of message for every
// mistake, and help that counts only once it has arrived.

// The program's name, which its messages start with; each program sets its own.
extern const char *program_name;

// Defined by each program's platform, as platform.h's calls are: cli/standard_error.cpp where
// standard error is always there (the frame tool, the POSIX program), platform/win32/ for the
// Windows window program, which started from Explorer has neither output nor error stream.

// Writes a message for the user: on standard error, or where there is none, in a message box.
void report_message(const char *text);

// Shows print_and_exit's text where the program has no standard output at all, and returns
// true then; false where there is one to write it to.
bool shown_without_output(const char *text);

// The values that getopt_long returns for long options start here, above every character.
const int first_long_option = 256;

// "NAME: MESSAGE 'VALUE'" (or without a value), then where to look; exits with status 2.
[[noreturn]] void bad_usage(const char *message, const char *value = nullptr);

struct option;

// getopt_long's ':' (a value missing) or '?' (anything else it refused), with opterr 0, as
// one of bad_usage's messages naming the argument as it was given; an abbreviation that fits
// several of `options` is named ambiguous, with the options it fits.
[[noreturn]] void bad_option(int found, char **argv, const option *options);

// Writes `text` (the help, the version) to standard output and exits with status 0; where it
// did not arrive (a full disk, a closed descriptor), writes "NAME: CANNOT_WRITE: why" and
// exits with status 1.
[[noreturn]] void print_and_exit(const char *text, const char *cannot_write);
