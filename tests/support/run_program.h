#pragma once

// Runs a program of this build as a child process, with explicit redirections and no shell.

#include <string>
#include <vector>

struct program_run {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;  // standard output, when it was captured
    std::string err;  // standard error
};

// stdout_fd: -1 captures standard output, closed_stdout starts the child with descriptor 1
// closed; otherwise the child gets that descriptor as it.
const int closed_stdout = -2;
// directory: where the child starts, or "" for the caller's own.
program_run run_program(const std::vector<std::string> &arguments, int stdout_fd = -1,
                        const std::string &directory = "");

// In a forked child: becomes the program (looked up on PATH when the name has no slash), or ends
// the child with status 127.
[[noreturn]] void exec_program(const std::vector<std::string> &arguments);

std::string read_whole_file(const std::string &path);

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string &text);

// A float as C's %a writes it, as the programs read and print coefficients.
std::string hex_float(float value);

// A fresh directory under TMPDIR (or /tmp), for one test's files.
std::string make_scratch_directory();
