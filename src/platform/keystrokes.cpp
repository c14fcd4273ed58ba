/*
 * Counts waiting keystrokes between 0 and 15, so adding when full or removing when empty changes
 * nothing.
 */
#include "platform/keystrokes.h"

static int keystrokes_waiting;

void forget_keystrokes()
{
    keystrokes_waiting = 0;
}

void add_keystroke()
{
    if (keystrokes_waiting < 15)
        ++keystrokes_waiting;
}

bool keystroke_waiting()
{
    return keystrokes_waiting > 0;
}

void remove_keystroke()
{
    if (keystrokes_waiting > 0)
        --keystrokes_waiting;
}
