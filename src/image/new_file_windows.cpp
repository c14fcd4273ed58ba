// The Windows side of image/new_file.h: the temporary file is opened in binary mode, and
// MoveFileEx renames it over the file it replaces, which rename() will not do on Windows.
// Windows has no symbolic links to follow here and no signal mask: Ctrl+C comes as SIGINT on a
// thread of its own, and removes the temporary file before it ends the process. "-" is standard
// output, in binary mode.

#include "image/new_file.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

static char final_path[MAX_PATH];
static char temporary_path[MAX_PATH + 16];
static volatile LONG temporary_exists;

static const int removing_signals[] = {SIGINT, SIGTERM, SIGBREAK};

static void remove_and_end(int signal_number)
{
    if (InterlockedExchange(&temporary_exists, 0))
        DeleteFileA(temporary_path);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void new_file_remove_on_signals()
{
    for (int signal_number : removing_signals) {
        if (std::signal(signal_number, remove_and_end) == SIG_IGN)
            std::signal(signal_number, SIG_IGN);
    }
}

// Names that are not regular files (NUL, CON, a directory) are opened as they are.
static int is_new_or_regular(const char *path)
{
    if (std::strlen(path) >= sizeof final_path)
        return 0;
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
    return !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

static void set_errno_from(DWORD error)
{
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        errno = EACCES;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
        errno = ENOENT;
        break;
    default:
        errno = EIO;
    }
}

int new_file_begin(const char *path)
{
    if (std::strcmp(path, "-") == 0) {
        const int output = _dup(1);
        if (output >= 0)
            _setmode(output, _O_BINARY);
        return output;
    }
    const int mode = _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT;
    if (!is_new_or_regular(path))
        return _open(path, mode | _O_TRUNC, _S_IREAD | _S_IWRITE);
    std::snprintf(final_path, sizeof final_path, "%s", path);
    const char *slash = std::strrchr(final_path, '/');
    const char *backslash = std::strrchr(final_path, '\\');
    if (!slash || (backslash && backslash > slash))
        slash = backslash;
    const int directory_length = slash ? static_cast<int>(slash - final_path + 1) : 0;
    // The temporary name adds 12 characters: the final name is cut short to keep it within the
    // 255 that a name may have.
    const char *name = final_path + directory_length;
    const int kept = static_cast<int>(std::strlen(name) < 243 ? std::strlen(name) : 243);
    // A name taken by someone else between the choice and the open is chosen again.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::snprintf(temporary_path, sizeof temporary_path, "%.*s.%.*s.%08lx%02u", directory_length, final_path,
                      kept, name, GetCurrentProcessId(), attempt);
        const int file = _open(temporary_path, mode | _O_EXCL, _S_IREAD | _S_IWRITE);
        if (file >= 0) {
            InterlockedExchange(&temporary_exists, 1);
            return file;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

int new_file_commit()
{
    if (!temporary_exists)
        return 1;
    if (MoveFileExA(temporary_path, final_path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        InterlockedExchange(&temporary_exists, 0);
        return 1;
    }
    const DWORD error = GetLastError();
    new_file_abandon();
    set_errno_from(error);
    return 0;
}

int new_file_claim(const char *path)
{
    const int file = _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    return file >= 0 && (_close(file), true);
}

void new_file_abandon()
{
    const int error = errno;
    if (InterlockedExchange(&temporary_exists, 0))
        DeleteFileA(temporary_path);
    errno = error;
}
