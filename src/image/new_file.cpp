/*
 * Writes a file under a temporary name beside its destination and renames it into place once
 * complete, so old contents stay until then. The caller writes to and closes the descriptor from
 * new_file_begin, then calls new_file_commit or new_file_abandon. The paths and temporary_exists
 * are static and shared with the signal handler, so one file is pending at a time. Standard output
 * and targets that are not regular files are written directly, with nothing to rename.
 */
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
static char temporary_path[PATH_MAX + 16];
static volatile sig_atomic_t temporary_exists;

static const int removing_signals[] = {SIGINT, SIGTERM, SIGHUP};

static void block_removing_signals(sigset_t *old)
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : removing_signals)
        sigaddset(&set, signal_number);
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
    // The signal is blocked while its handler runs, so the raise takes effect on return and the
    // process ends by the default action, as its parent expects.
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void new_file_remove_on_signals()
{
    for (int signal_number : removing_signals) {
        // A signal already ignored, such as SIGHUP under nohup, stays ignored.
        struct sigaction found;
        if (sigaction(signal_number, nullptr, &found) == 0 && found.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = remove_and_end;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }
}

// Where the file really goes: through a symbolic link to the file it names, so that the link
// stays a link. Returns 0 when the name is to be opened as it is.
static int find_final_path(const char *path)
{
    struct stat status;
    if (lstat(path, &status) == 0 && S_ISLNK(status.st_mode)) {
        char resolved[PATH_MAX];
        if (!realpath(path, resolved))
            return 0;  // a dangling link: opening it makes the file it names
        std::snprintf(final_path, sizeof final_path, "%s", resolved);
    } else if (std::strlen(path) < sizeof final_path) {
        std::snprintf(final_path, sizeof final_path, "%s", path);
    } else {
        return 0;
    }
    // A missing or regular file can be replaced by a rename; a device or pipe has to be opened
    // itself.
    return stat(final_path, &status) != 0 || S_ISREG(status.st_mode);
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

int new_file_begin(const char *path)
{
    // A duplicate, so that closing it leaves standard output open.
    if (std::strcmp(path, "-") == 0)
        return fcntl(1, F_DUPFD_CLOEXEC, 0);
    if (!find_final_path(path))
        return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const char *slash = std::strrchr(final_path, '/');
    const int directory_length = slash ? static_cast<int>(slash - final_path + 1) : 0;
    sigset_t old;
    // Otherwise a signal between making the file and setting temporary_exists would leave the file
    // behind.
    block_removing_signals(&old);
    // out/a.gif gives out/.a.gif.XXXXXX; staying in that directory keeps the rename within one
    // file system.
    std::snprintf(temporary_path, sizeof temporary_path, "%.*s.%s.XXXXXX", directory_length, final_path,
                  final_path + directory_length);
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
    // The file was opened directly or is standard output, so there is nothing to rename.
    if (!temporary_exists)
        return 1;
    sigset_t old;
    block_removing_signals(&old);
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
