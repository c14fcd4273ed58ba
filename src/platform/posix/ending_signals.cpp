#include "platform/posix/ending_signals.h"

#include <unistd.h>

volatile sig_atomic_t ending_signal;

static const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};
static struct sigaction actions_before[3];
static bool catching[3];

static void on_ending_signal(int number)
{
    ending_signal = number;
}

void catch_ending_signals()
{
    ending_signal = 0;
    for (int i = 0; i < 3; ++i) {
        sigaction(ending_signals[i], nullptr, &actions_before[i]);
        catching[i] = actions_before[i].sa_handler != SIG_IGN;  // as nohup leaves SIGHUP, say
        if (!catching[i])
            continue;
        struct sigaction action = {};
        action.sa_handler = on_ending_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;  // the frame's sleep ends all the same
        sigaction(ending_signals[i], &action, nullptr);
    }
}

void release_ending_signals()
{
    for (int i = 0; i < 3; ++i)
        if (catching[i])
            sigaction(ending_signals[i], &actions_before[i], nullptr);
    for (bool &caught : catching)
        caught = false;
}

void end_by_signal()
{
    const int number = ending_signal;
    std::signal(number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
    _exit(128 + number);
}
