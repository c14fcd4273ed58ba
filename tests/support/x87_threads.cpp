// x87-threads: for the Windows tests, the x87 control word that each kind of thread starts with
// and the SHA-256 of frame 0 as draw_frame and as the plain x87 loop draw it there: the main
// thread, a thread of CreateThread's, and such a thread once it has loaded 0x037f. First, the
// significand of long double and whether the renderer's extended type is it. Last, frames 0-88
// as the x87 renderer for processors without AVX2 draws them, on the main thread.

#include "frames/sha256.h"
#include "morvale.h"
#include "headless_run.h"
#include "warp/draw_frame.h"
#include "warp/exact.h"
#include "warp/portable.h"

#include <windows.h>

#include <cfloat>
#include <cstdio>
#include <type_traits>

static unsigned short control_word()
{
    unsigned short word = 0;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}

static void print_digest(const unsigned char *pixels = screen)
{
    unsigned char digest[32];
    if (!sha256(pixels, 320 * 200, digest))
        return;
    std::putchar(' ');
    for (unsigned char byte : digest)
        std::printf("%02x", byte);
}

static void report(const char *thread)
{
    std::printf("%s %04x", thread, control_word());
    taper = bend = 0.001f;  // frame 0's
    draw_frame();
    print_digest();
    draw_frame_reference();
    print_digest();
    std::putchar('\n');
}

static DWORD WINAPI as_started(void *)
{
    report("thread");
    return 0;
}

static DWORD WINAPI with_extended_precision(void *)
{
    const unsigned short extended = 0x037f;
    asm volatile("fldcw %0" : : "m"(extended));
    report("thread-037f");
    return 0;
}

static void draw_portably(long frame, const unsigned char *)
{
    static unsigned char pixels[320 * 200];
    draw_frame_portable<wide>(pixels, taper, bend);
    std::printf("portable %ld", frame);
    print_digest(pixels);
    std::putchar('\n');
}

static void run_thread(LPTHREAD_START_ROUTINE body)
{
    const HANDLE thread = CreateThread(nullptr, 0, body, nullptr, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

int main()
{
    if (!video_start())
        return 1;
    std::printf("long double %d bits, %s\n", LDBL_MANT_DIG,
                std::is_same_v<wide, long double> ? "the extended type" : "not the extended type");
    report("main");
    run_thread(as_started);
    run_thread(with_extended_precision);
    return headless_run(89, draw_portably) ? 0 : 1;
}
