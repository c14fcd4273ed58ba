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
    if (!write_png(name, pixels, registers, 1)) {
        std::snprintf(message, size, "morvale: cannot save %s: %s\n", name, png_error_text);
        std::remove(name);  // the name claimed, still empty
        return false;
    }
    std::snprintf(message, size, "morvale: saved %s\n", name);
    return true;
}
