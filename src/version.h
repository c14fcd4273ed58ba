// What --version prints, as GNU programs print it: one notice for both programs.
#pragma once

#ifndef MORVALE_VERSION
#define MORVALE_VERSION "unknown"
#endif

#define MORVALE_VERSION_NOTICE(program)                                                              \
    program " " MORVALE_VERSION "\n"                                                                 \
            "Copyright (c) 2026 The Morvale authors\n"                                               \
            "License: MIT <https://opensource.org/licenses/MIT>\n"                                   \
            "There is NO WARRANTY, to the extent permitted by law.\n"
