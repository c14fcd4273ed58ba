#pragma once

// A file that appears under its name only once it is complete: it is written under a temporary
// name beside the file it replaces and renamed over it at the end, so that a failed or
// interrupted write leaves nothing behind and never half of a file. Through a symbolic link,
// also one to nothing yet, the file the link names is the one written, whole, and the link
// stays. A name for a descriptor ("-", /dev/stdout, /dev/stderr, /dev/fd/N) is that
// descriptor, written where it stands; a name that is neither a regular file nor missing (a
// device, a pipe) is written in place. One file at a time.

// A descriptor to write the file to, or -1 with errno set. The caller closes it.
int new_file_begin(const char *path);

// After the descriptor was closed without an error: gives the file its name. Returns 1, or 0 with
// errno set and the temporary file removed.
int new_file_commit();

// Creates `path` empty where nothing has that name yet. Returns 1, or 0 with errno set
// (EEXIST where the name is taken).
int new_file_claim(const char *path);

// After a failed write: removes the temporary file, if there is one.
void new_file_abandon();

// Every signal that would end the process removes the file being written first and then ends
// it as it would have; signals that the process was started ignoring stay ignored. SIGXFSZ is
// ignored, so that a write beyond the file-size limit fails (EFBIG) and is reported as any
// other.
void new_file_remove_on_signals();
