#include "platform/terminal/terminfo.h"

// Apart from the host: term.h defines a macro for every capability's name (columns, lines...).
#include <term.h>

bool terminfo_has_24bit_colour(const char *type, int fd)
{
    int error = 0;
    TERMINAL *before = cur_term;
    if (setupterm(type, fd, &error) != 0)  // 0 is OK; given &error, it writes nothing
        return false;
    const bool has = tigetflag("RGB") > 0 || tigetflag("Tc") > 0;
    TERMINAL *read = set_curterm(before);
    del_curterm(read);
    return has;
}
