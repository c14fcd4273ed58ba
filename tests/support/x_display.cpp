/*
 * Starts and ends the processes a test needs around an X display. start_xvfb goes first, since it
 * sets DISPLAY in the test's own environment, which later children inherit through fork. Each
 * child silences itself before it becomes its program, and the pid stays with the caller, who ends
 * it through stop_child or wait_for_exit.
 */
#include "x_display.h"

#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

void stop_child(pid_t &child, int signal)
{
    // The guard matters: kill given 0 or -1 would signal the whole process group or every process
    // it may reach.
    if (child > 0) {
        kill(child, signal);
        waitpid(child, nullptr, 0);
    }
    child = 0;
}

void quiet_child()
{
    // This setting survives exec, so it still holds once the child has become another program.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int quiet = open("/dev/null", O_RDWR);
    dup2(quiet, 0);
    dup2(quiet, 1);
    dup2(quiet, 2);
}

pid_t start_xvfb(const char *geometry)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t server = fork();
    if (server == 0) {
        quiet_child();
        close(ready[0]);
        const std::string fd = std::to_string(ready[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", geometry, "-nolisten", "tcp",
               static_cast<char *>(nullptr));
        _exit(127);
    }
    // With the parent's copy closed, the read below meets end of file as soon as a failed server
    // exits, instead of waiting out the poll.
    close(ready[1]);
    // Xvfb writes the display number it chose once it accepts clients.
    std::string number;
    pollfd wait{ready[0], POLLIN, 0};
    char c;
    // The 20 seconds apply to each byte, not to the whole number.
    while (server > 0 && poll(&wait, 1, 20000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(ready[0]);
    if (number.empty()) {
        if (server > 0)
            kill(server, SIGKILL);
        return -1;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    return server;
}

std::string shell_output(const std::string &command, int *exit_status)
{
    std::string text;
    if (std::FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, n);
        const int status = pclose(pipe);
        // This is the raw wait status: a command that exits with 1 gives 256 here.
        if (exit_status)
            *exit_status = status;
    } else if (exit_status) {
        *exit_status = -1;
    }
    return text;
}

pid_t start_openbox(const std::string &scratch)
{
    const std::string ready = scratch + "/window-manager-ready";
    const std::string startup = "touch " + ready;
    pid_t openbox = fork();
    if (openbox == 0) {
        quiet_child();
        execlp("openbox", "openbox", "--sm-disable", "--startup", startup.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 1000 && openbox > 0 && !std::filesystem::exists(ready); ++i)
        usleep(10000);
    if (openbox > 0 && !std::filesystem::exists(ready))
        stop_child(openbox, SIGTERM);
    return openbox > 0 ? openbox : -1;
}

pid_t start_child_in(const std::string &directory, const std::vector<std::string> &arguments, bool to_files,
                     const std::function<void()> &prepare)
{
    const pid_t child = fork();
    if (child == 0) {
        quiet_child();
        if (chdir(directory.c_str()) != 0)
            _exit(127);
        if (to_files) {
            // Opened after chdir, so the relative names land in `directory`; they replace the
            // /dev/null that quiet_child put there.
            dup2(open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            dup2(open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        }
        if (prepare)
            prepare();
        exec_program(arguments);
    }
    return child;
}

int wait_for_exit(pid_t &child, double seconds)
{
    int status = 0;
    // One look every 10 ms: 0.5 seconds makes 50 of them.
    for (int i = 0; i < seconds * 100; ++i) {
        if (waitpid(child, &status, WNOHANG) == child) {
            child = 0;
            // A child ended by SIGKILL, signal 9, gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        usleep(10000);
    }
    stop_child(child, SIGKILL);
    return -1;
}
