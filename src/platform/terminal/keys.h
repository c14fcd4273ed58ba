#pragma once

// The terminal's keystrokes, read from its input without a terminal of their own, so tests can
// drive them through a pipe.

// The length of the first keystroke in bytes[0..length): a byte, a UTF-8 character, an escape
// sequence (CSI, SS3 + one byte, Esc + one character for Alt), or a terminal's reply (DA1, kitty
// graphics). 0 while it may still be incomplete; when no more bytes are coming (more_may_come
// false), whatever has arrived of it counts as one keystroke.
int keystroke_length(const unsigned char *bytes, int length, bool more_may_come);

// Non-zero when the keystroke is a terminal's answer to a query, which no key sends.
int is_terminal_reply(const unsigned char *bytes, int length);

// An Esc, or the start of a sequence, with nothing after it for this long counts as it stands.
extern int key_escape_timeout_ms;

// Starts reading keystrokes from fd (a terminal, or a pipe in tests). With drop_replies, the
// answers to queries that arrive late are thrown away instead of being counted as keystrokes.
void key_input_open(int fd, bool drop_replies);

// Reads, a byte at a time, only as much as the first keystroke needs, so that what follows stays
// in the terminal's queue for whatever runs next. Non-zero when a keystroke (or the end of the
// input) is there; the keystroke stays.
int key_input_waiting();

// Removes the first keystroke and copies up to `capacity` of its bytes to `out` (may be null);
// returns its length, 0 if none was waiting.
int key_input_take(unsigned char *out, int capacity);

// Non-zero once the input has ended or failed (the terminal hung up).
int key_input_ended();

// Reads bytes as they come for up to timeout_ms, keeping them for the keystrokes, until the
// bytes held end with an answer for which `complete` says yes. Returns the bytes held.
const unsigned char *key_input_collect(int timeout_ms, bool (*complete)(const unsigned char *, int), int *length);

// Removes every complete terminal reply from the bytes held; keystrokes around them stay.
void key_input_drop_replies();
