/*
 * Keeps one counter line on standard error, rewritten in place from a carriage return.
 * progress_begin resets the state that progress_frame tests on each call and progress_end uses to
 * blank the line.
 */
#include "frames/progress.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>
static bool on_terminal()
{
    return _isatty(_fileno(stderr));
}
#else
#include <unistd.h>
static bool on_terminal()
{
    return isatty(STDERR_FILENO);
}
#endif

using progress_clock = std::chrono::steady_clock;

static bool active;
static bool drawn;
static long frames_total;
static progress_clock::time_point next_draw;
static size_t drawn_length;

void progress_begin(long total, bool shown)
{
    active = shown && total > 1 && on_terminal();
    drawn = false;
    frames_total = total;
    next_draw = progress_clock::now() + std::chrono::milliseconds(500);
}

void progress_frame(long done)
{
    if (!active)
        return;
    const progress_clock::time_point now = progress_clock::now();
    if (now < next_draw)
        return;
    // Counted from this draw, not the previous deadline, so a slow frame brings no burst of
    // redraws.
    next_draw = now + std::chrono::milliseconds(250);
    char line[80];
    std::snprintf(line, sizeof line, "\rmorvale-frames: %ld of %ld frames", done, frames_total);
    // The carriage return fills no column: "\rmorvale-frames: 5 of 80 frames" has 31 characters,
    // of which 30 need blanking.
    drawn_length = std::strlen(line) - 1;
    std::fputs(line, stderr);
    std::fflush(stderr);
    drawn = true;
}

void progress_end()
{
    if (drawn) {
        // Spaces over it rather than an escape sequence: every terminal takes those.
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(drawn_length), "");
        std::fflush(stderr);
    }
    drawn = false;
    active = false;
}
