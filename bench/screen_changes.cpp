// How often a part of the X screen changes: the root window's pixels in a small rectangle, read
// back as fast as the server gives them, for a number of seconds. Pointed at the picture in a
// terminal, each change is one frame shown, or a part of one: a terminal that draws a frame in
// pieces shows the rectangle changed more than once. The changes that then stand for 4 ms or
// more leave most of those out (a frame at 70 a second stands for 14 ms).
//
//   morvale-screen-changes X Y WIDTH HEIGHT SECONDS    prints the changes and their rates

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: morvale-screen-changes X Y WIDTH HEIGHT SECONDS\n");
        return 2;
    }
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
    const unsigned width = static_cast<unsigned>(std::atoi(argv[3])), height = static_cast<unsigned>(std::atoi(argv[4]));
    const double seconds = std::atof(argv[5]);
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "morvale-screen-changes: cannot open the display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    std::vector<char> last;
    long changes = 0, standing = 0, reads = 0;
    const auto start = std::chrono::steady_clock::now();
    double elapsed = 0, changed_at = -1;
    while (elapsed < seconds) {
        XImage *image = XGetImage(display, root, x, y, width, height, AllPlanes, ZPixmap);
        if (!image)
            return 1;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const size_t size = static_cast<size_t>(image->bytes_per_line) * height;
        if (!last.empty() && std::memcmp(last.data(), image->data, size) != 0) {
            ++changes;
            changed_at = elapsed;
        } else if (changed_at >= 0 && elapsed - changed_at >= 0.004) {
            ++standing;
            changed_at = -1;
        }
        last.assign(image->data, image->data + size);
        XDestroyImage(image);
        ++reads;
    }
    std::printf("%.1f changes a second, %.1f that stood 4 ms (%ld reads in %.2f s)\n", changes / elapsed,
                standing / elapsed, reads, elapsed);
    XCloseDisplay(display);
    return 0;
}
