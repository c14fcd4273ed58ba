#include "image/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static char final_path[PATH_MAX];
static char temporary_path[PATH_MAX];
static volatile sig_atomic_t temporary_exists;

// The signals whose default action ends the process (SIGKILL aside, which cannot be caught, and
// SIGXFSZ, which is ignored), the real-time ones included.
static sigset_t ending_signals()
{
    static const int listed[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS, SIGFPE,
                                 SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM,
                                 SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT, SIGSYS};
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : listed)
        sigaddset(&set, signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        sigaddset(&set, signal_number);
    return set;
}

static void block_ending_signals(sigset_t *old)
{
    const sigset_t set = ending_signals();
    sigprocmask(SIG_BLOCK, &set, old);
}

// Keeps errno, which the caller may still have to report.
static void restore_signals(const sigset_t *old)
{
    const int error = errno;
    sigprocmask(SIG_SETMASK, old, nullptr);
    errno = error;
}

static void remove_and_end(int signal_number)
{
    if (temporary_exists)
        unlink(temporary_path);
    signal(signal_number, SIG_DFL);
    raise(signal_number);  // blocked here: it ends the process once the handler returns
}

void new_file_remove_on_signals()
{
    const sigset_t set = ending_signals();
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (sigismember(&set, signal_number) != 1)
            continue;
        struct sigaction found;
        if (sigaction(signal_number, nullptr, &found) != 0 || found.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = remove_and_end;
        action.sa_mask = set;
        sigaction(signal_number, &action, nullptr);
    }
    signal(SIGXFSZ, SIG_IGN);
}

// The descriptor that a name stands for, or -1: "-" and the names Linux gives descriptors.
static int named_descriptor(const char *path)
{
    if (std::strcmp(path, "-") == 0 || std::strcmp(path, "/dev/stdout") == 0)
        return 1;
    if (std::strcmp(path, "/dev/stderr") == 0)
        return 2;
    static const char *const prefixes[] = {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"};
    for (const char *prefix : prefixes) {
        const size_t length = std::strlen(prefix);
        if (std::strncmp(path, prefix, length) != 0)
            continue;
        const char *digits = path + length;
        char *end = nullptr;
        errno = 0;
        const long number = std::strtol(digits, &end, 10);
        if (digits[0] >= '0' && digits[0] <= '9' && *end == '\0' && errno == 0 && number <= INT_MAX)
            return static_cast<int>(number);
    }
    return -1;
}

enum final_kind { final_missing, final_regular, final_other };

// Follows symbolic links from `path` to the name that is no link, into final_path, and says what
// is there. The kernel's links under /proc name open files rather than paths: they are written
// in place. Returns 0 with errno set where the name cannot be followed.
static int find_final_path(const char *path, final_kind *kind)
{
    if (std::strlen(path) >= sizeof final_path) {
        errno = ENAMETOOLONG;
        return 0;
    }
    std::strcpy(final_path, path);
    for (int links = 0;; ++links) {
        struct stat status;
        if (lstat(final_path, &status) != 0) {
            *kind = final_missing;  // a missing directory is found by the temporary file's open
            return errno == ENOENT;
        }
        if (!S_ISLNK(status.st_mode)) {
            *kind = S_ISREG(status.st_mode) ? final_regular : final_other;
            return 1;
        }
        if (std::strncmp(final_path, "/proc/", 6) == 0) {
            *kind = final_other;
            return 1;
        }
        if (links == 40) {
            errno = ELOOP;
            return 0;
        }
        char target[PATH_MAX];
        const ssize_t length = readlink(final_path, target, sizeof target - 1);
        if (length < 0)
            return 0;
        target[length] = '\0';
        // A relative target is relative to the link's own directory.
        char *slash = std::strrchr(final_path, '/');
        const size_t directory_length = target[0] == '/' || !slash ? 0 : static_cast<size_t>(slash - final_path + 1);
        if (directory_length + static_cast<size_t>(length) >= sizeof final_path) {
            errno = ENAMETOOLONG;
            return 0;
        }
        std::memcpy(final_path + directory_length, target, static_cast<size_t>(length) + 1);
    }
}

// The permissions a file made by open(path, O_CREAT, 0666) would have, or those of the file
// that is being replaced.
static mode_t final_mode()
{
    struct stat status;
    if (stat(final_path, &status) == 0)
        return status.st_mode & 07777;
    // The mask can be read only by setting it, so it is put back at once; 022 gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// ".NAME.XXXXXX" beside the final file, NAME cut short where the whole would be longer than the
// directory takes.
static int choose_temporary_path()
{
    const char *slash = std::strrchr(final_path, '/');
    const int directory_length = slash ? static_cast<int>(slash - final_path + 1) : 0;
    const char *name = final_path + directory_length;
    long longest_name = NAME_MAX;
    if (directory_length > 0) {
        char directory[PATH_MAX];
        std::snprintf(directory, sizeof directory, "%.*s", directory_length, final_path);
        const long found = pathconf(directory, _PC_NAME_MAX);
        if (found > 0)
            longest_name = found;
    }
    const int kept = static_cast<int>(std::strlen(name) < static_cast<size_t>(longest_name - 8)
                                          ? std::strlen(name)
                                          : static_cast<size_t>(longest_name - 8));
    const int length = std::snprintf(temporary_path, sizeof temporary_path, "%.*s.%.*s.XXXXXX", directory_length,
                                     final_path, kept, name);
    if (length < 0 || static_cast<size_t>(length) >= sizeof temporary_path) {
        errno = ENAMETOOLONG;
        return 0;
    }
    return 1;
}

int new_file_begin(const char *path)
{
    const int descriptor = named_descriptor(path);
    if (descriptor >= 0)
        return fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    final_kind kind;
    if (!find_final_path(path, &kind))
        return -1;
    if (kind == final_other)
        return open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (!choose_temporary_path())
        return -1;
    sigset_t old;
    block_ending_signals(&old);
    const int file = mkostemp(temporary_path, O_CLOEXEC);
    if (file >= 0) {
        temporary_exists = 1;
        if (fchmod(file, final_mode()) != 0) {
            const int error = errno;
            close(file);
            new_file_abandon();
            errno = error;
            restore_signals(&old);
            return -1;
        }
    }
    restore_signals(&old);
    return file;
}

int new_file_commit()
{
    if (!temporary_exists)
        return 1;
    sigset_t old;
    block_ending_signals(&old);
    const int renamed = rename(temporary_path, final_path) == 0;
    const int error = errno;
    if (renamed)
        temporary_exists = 0;
    else
        new_file_abandon();
    errno = error;
    restore_signals(&old);
    return renamed;
}

// O_EXCL makes test and creation one step: 1 means this call made the empty file, 0 that it
// existed or could not be made.
int new_file_claim(const char *path)
{
    const int file = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return file >= 0 && (close(file), true);
}

void new_file_abandon()
{
    const int error = errno;
    if (temporary_exists) {
        unlink(temporary_path);
        temporary_exists = 0;
    }
    errno = error;
}
