// Which keys end the run on the hosts told of keys (the SDL window, the page, the Windows
// window): those for which a PC's BIOS puts a keystroke in its buffer, named by their USB HID
// usages or by Windows' virtual-key codes; and the buffer's count, capped as the BIOS caps it.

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

// The same keys as Windows names them, and those only Windows has names for.
TEST(PcKeystroke, WindowsVirtualKeysFollowTheSameRule)
{
    const struct {
        const char *key;
        int virtual_key;
        bool alone, with_ctrl;
    } keys[] = {
        {"A", 0x41, true, true},
        {"Z", 0x5a, true, true},
        {"1", 0x31, true, true},
        {"Enter", 0x0d, true, true},
        {"Esc", 0x1b, true, true},
        {"Backspace", 0x08, true, true},
        {"Tab", 0x09, true, true},
        {"Space", 0x20, true, true},
        {"F1", 0x70, true, true},
        {"F10", 0x79, true, true},
        {"F12", 0x7b, true, true},
        {"Insert", 0x2d, true, true},
        {"Delete", 0x2e, true, true},
        {"Right", 0x27, true, true},
        {"Up", 0x26, true, true},
        {"keypad /", 0x6f, true, true},
        {"keypad 5", 0x65, true, true},
        {"keypad .", 0x6e, true, true},
        {"the 102nd key", 0xe2, true, true},
        {"; (VK_OEM_1)", 0xba, true, true},
        {"Ctrl+Pause as Windows sends it (VK_CANCEL)", 0x03, true, true},
        {"Shift", 0x10, false, false},
        {"left Shift", 0xa0, false, false},
        {"right Shift", 0xa1, false, false},
        {"Ctrl", 0x11, false, false},
        {"left Ctrl", 0xa2, false, false},
        {"right Ctrl", 0xa3, false, false},
        {"Alt", 0x12, false, false},
        {"left Alt", 0xa4, false, false},
        {"right Alt", 0xa5, false, false},
        {"Caps Lock", 0x14, false, false},
        {"Num Lock", 0x90, false, false},
        {"Scroll Lock", 0x91, false, false},
        {"Print Screen", 0x2c, false, true},
        {"Pause", 0x13, false, true},
        {"left Windows", 0x5b, false, false},
        {"right Windows", 0x5c, false, false},
        {"Menu", 0x5d, false, false},
        {"Sleep", 0x5f, false, false},
        {"F13", 0x7c, false, false},
        {"F24", 0x87, false, false},
        {"Browser Back", 0xa6, false, false},
        {"Volume Mute", 0xad, false, false},
        {"Launch App2", 0xb7, false, false},
        {"Kana, Hangul", 0x15, false, false},
        {"Junja", 0x17, false, false},
        {"Hanja, Kanji", 0x19, false, false},
        {"Convert", 0x1c, false, false},
        {"Nonconvert", 0x1d, false, false},
        {"an input method's key (VK_PROCESSKEY)", 0xe5, false, false},
        {"a typed character (VK_PACKET)", 0xe7, false, false},
        {"no key", 0xff, false, false},
    };
    for (const auto &k : keys) {
        EXPECT_EQ(is_pc_virtual_key(k.virtual_key, false), k.alone) << k.key;
        EXPECT_EQ(is_pc_virtual_key(k.virtual_key, true), k.with_ctrl) << "Ctrl+" << k.key;
    }
}

// The BIOS's 32-byte buffer holds 15 keystrokes; a key pressed while it is full is lost.
TEST(KeystrokeBuffer, HoldsFifteenAndLosesTheRest)
{
    for (const int pressed : {0, 1, 15, 16, 40}) {
        forget_keystrokes();
        for (int i = 0; i < pressed; ++i)
            add_keystroke();
        int taken = 0;
        while (keystroke_waiting()) {
            remove_keystroke();
            ++taken;
            ASSERT_LE(taken, 40);
        }
        EXPECT_EQ(taken, pressed < 15 ? pressed : 15) << pressed << " pressed";
        remove_keystroke();  // with none waiting: nothing to take, and none owed after
        add_keystroke();
        EXPECT_TRUE(keystroke_waiting());
        remove_keystroke();
        EXPECT_FALSE(keystroke_waiting()) << pressed << " pressed";
    }
    forget_keystrokes();
}

}  // namespace
