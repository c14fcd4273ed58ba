// Which keys end the run on the hosts told of keys (the SDL window, the page): those for which a
// PC's BIOS puts a keystroke in its buffer, named by their USB HID usages.

#include "platform/keystrokes.h"

#include <gtest/gtest.h>

namespace {

TEST(PcKeystroke, OnlyKeysThatPutSomethingInTheBiosBufferCount)
{
    const struct {
        const char *key;
        int usage;
        bool alone, with_ctrl;
    } keys[] = {
        {"A", 0x04, true, true},  // Ctrl+A too: 1E01h
        {"Z", 0x1d, true, true},
        {"1", 0x1e, true, true},
        {"Enter", 0x28, true, true},
        {"Esc", 0x29, true, true},
        {"Backspace", 0x2a, true, true},
        {"Tab", 0x2b, true, true},
        {"Space", 0x2c, true, true},
        {"F1", 0x3a, true, true},
        {"F10", 0x43, true, true},
        {"F12", 0x45, true, true},  // the window takes it first, for its screenshot
        {"Insert", 0x49, true, true},
        {"Delete", 0x4c, true, true},
        {"Right", 0x4f, true, true},
        {"Up", 0x52, true, true},
        {"keypad /", 0x54, true, true},
        {"keypad Enter", 0x58, true, true},
        {"keypad .", 0x63, true, true},
        {"the 102nd key", 0x64, true, true},
        // Only the BIOS's state.
        {"Caps Lock", 0x39, false, false},
        {"Scroll Lock", 0x47, false, false},
        {"Num Lock", 0x53, false, false},
        {"left Ctrl", 0xe0, false, false},
        {"left Shift", 0xe1, false, false},
        {"left Alt", 0xe2, false, false},
        {"right Ctrl", 0xe4, false, false},
        {"right Shift", 0xe5, false, false},
        {"AltGr", 0xe6, false, false},
        // At once, without the buffer, but for Ctrl+Print Screen (7200h) and Ctrl+Break (0000h).
        {"Print Screen", 0x46, false, true},
        {"Pause", 0x48, false, true},
        // Not on a PC's keyboard.
        {"left GUI", 0xe3, false, false},
        {"right GUI", 0xe7, false, false},
        {"Menu", 0x65, false, false},
        {"Power", 0x66, false, false},
        {"keypad =", 0x67, false, false},
        {"F13", 0x68, false, false},
        {"F24", 0x73, false, false},
        {"Mute", 0x7f, false, false},
        {"International1 (Ro)", 0x87, false, false},
        {"LANG1 (Hangul)", 0x90, false, false},
        // Not keys: no event, the keyboard's overrun and error codes.
        {"no event", 0x00, false, false},
        {"ErrorRollOver", 0x01, false, false},
        {"ErrorUndefined", 0x03, false, false},
    };
    for (const auto &k : keys) {
        EXPECT_EQ(is_pc_keystroke(k.usage, false), k.alone) << k.key;
        EXPECT_EQ(is_pc_keystroke(k.usage, true), k.with_ctrl) << "Ctrl+" << k.key;
    }
}

}  // namespace
