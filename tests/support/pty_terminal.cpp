/*
 * Runs a child on a pseudo-terminal and collects its output in terminal_run::shown. watch does the
 * reading while it waits for a condition, and finish_status waits for the child's end through
 * watch, so a child with much to write isn't stuck on a full terminal. finish_status closes the
 * master, so it comes last.
 */
#include "pty_terminal.h"

#include <chrono>
#include <csignal>
#include <poll.h>
#include <stdexcept>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

terminal_run start_on_pty(unsigned short columns, unsigned short rows, unsigned short xpixel, unsigned short ypixel,
                          const std::function<void()> &child)
{
    terminal_run run;
    winsize size = {rows, columns, xpixel, ypixel};
    run.pid = forkpty(&run.master, nullptr, nullptr, &size);
    if (run.pid == 0) {
        child();
        // Reached only if `child` returns; the forked copy must not go on into the test's own
        // code.
        _exit(127);
    }
    return run;
}

static void read_available(terminal_run &run, int timeout_ms, bool *closed)
{
    char buffer[65536];
    pollfd ready = {run.master, POLLIN, 0};
    if (poll(&ready, 1, timeout_ms) > 0) {
        const ssize_t got = read(run.master, buffer, sizeof buffer);
        if (got > 0)
            run.shown.append(buffer, static_cast<size_t>(got));
        else if (closed)
            *closed = true;
    }
}

bool watch(terminal_run &run, const std::function<bool()> &done, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    bool closed = false;  // the program has let go of the terminal
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Once the other side has closed, poll returns at once, so without this sleep the loop
        // would spin.
        if (closed)
            usleep(20 * 1000);
        else
            read_available(run, 20, &closed);
    }
    return true;
}

void type(terminal_run &run, const std::string &bytes)
{
    if (write(run.master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("cannot type into the terminal");
}

int finish_status(terminal_run &run, double seconds)
{
    int status = 0;
    bool reaped = false;  // by the caller already
    const bool ended = watch(run, [&] {
        // WNOHANG gives 0 while the child runs, so watch keeps reading; a negative result means
        // there is no such child left to wait for.
        const pid_t found = waitpid(run.pid, &status, WNOHANG);
        reaped = found < 0;
        return found == run.pid || reaped;
    }, seconds);
    if (!ended && !reaped) {
        kill(run.pid, SIGKILL);
        waitpid(run.pid, &status, 0);
    }
    // What the program wrote just before it ended may still wait in the terminal.
    for (size_t seen = 0; seen != run.shown.size();) {
        // One read takes at most 65536 bytes, so this repeats until a pass adds nothing.
        seen = run.shown.size();
        read_available(run, 0, nullptr);
    }
    close(run.master);
    run.master = -1;
    return ended && !reaped ? status : -1;
}
