#pragma once

// Which keys end the run, for every host that is told of keys rather than of what a terminal
// sends: those for which a PC's BIOS puts a keystroke in its buffer. A key is named by its USB
// HID usage (keyboard page), the numbering that SDL's scancodes and the web's KeyboardEvent.code
// both follow, or on Windows by its virtual-key code. The host takes its own keys first
// (fullscreen, a screenshot, the browser's).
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

// The same rule for a Windows virtual-key code: Windows names Shift, Ctrl and Alt on either side
// and without a side, and the GUI keys Windows keys.
inline bool is_pc_virtual_key(int key, bool ctrl)
{
    switch (key) {
    case 0x10: case 0xa0: case 0xa1:  // Shift, left, right
    case 0x11: case 0xa2: case 0xa3:  // Ctrl
    case 0x12: case 0xa4: case 0xa5:  // Alt (VK_MENU)
    case 0x14: case 0x90: case 0x91:  // Caps Lock, Num Lock, Scroll Lock
    case 0x5b: case 0x5c: case 0x5d:  // the Windows keys, the menu key (VK_APPS)
    case 0x5f:                        // Sleep
    case 0x15: case 0x16: case 0x17:  // the Japanese and Korean keys: Kana or Hangul, IME on, Junja,
    case 0x18: case 0x19: case 0x1a:  // Final, Hanja or Kanji, IME off,
    case 0x1c: case 0x1d: case 0x1e: case 0x1f:  // Convert, Nonconvert, Accept, Mode change
    case 0xe5: case 0xe7:             // an input method's key (VK_PROCESSKEY), a typed character (VK_PACKET)
        return false;
    case 0x2c:  // Print Screen (VK_SNAPSHOT)
    case 0x13:  // Pause
        return ctrl;
    default:
        // Not F13 to F24, the browser, volume, media and launch keys, nor "no key" (0xff).
        return !(key >= 0x7c && key <= 0x87) && !(key >= 0xa6 && key <= 0xb7) && key != 0xff;
    }
}

// The BIOS's keyboard buffer as a window host keeps it: its 32 bytes hold 15 keystrokes, and
// a key pressed while it is full is lost. The program never looks at the codes, so only their
// number is kept (keystrokes.cpp).
void forget_keystrokes();
void add_keystroke();
bool keystroke_waiting();
void remove_keystroke();
