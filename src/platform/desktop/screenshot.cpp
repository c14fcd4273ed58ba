#include "platform/desktop/screenshot.h"
#include "platform/desktop/screenshot_name.h"

#include "image/png_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool save_screenshot(long number, const unsigned char *pixels, const unsigned char *registers, char *message,
                     std::size_t size)
{
    char name[48];
    if (!claim_screenshot_name(number, name, sizeof name)) {
        std::snprintf(message, size, "morvale: cannot save %s: %s\n", name, std::strerror(errno));
        return false;
    }
    // As the window showed it: 4:3 with square pixels, each frame pixel a block of 5 x 6, so that
    // viewers that ignore the pixels' aspect do not squash the face, and the frame stays exact.
    if (!write_png(name, pixels, registers, screenshot_scale, true)) {
        std::snprintf(message, size, "morvale: cannot save %s: %s\n", name, png_error_text);
        std::remove(name);  // the name claimed, still empty
        return false;
    }
    std::snprintf(message, size, "morvale: saved %s\n", name);
    return true;
}
