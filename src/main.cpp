#include "morvale.h"

#include "platform/platform.h"

int main(int argc, char **argv)
{
    configure_host(argc, argv);
    if (!video_start())
        return 1;  // the host has said on standard error what it tried
    wobble();
    quit("MORVALE.  An elastic face, warped in x87 extended precision.");
}
