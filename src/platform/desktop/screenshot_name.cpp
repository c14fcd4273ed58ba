/*
 * Finds a free screenshot name by trying to claim one candidate after another.
 */
#include "platform/desktop/screenshot_name.h"

#include "image/new_file.h"

#include <cerrno>
#include <cstdio>

bool claim_screenshot_name(long number, char *name, std::size_t size)
{
    for (int copy = 1; copy < 100000; ++copy) {
        if (copy == 1)
            std::snprintf(name, size, "morvale-%06ld.png", number);
        else
            std::snprintf(name, size, "morvale-%06ld-%d.png", number, copy);
        if (new_file_claim(name))
            return true;
        // Only a name already taken is worth another number; any other error ends the search with
        // errno kept.
        if (errno != EEXIST)
            return false;
    }
    return false;
}
