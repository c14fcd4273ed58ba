/*
 * Ends a run with one message and an exit status. bad_option words a refusal from getopt_long's
 * globals and hands it to bad_usage, which never returns, so its checks need no else. Messages
 * start with program_name, so a program sets that before parsing.
 */
#include "cli/command_line.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

const char *program_name = "";

void bad_usage(const char *message, const char *value)
{
    std::string text = std::string(program_name) + ": " + message;
    if (value)
        text += std::string(" '") + value + "'";
    report_message((text + "\nTry '" + program_name + " --help'.\n").c_str());
    std::exit(2);
}

// The long options that `name` abbreviates, where it is not one of them itself.
static std::string options_abbreviated(const std::string &name, const option *options)
{
    std::string found;
    for (const option *o = options; o->name; ++o) {
        // A complete name is not ambiguous, even where it also begins a longer one.
        if (name == o->name)
            return "";
        if (!name.empty() && std::strncmp(o->name, name.c_str(), name.size()) == 0)
            found += (found.empty() ? "--" : ", --") + std::string(o->name);
    }
    return found;
}

void bad_option(int found, char **argv, const option *options)
{
    if (found == ':')
        bad_usage("a value must follow", argv[optind - 1]);
    // Only a long option given a value reports its own number; within a group of short
    // options argv[optind - 1] may still be the argument before.
    if (optopt >= first_long_option)
        bad_usage("this option takes no value:", argv[optind - 1]);
    // For a long name it cannot resolve, getopt_long leaves optopt 0; for a short option, its
    // character.
    if (optopt != 0)
        bad_usage("unknown option", (std::string("-") + static_cast<char>(optopt)).c_str());
    if (const char *given = argv[optind - 1]; std::strncmp(given, "--", 2) == 0) {
        // Cut at '=': "--co=3" gives "co", which fits both --count and --coefficients.
        const std::string name(given + 2, std::strcspn(given + 2, "="));
        if (const std::string several = options_abbreviated(name, options); !several.empty())
            bad_usage(("option '--" + name + "' is ambiguous: " + several).c_str());
    }
    bad_usage("unknown option", argv[optind - 1]);
}

void print_and_exit(const char *text, const char *cannot_write)
{
    if (shown_without_output(text))
        std::exit(0);
    std::fputs(text, stdout);
    // fputs may only fill the buffer, so a full disk can first show at the flush.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        // Saved first, since building the message may change errno.
        const int error = errno;
        report_message((std::string(program_name) + ": " + cannot_write + ": " + std::strerror(error) + "\n").c_str());
        std::exit(1);
    }
    std::exit(0);
}
