#include "platform/sdl/screensaver_window.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

static Display *display;
static Window drawn_on;
static bool gone;
static bool failed;  // the request that find_saver_window awaits
static char failure_text[320];

// Xlib's own handler ends the process. SDL, which sets a handler of its own later, passes every
// error that it does not expect to this one.
static int on_x_error(Display *, XErrorEvent *error)
{
    if (error->error_code == BadWindow || error->error_code == BadDrawable)
        gone = true;
    failed = true;
    return 0;
}

const char *find_saver_window(unsigned long id, unsigned long *found)
{
    display = XOpenDisplay(nullptr);
    if (!display) {
        const char *name = std::getenv("DISPLAY");
        std::snprintf(failure_text, sizeof failure_text, "cannot open the X display '%s' (DISPLAY)",
                      name ? name : "");
        return failure_text;
    }
    XSetErrorHandler(on_x_error);
    const Window window = id ? id : DefaultRootWindow(display);
    XWindowAttributes attributes;
    failed = false;
    if (!XGetWindowAttributes(display, window, &attributes) || failed) {
        std::snprintf(failure_text, sizeof failure_text, "there is no window 0x%lx on the X display '%s'", id,
                      DisplayString(display));
        leave_saver_window();
        return failure_text;
    }
    gone = false;
    drawn_on = window;
    *found = window;
    return nullptr;
}

bool saver_window_gone()
{
    return gone;
}

void leave_saver_window()
{
    if (!display)
        return;
    if (drawn_on && drawn_on == DefaultRootWindow(display) && !gone) {
        XClearArea(display, drawn_on, 0, 0, 0, 0, True);  // the desktop draws its windows again too
        XSync(display, False);
    }
    XCloseDisplay(display);
    display = nullptr;
    drawn_on = 0;
}
