/*
 * Notes the latest caught signal in ending_signal and leaves acting on it to the host, as the
 * handler does nothing else. catch_ending_signals lists what it took, release_ending_signals puts
 * back just those, and end_by_signal raises the noted one, so it needs ending_signal to be
 * nonzero.
 */
#include "platform/posix/ending_signals.h"

#include <unistd.h>

volatile sig_atomic_t ending_signal;

static const int fixed_signals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

int list_ending_signals(int *numbers, int capacity)
{
    int count = 0;
    for (const int number : fixed_signals)
        if (count < capacity)
            numbers[count++] = number;
#ifdef SIGRTMIN
    // SIGRTMIN may be known only at run time, so these cannot join the constant table.
    for (int number = SIGRTMIN; number <= SIGRTMAX && count < capacity; ++number)
        numbers[count++] = number;
#endif
    return count;
}

bool at_default_action(int number)
{
    struct sigaction now;
    return sigaction(number, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL;
}

static int caught[most_ending_signals];
static int caught_count;

static void on_ending_signal(int number)
{
    ending_signal = number;
}

void catch_ending_signals()
{
    // Cleared before any handler is in place, so that a signal arriving during the loop is kept.
    ending_signal = 0;
    int numbers[most_ending_signals];
    const int count = list_ending_signals(numbers, most_ending_signals);
    caught_count = 0;
    for (int i = 0; i < count; ++i) {
        if (!at_default_action(numbers[i]))
            continue;
        struct sigaction action = {};
        action.sa_handler = on_ending_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;  // the frame's sleep ends all the same
        if (sigaction(numbers[i], &action, nullptr) == 0)
            caught[caught_count++] = numbers[i];
    }
}

void release_ending_signals()
{
    for (int i = 0; i < caught_count; ++i)
        std::signal(caught[i], SIG_DFL);  // only those found at their default were caught
    caught_count = 0;
}

void end_by_signal()
{
    const int number = ending_signal;
    std::signal(number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    // While blocked, the raised signal would only stay pending.
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
    // Reached only if the signal did not end the process: SIGTERM, 15, gives 143.
    _exit(128 + number);
}
