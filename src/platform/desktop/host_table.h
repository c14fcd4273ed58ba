#pragma once

// What an interactive host (a window, a terminal) provides to the chooser in host.cpp: one
// table of its operations, defined in the host's own folder. The chooser starts one host,
// forwards platform.h to it and paces the frames after its show_frame; a host calls nothing
// of the chooser's. What hosts share lives in files of its own: the pace beside the chooser,
// the ending signals in posix/, the keys and the picture's place in platform/.
struct host_table {
    // Names the host in messages, and the option (--window) that forces it.
    const char *name;
    // Takes the display in the 320 x 200 mode, its frame buffer cleared. Returns null, or why
    // the display cannot be had (text that lasts until the next start).
    const char *(*start)();
    // 256 entries of red, green, blue, each 0..63.
    void (*load_palette)(const unsigned char *table);
    // The 64,000-byte frame buffer: 200 rows of 320 palette indices.
    unsigned char *(*video_memory)();
    // The frame buffer is complete: shows it.
    void (*show_frame)();
    // Non-zero while a keystroke waits; it stays waiting.
    int (*key_waiting)();
    // Removes the first waiting keystroke.
    void (*read_key)();
    // Gives the display back as it was found. A host that caught an ending signal ends the
    // process by it here, once the display is back.
    void (*stop)();
    // Where the host's option takes a value (--terminal=sixel): takes it before the start,
    // non-zero where it is one of `choices`. Null where the option takes none.
    int (*choose)(const char *value);
    const char *choices;
};
