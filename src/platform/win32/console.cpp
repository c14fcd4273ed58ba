#include "platform/win32/console.h"

#include "cli/command_line.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>

volatile LONG console_ending;
HANDLE console_ending_event;

static bool has_handle(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// Runs on a thread of its own: the main thread gives the display back and ends the process.
static BOOL WINAPI on_console_event(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    InterlockedExchange(&console_ending, 1);
    SetEvent(console_ending_event);
    if (event == CTRL_CLOSE_EVENT)
        Sleep(5000);  // the system ends the process when this returns; the main thread ends it first
    return TRUE;
}

// Points `stream` (descriptor `descriptor`) at the console. freopen is the usual way; Wine's C
// library will not reopen a stream that began without a descriptor, as a program that its START
// command started does, so there the console's handle becomes that descriptor under the stream.
static bool onto_console(std::FILE *stream, int descriptor)
{
    if (std::freopen("CONOUT$", "w", stream))
        return true;
    const HANDLE console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE)
        return false;
    const int opened = _open_osfhandle(reinterpret_cast<intptr_t>(console), _O_TEXT);
    if (opened < 0)
        return false;
    const bool moved = _dup2(opened, descriptor) == 0;
    _close(opened);
    if (moved) {
        stream->_file = descriptor;
        std::clearerr(stream);
    }
    return moved;
}

void attach_parent_console()
{
    console_ending_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // A stream redirected by the parent (morvale.exe > out.txt) came with the process and stays.
    const bool had_output = has_handle(STD_OUTPUT_HANDLE), had_error = has_handle(STD_ERROR_HANDLE);
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED)
        return;  // no console, as from Explorer: error messages go to a message box
    if (!had_output && onto_console(stdout, 1))
        std::setvbuf(stdout, nullptr, _IOFBF, 4096);
    if (!had_error && onto_console(stderr, 2))
        std::setvbuf(stderr, nullptr, _IONBF, 0);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void report_message(const char *text)
{
    if (has_handle(STD_ERROR_HANDLE) || GetConsoleWindow()) {
        std::fputs(text, stderr);
        std::fflush(stderr);
        return;
    }
    MessageBoxA(nullptr, text, "Morvale", MB_OK | MB_ICONERROR);
}

void end_by_console_event()
{
    ExitProcess(STATUS_CONTROL_C_EXIT);
}
