// morvale --terminal on a pseudo-terminal, ended, stopped and continued by signals: each signal
// that ends it gives the terminal back first and then ends it as itself; a storm of stops and
// continues leaves it as the last one says; a signal ignored at the start stays ignored.

#include "pty_terminal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

const std::string leave = "\x1b[0m\x1b[?25h\x1b[?1049l";
const std::string frame_end = "\x1b[?2026l";  // each frame of cells ends its synchronized output

// The program with a picture chosen by hand, which asks the terminal nothing; `before_exec`
// sets up the child (a limit, a signal ignored).
terminal_run start_program(const char *fps = "30", const std::function<void()> &before_exec = [] {})
{
    return start_on_pty(80, 24, 0, 0, [&] {
        setenv("TERM", "xterm-256color", 1);
        if (!freopen("/dev/null", "w", stdout))
            _exit(126);
        before_exec();
        execl(MORVALE_BINARY_DIR "/morvale", "morvale", "--terminal=256", "--fps", fps, static_cast<char *>(nullptr));
    });
}

bool same_settings(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The state letter of /proc/PID/stat: R, S, T (stopped)...
char process_state(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t name_end = text.rfind(')');
    return name_end == std::string::npos || name_end + 2 >= text.size() ? '?' : text[name_end + 2];
}

size_t count(const std::string &text, const std::string &what, size_t from = 0)
{
    size_t found = 0;
    for (size_t at = text.find(what, from); at != std::string::npos; at = text.find(what, at + 1))
        ++found;
    return found;
}

// Every signal whose default action ends the program: the terminal's settings as they were, the
// alternate screen left with the cursor shown, and the end by that signal (128 + N in a shell).
// SIGXCPU also as a processor-time limit sends it, to a run as fast as it can go.
TEST(TerminalSignals, EachEndingSignalGivesTheTerminalBackThenEndsTheRunAsItself)
{
    const struct {
        int number;
        bool by_limit;
    } cases[] = {{SIGUSR1, false}, {SIGUSR2, false}, {SIGALRM, false},   {SIGPIPE, false}, {SIGXCPU, false},
                 {SIGXFSZ, false}, {SIGVTALRM, false}, {SIGPROF, false}, {SIGINT, false},  {SIGTERM, false},
                 {SIGHUP, false},  {SIGQUIT, false},   {SIGRTMIN, false}, {SIGXCPU, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(sigabbrev_np(c.number) ? sigabbrev_np(c.number) : "RT") + (c.by_limit ? " by a limit" : ""));
        terminal_run run = start_program(c.by_limit ? "0" : "30", [&] {
            if (c.by_limit) {
                const rlimit one_second = {1, RLIM_INFINITY};
                setrlimit(RLIMIT_CPU, &one_second);
            }
            if (c.number == SIGQUIT) {
                const rlimit no_core = {0, 0};
                setrlimit(RLIMIT_CORE, &no_core);
            }
        });
        termios found, during, after;
        ASSERT_EQ(tcgetattr(run.master, &found), 0);
        ASSERT_TRUE(watch(run, [&] { return run.shown.find(frame_end) != std::string::npos; }));
        ASSERT_EQ(tcgetattr(run.master, &during), 0);
        EXPECT_FALSE(same_settings(found, during)) << "raw while it runs";
        if (!c.by_limit)
            kill(run.pid, c.number);
        int status = 0;
        const bool ended = watch(run, [&] { return waitpid(run.pid, &status, WNOHANG) == run.pid; }, 20);
        ASSERT_EQ(tcgetattr(run.master, &after), 0);  // the master keeps the terminal's settings
        finish_status(run);
        ASSERT_TRUE(ended);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), c.number);
        EXPECT_TRUE(same_settings(found, after)) << "the settings not given back";
        const size_t left = run.shown.rfind(leave);
        ASSERT_NE(left, std::string::npos) << "the screen not given back";
        EXPECT_EQ(run.shown.find("\x1b[?1049h", left), std::string::npos) << "taken again after";
    }
}

// 500 stops and continues back to back, then one more continue: the last word is the continue,
// so a second later it runs and draws, and a key ends it as ever. Three times, as a race shows.
TEST(TerminalSignals, AfterAStormOfStopsAndContinuesTheLastContinueWins)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        terminal_run run = start_program();
        ASSERT_TRUE(watch(run, [&] { return run.shown.find(frame_end) != std::string::npos; }));
        for (int i = 0; i < 500; ++i) {
            kill(run.pid, SIGTSTP);
            kill(run.pid, SIGCONT);
        }
        kill(run.pid, SIGCONT);
        watch(run, [] { return false; }, 1.0);
        EXPECT_NE(process_state(run.pid), 'T') << "still stopped";
        const size_t seen = run.shown.size();
        EXPECT_TRUE(watch(run, [&] { return count(run.shown, frame_end, seen) >= 3; })) << "no frames after the storm";
        type(run, "a");
        const int status = finish_status(run);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
}

// The terminal hanging up: as itself where SIGHUP is at its default; where it was ignored at the
// start (as under nohup), it stays ignored and the run ends as the input has ended, status 0.
TEST(TerminalSignals, AHangUpEndsByItsSignalUnlessThatWasIgnoredAtTheStart)
{
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGHUP ignored" : "SIGHUP at its default");
        terminal_run run = start_program("30", [&] {
            if (ignored)
                signal(SIGHUP, SIG_IGN);
        });
        ASSERT_TRUE(watch(run, [&] { return run.shown.find(frame_end) != std::string::npos; }));
        close(run.master);  // the terminal's window closed
        run.master = -1;
        int status = 0;
        for (int i = 0; i < 200 && waitpid(run.pid, &status, WNOHANG) == 0; ++i)
            usleep(25 * 1000);
        if (kill(run.pid, 0) == 0) {
            ADD_FAILURE() << "still running after the hang-up";
            kill(run.pid, SIGKILL);
            waitpid(run.pid, &status, 0);
            continue;
        }
        if (ignored)
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        else
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << "status " << status;
    }
}

// Through an interactive bash on the pseudo-terminal: started in the background it leaves the
// terminal to the shell (nothing drawn, the shell's settings kept); `fg` brings it to the
// foreground, where it asks and draws as if started there, and a key ends it, status 0.
TEST(TerminalSignals, StartedInTheBackgroundItWaitsForTheForeground)
{
    terminal_run run = start_on_pty(80, 24, 0, 0, [] {
        setenv("TERM", "xterm-256color", 1);
        setenv("PS1", "prompt> ", 1);
        execl("/bin/bash", "bash", "--norc", "--noprofile", "-i", static_cast<char *>(nullptr));
    });
    ASSERT_TRUE(watch(run, [&] { return run.shown.find("prompt> ") != std::string::npos; }));
    char folder[] = "/tmp/morvale-background-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string settings = std::string(folder) + "/settings";
    type(run, "stty -g > " + settings + "; " MORVALE_BINARY_DIR "/morvale --terminal --fps 30 > /dev/null &\r");
    ASSERT_TRUE(watch(run, [&] { return run.shown.find("[1] ") != std::string::npos; }));
    bool stopped = false;  // asked again until the job has come as far as its start
    for (int asked = 0; asked < 50 && !stopped; ++asked) {
        type(run, "jobs\r");
        stopped = watch(run, [&] { return run.shown.find("Stopped") != std::string::npos; }, 0.2);
    }
    EXPECT_TRUE(stopped) << "not stopped as a job that wants the terminal: " << run.shown;
    EXPECT_EQ(run.shown.find("\x1b[?1049h"), std::string::npos) << "drawn from the background";
    const size_t brought = run.shown.size();
    type(run, "fg\r");
    ASSERT_TRUE(watch(run, [&] { return run.shown.find("\x1b_Gi=31", brought) != std::string::npos; }))
        << "no questions in the foreground";
    type(run, "\x1b[?62;22c");
    ASSERT_TRUE(watch(run, [&] { return run.shown.find(frame_end, brought) != std::string::npos; })) << "no frame";
    type(run, "q");
    ASSERT_TRUE(watch(run, [&] { return run.shown.find(leave, brought) != std::string::npos; }));
    type(run, "echo \"status=$?\"; stty -g | cmp -s - " + settings + " && echo settings=same; exit\r");
    EXPECT_TRUE(watch(run, [&] { return run.shown.find("status=0") != std::string::npos; }));
    EXPECT_TRUE(watch(run, [&] { return run.shown.find("settings=same") != std::string::npos; }));
    finish_status(run);
    unlink(settings.c_str());
    rmdir(folder);
}

}  // namespace
