#pragma once

// The console of a program linked for the window (GUI) subsystem: Explorer starts it with none,
// and a command prompt's console is attached to when there is one, for standard output, standard
// error and Ctrl+C. Its messages (cli/command_line.h's report_message) go to standard error
// where there is one, else to a message box.

#include <windows.h>

// Attaches to the parent's console, if it has one, for the streams that were not redirected.
void attach_parent_console();

// Set once Ctrl+C, Ctrl+Break or the console's closing has asked the program to end; the event
// is signalled then, to cut a wait for the next frame short.
extern volatile LONG console_ending;
extern HANDLE console_ending_event;

// Ends the process as Ctrl+C ends a console program that does not catch it.
[[noreturn]] void end_by_console_event();
