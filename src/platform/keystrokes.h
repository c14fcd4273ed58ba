#pragma once

// Which keys end the run, for every host that is told of keys rather than of what a terminal
// sends: those for which a PC's BIOS puts a keystroke in its buffer. A key is named by its USB
// HID usage (keyboard page), the numbering that SDL's scancodes and the web's KeyboardEvent.code
// both follow. The host takes its own keys first (fullscreen, a screenshot, the browser's).
//
// Shift, Ctrl, Alt and the lock keys only change the BIOS's state; Print Screen and Pause act
// at once, except with Ctrl (7200h and Ctrl+Break's 0000h); keys a PC keyboard lacks (the GUI
// and menu keys, F13 on, media keys, the Japanese and Korean ones) it ignores.
inline bool is_pc_keystroke(int usage, bool ctrl)
{
    switch (usage) {
    case 0x39:  // Caps Lock
    case 0x47:  // Scroll Lock
    case 0x53:  // Num Lock
        return false;
    case 0x46:  // Print Screen
    case 0x48:  // Pause
        return ctrl;
    default:
        return usage >= 0x04 && usage <= 0x64;  // from A to keypad '.', and the 102nd key
    }
}
