// x87-threads: for the Windows tests, the x87 control word that each kind of thread starts with
// and the SHA-256 of frame 0 as draw_frame and as the plain x87 loop draw it there: the main
// thread, a thread of CreateThread's, and such a thread once it has loaded 0x037f.

#include "frames/sha256.h"
#include "morvale.h"
#include "warp/draw_frame.h"

#include <windows.h>

#include <cstdio>

static unsigned short control_word()
{
    unsigned short word = 0;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}

static void print_digest()
{
    unsigned char digest[32];
    if (!sha256(screen, 320 * 200, digest))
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
    report("main");
    run_thread(as_started);
    run_thread(with_extended_precision);
    return 0;
}
