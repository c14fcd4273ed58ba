#pragma once

// A file that appears under its name only once it is complete: it is written under a temporary
// name in the same directory and renamed over its own at the end, so that a failed or
// interrupted write leaves nothing behind and never half of a file. A name that is not a
// regular file (a device such as /dev/stdout, a pipe, a directory), a symbolic link to nothing
// and a name longer than PATH_MAX are opened as they are.
// One file at a time.

// A descriptor to write the file to, or -1 with errno set. The caller closes it. "-" is
// standard output, as it is.
int new_file_begin(const char *path);

// After the descriptor was closed without an error: gives the file its name. Returns 1, or 0 with
// errno set and the temporary file removed.
int new_file_commit();

// Creates `path` empty where nothing has that name yet. Returns 1, or 0 with errno set
// (EEXIST where the name is taken).
int new_file_claim(const char *path);

// After a failed write: removes the temporary file, if there is one.
void new_file_abandon();

// SIGINT, SIGTERM and SIGHUP remove the file being written before they end the process as they
// would have; signals that the process was started ignoring stay ignored.
void new_file_remove_on_signals();
