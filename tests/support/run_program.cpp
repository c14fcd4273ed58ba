/*
 * Starts child processes and collects what they print, along with small text and scratch-file
 * helpers. run_program sends the child's output to temporary files, waits for it to end, then
 * reads the files back and deletes them. Files rather than pipes let the child write a lot without
 * blocking while the parent only waits. exec_program instead replaces the calling process, so it
 * belongs in a child that has already been forked.
 */
#include "run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char **environ;

static std::string scratch_root()
{
    const char *tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

static int scratch_file(std::string &path)
{
    path = scratch_root() + "/morvale-run-XXXXXX";
    // mkstemp replaces the X's in place, so the caller's path then names the created file.
    const int fd = mkstemp(path.data());
    if (fd < 0)
        throw std::runtime_error("mkstemp: " + std::string(std::strerror(errno)));
    return fd;
}

// A file that cannot be opened reads as an empty string, with no error raised.
std::string read_whole_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line, but blank lines inside count: "a\n\nb\n" gives three.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string hex_float(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%a", static_cast<double>(value));
    return text;
}

std::string make_scratch_directory()
{
    std::string path = scratch_root() + "/morvale-test-XXXXXX";
    if (!mkdtemp(path.data()))
        throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    return path;
}

program_run run_program(const std::vector<std::string> &arguments, int stdout_fd, const std::string &directory)
{
    std::string out_path, err_path;
    const bool capture = stdout_fd == -1;
    const int out_fd = capture ? scratch_file(out_path) : stdout_fd;
    const int err_fd = scratch_file(err_path);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With no input to wait for, a child that reads gets end of file at once.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdout_fd == closed_stdout)
        posix_spawn_file_actions_addclose(&actions, 1);
    else
        posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    if (!directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

    std::vector<char *> argv;
    // The pointers borrow the strings of `arguments`, which must stay unchanged until the call is
    // over.
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);

    program_run run;
    pid_t child = 0;
    // No PATH search here: the first argument must be a path. The error comes back as the result,
    // not in errno.
    const int error = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        run.err = "posix_spawn " + arguments[0] + ": " + std::strerror(error);
    } else {
        int status = 0;
        // A signal caught by the parent can interrupt the wait, which is then simply resumed.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // A child killed by signal 9 reports 137, as a shell would.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.err = read_whole_file(err_path);
        if (capture)
            run.out = read_whole_file(out_path);
    }
    close(err_fd);
    unlink(err_path.c_str());
    if (capture) {
        close(out_fd);
        unlink(out_path.c_str());
    }
    return run;
}

void exec_program(const std::vector<std::string> &arguments)
{
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // _exit skips the exit handlers and buffered output that the fork copied from the parent.
    _exit(127);
}
