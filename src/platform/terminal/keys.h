#pragma once

// The terminal's keystrokes, read from its input without a terminal of their own, so tests can
// drive them through a pipe; the terminal's answers to questions told apart from them by their
// form (ECMA-48's control sequences and control strings, in 7-bit and 8-bit form).

// The length of the first piece in bytes[0..length): a keystroke (a byte, a UTF-8 character,
// an escape sequence: CSI, SS3 + one byte, Esc + one character for Alt) or a terminal's answer
// (a control sequence or a control string, of any length). 0 while it may still be incomplete;
// when no more bytes are coming (more_may_come false), whatever has arrived of it counts as one.
int keystroke_length(const unsigned char *bytes, int length, bool more_may_come);

// Non-zero when the piece bytes[0..length) (as keystroke_length cuts it) is a terminal's
// answer, which no key sends: a control string (DCS, OSC, kitty's APC), or a control sequence
// with a private marker (CSI ? ... c, CSI > ... c, CSI ? ... S) or one that only reports
// (CSI ... t, n, $y); whole, or cut short by the start of something else.
int is_terminal_reply(const unsigned char *bytes, int length);

// Non-zero when bytes[0..length) are the beginning of an answer, not yet ended.
int is_unfinished_reply(const unsigned char *bytes, int length);

// An Esc, or the start of a sequence, with nothing after it for this long counts as it stands.
extern int key_escape_timeout_ms;
// The longest pause inside an answer arriving a byte at a time (over a slow connection), after
// which what came of it is dropped; also how long an Esc waits while answers are still to come.
extern int key_reply_gap_ms;

// Starts reading keystrokes from fd (a terminal, or a pipe in tests). With drop_replies, the
// answers to queries (and any that arrive late, however slowly) are thrown away instead of
// being counted as keystrokes.
void key_input_open(int fd, bool drop_replies);

// A round of questions has been asked, to end with the device attributes' answer: until it has
// come (for some seconds at most), an Esc waits as long as an answer's pause for what follows.
void key_input_expect_answers();

// Reads, a byte at a time, only as much as the first keystroke needs, so that what follows stays
// in the terminal's queue for whatever runs next; at most a thousand bytes a call, so that
// a stream of answers cannot hold it. Non-zero when a keystroke (or the end of the input) is
// there; the keystroke stays.
int key_input_waiting();

// Removes the first keystroke and copies up to `capacity` of its bytes to `out` (may be null);
// returns its length, 0 if none was waiting.
int key_input_take(unsigned char *out, int capacity);

// Non-zero once the input has ended or failed (the terminal hung up).
int key_input_ended();

// Reads bytes as they come for up to timeout_ms, keeping them for the keystrokes, until the
// bytes held end with an answer for which `complete` says yes; while an answer is still
// arriving at the end of that time, for as long as its bytes keep coming (up to 5 times as
// long). Returns the bytes held.
const unsigned char *key_input_collect(int timeout_ms, bool (*complete)(const unsigned char *, int), int *length);

// Removes every complete terminal reply from the bytes held; keystrokes around them stay.
void key_input_drop_replies();
