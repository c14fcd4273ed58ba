#pragma once

// What the program asks of a PC's BIOS and VGA. Each host (a window, a terminal, a headless
// frame writer, a test script) provides all of it in a source file of its own.

// Reads the host's own command-line options; exits for --help, --version or a bad option.
void configure_host(int argc, char **argv);

// 0x13: 320 x 200 with 256 colours; 3: the text display the program started from.
// Returns 1, or 0 when the display cannot be had, having said why on standard error.
int set_video_mode(int mode);

// 256 entries of red, green, blue, each 0..63, into colour registers 0..255.
void load_palette(const unsigned char *table);

// The 64,000-byte frame buffer of mode 0x13: 200 rows of 320 palette indices.
unsigned char *video_memory();

// A frame is complete; a host that shows whole frames shows it now, and may pace here.
void show_frame();

// Non-zero while a keystroke waits; it stays waiting.
int key_waiting();

// Removes the first waiting keystroke.
void read_key();

// Writes `line` and the line end CR LF to standard output, flushed. Returns 1, or 0 when it could
// not be written, having said why on standard error.
int write_line(const char *line);

// Ends the process with `status`.
[[noreturn]] void end_program(int status);
