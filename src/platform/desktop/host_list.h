#pragma once

#include "platform/desktop/host_table.h"

// What the chooser (host.cpp) is given by the platform it is built for, in one file each:
// posix/posix_hosts.cpp (a window, else a terminal) and win32/win32_hosts.cpp (the GDI
// window). A new host is one line in its platform's list.

// The hosts in the order they are tried; the option named after one (--window) forces it.
extern const host_table *const hosts[];
extern const int host_count;

// The help's lines that tell of the hosts, whole lines each: the options that force a host,
// and what follows the window's keys, to the exit status.
extern const char help_host_options[];
extern const char help_keys_and_status[];

// Called before the options are read: readies what the messages need (on Windows, the console
// of the program that started this one, or message boxes where there is none).
void prepare_messages();
