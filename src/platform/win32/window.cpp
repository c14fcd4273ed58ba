#include "platform/win32/window.h"

#include "cli/command_line.h"
#include "image/colour.h"
#include "platform/desktop/screenshot.h"
#include "platform/keystrokes.h"
#include "platform/picture_area.h"
#include "platform/win32/console.h"

#include <windows.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>

static HWND window;
static unsigned char frame_buffer[320 * 200];
static unsigned char registers[256 * 3];  // the palette as loaded, 6 bits a component
static struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
} frame_format;
static long frames_shown;
static bool fullscreen;
static RECT fullscreen_rect;
static int fullscreen_checks;  // frames left in which a window manager's late answer is corrected
static WINDOWPLACEMENT windowed_placement;
static char failure_text[256];
static bool screensaver;       // shown as morvale.scr shows it
static HWND preview_parent;    // the preview window it is shown in, or null for the whole screen
static POINT first_mouse;      // where the mouse was as the screensaver started, on the screen

// The x87 precision control that the renderer's long double needs: 64-bit significands, round to
// nearest, every exception masked. A process's main thread starts with it, but a thread that
// CreateThread makes starts with Windows' 53-bit default, and so may a DLL leave it.
static void use_extended_precision()
{
#if defined(__i386__) || defined(__x86_64__)
    const unsigned short extended = 0x037f;
    asm volatile("fldcw %0" : : "m"(extended));
#endif
}

static RECT client_area()
{
    RECT area = {0, 0, 0, 0};
    GetClientRect(window, &area);
    return area;
}

// The largest 4:3 area in the middle of the client area: the picture's place.
static RECT picture_rect(const RECT &client)
{
    const screen_rect area = largest_four_by_three(client.right - client.left, client.bottom - client.top);
    return {area.left, area.top, area.left + area.width, area.top + area.height};
}

// The frame, each pixel a block of whole screen pixels (COLORONCOLOR: no blending), black around.
static void paint(HDC context)
{
    const RECT client = client_area();
    const RECT picture = picture_rect(client);
    const HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    const RECT bars[] = {{client.left, client.top, client.right, picture.top},
                         {client.left, picture.bottom, client.right, client.bottom},
                         {client.left, picture.top, picture.left, picture.bottom},
                         {picture.right, picture.top, client.right, picture.bottom}};
    for (const RECT &bar : bars)
        if (bar.right > bar.left && bar.bottom > bar.top)
            FillRect(context, &bar, black);
    SetStretchBltMode(context, COLORONCOLOR);
    StretchDIBits(context, picture.left, picture.top, picture.right - picture.left, picture.bottom - picture.top, 0, 0,
                  320, 200, frame_buffer, reinterpret_cast<const BITMAPINFO *>(&frame_format), DIB_RGB_COLORS,
                  SRCCOPY);
}

static void paint_now()
{
    const HDC context = GetDC(window);
    paint(context);
    ReleaseDC(window, context);
}

// The frame on show is the one shown last, numbered from 0 as the frame loop counts.
static void save_frame()
{
    char message[320];
    const bool saved = save_screenshot(frames_shown > 0 ? frames_shown - 1 : 0, frame_buffer, registers, message,
                                       sizeof message);
    // Where there is no console, a saved screenshot needs no message box; a failure does.
    if (GetStdHandle(STD_ERROR_HANDLE) || !saved)
        report_message(message);
}

// Fullscreen as a borderless window over the whole monitor, which Windows (and Wine) then treat
// as the monitor's fullscreen window; back to the window's own place and size after.
static void toggle_fullscreen()
{
    const LONG style = GetWindowLongA(window, GWL_STYLE);
    if (!fullscreen) {
        MONITORINFO monitor = {};
        monitor.cbSize = sizeof monitor;
        windowed_placement.length = sizeof windowed_placement;
        if (!GetWindowPlacement(window, &windowed_placement) ||
            !GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor))
            return;
        SetWindowLongA(window, GWL_STYLE, (style & ~WS_OVERLAPPEDWINDOW) | WS_POPUP);
        fullscreen_rect = monitor.rcMonitor;
        fullscreen_checks = 70;
        SetWindowPos(window, HWND_TOP, fullscreen_rect.left, fullscreen_rect.top,
                     fullscreen_rect.right - fullscreen_rect.left, fullscreen_rect.bottom - fullscreen_rect.top,
                     SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
        ShowCursor(FALSE);
    } else {
        SetWindowLongA(window, GWL_STYLE, (style & ~WS_POPUP) | WS_OVERLAPPEDWINDOW);
        SetWindowPlacement(window, &windowed_placement);
        SetWindowPos(window, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
        ShowCursor(TRUE);
    }
    fullscreen = !fullscreen;
}

// Under Wine an X window manager may still be framing the window when the fullscreen size comes,
// and keep the old size: for the first second, the size is asked for again until it holds.
static void keep_fullscreen()
{
    RECT now;
    if (!fullscreen || fullscreen_checks <= 0 || !GetWindowRect(window, &now))
        return;
    --fullscreen_checks;
    if (!EqualRect(&now, &fullscreen_rect))
        SetWindowPos(window, HWND_TOP, fullscreen_rect.left, fullscreen_rect.top,
                     fullscreen_rect.right - fullscreen_rect.left, fullscreen_rect.bottom - fullscreen_rect.top,
                     SWP_NOOWNERZORDER | SWP_NOACTIVATE);
}

// The numbers that keystrokes.h's rule names the virtual keys by.
static_assert(VK_SHIFT == 0x10 && VK_LSHIFT == 0xa0 && VK_RMENU == 0xa5 && VK_PAUSE == 0x13 && VK_CAPITAL == 0x14 &&
              VK_NUMLOCK == 0x90 && VK_SCROLL == 0x91 && VK_LWIN == 0x5b && VK_APPS == 0x5d && VK_SNAPSHOT == 0x2c &&
              VK_PROCESSKEY == 0xe5 && VK_PACKET == 0xe7 && VK_F13 == 0x7c && VK_F24 == 0x87 &&
              VK_BROWSER_BACK == 0xa6 && VK_LAUNCH_APP2 == 0xb7);

static void on_key(WPARAM key, LPARAM details)
{
    const bool repeated = details & (1 << 30);
    const bool alt = details & (1 << 29);
    if (key == VK_F11 || (key == VK_RETURN && alt)) {
        if (!repeated)
            toggle_fullscreen();
    } else if (key == VK_F12) {
        if (!repeated)
            save_frame();
    } else if (is_pc_virtual_key(static_cast<int>(key), GetKeyState(VK_CONTROL) < 0)) {
        add_keystroke();  // auto-repeat too, as the BIOS takes it
    }
}

// The screensaver ends as screensavers do: on any key, a click, the mouse moved beyond a few
// pixels from where it was as the screensaver started (a mouse's own jitter and the move Windows
// reports as the window appears do not end it), or when another window takes the screen. The preview takes no
// input. Returns whether the message was the screensaver's.
static bool on_screensaver_message(UINT message, WPARAM w, LPARAM l)
{
    switch (message) {
    case WM_KEYDOWN: case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN: case WM_XBUTTONDOWN:
        if (!preview_parent)
            add_keystroke();
        return true;
    case WM_MOUSEMOVE: {
        POINT at = {static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
        ClientToScreen(window, &at);
        if (!preview_parent && (std::abs(at.x - first_mouse.x) > 4 || std::abs(at.y - first_mouse.y) > 4))
            add_keystroke();
        return true;
    }
    case WM_ACTIVATEAPP:
        if (!preview_parent && !w)
            add_keystroke();
        return false;
    case WM_SYSCOMMAND:
        return !preview_parent && (w & 0xfff0) == SC_SCREENSAVE;  // no screensaver over this one
    case WM_DESTROY:
        if (preview_parent)
            add_keystroke();  // the settings closed the preview
        return false;
    }
    return false;
}

static LRESULT CALLBACK on_message(HWND to, UINT message, WPARAM w, LPARAM l)
{
    if (screensaver && on_screensaver_message(message, w, l))
        return 0;
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:  // F10 and keys with Alt: keystrokes too, not the menu's
        on_key(w, l);
        return 0;
    case WM_SYSCHAR:  // no beep for Alt+key
        return 0;
    case WM_CLOSE:
        add_keystroke();  // closing the window ends the show as a key would
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT painting;
        paint(BeginPaint(to, &painting));
        EndPaint(to, &painting);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;  // painted whole, bars and all, without a flash of the background between
    case WM_DPICHANGED: {
        const RECT *suggested = reinterpret_cast<const RECT *>(l);
        SetWindowPos(to, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    }
    return DefWindowProcA(to, message, w, l);
}

void handle_window_messages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

static UINT window_dpi()
{
    using get_dpi = UINT(WINAPI *)(HWND);
    const HMODULE user = GetModuleHandleA("user32.dll");
    const auto dpi_for_window =
        user ? reinterpret_cast<get_dpi>(reinterpret_cast<void *>(GetProcAddress(user, "GetDpiForWindow"))) : nullptr;
    const UINT dpi = dpi_for_window ? dpi_for_window(window) : 96;
    return dpi ? dpi : 96;
}

// Three times 320 x 240 at 96 dots an inch, as large at other scales, or less where the work
// area is smaller.
static void set_first_size()
{
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT &work = monitor.rcWork;
    const UINT dpi = window_dpi();
    for (int times = 3; times >= 1; --times) {
        RECT frame = {0, 0, static_cast<LONG>(320 * times * dpi / 96), static_cast<LONG>(240 * times * dpi / 96)};
        AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
        const int width = frame.right - frame.left, height = frame.bottom - frame.top;
        if (times == 1 || (width <= work.right - work.left && height <= work.bottom - work.top)) {
            SetWindowPos(window, nullptr, work.left + (work.right - work.left - width) / 2,
                         work.top + (work.bottom - work.top - height) / 2, width, height,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return;
        }
    }
}

static const char *failed(const char *step)
{
    char reason[160] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0, reason,
                   sizeof reason, nullptr);
    reason[std::strcspn(reason, "\r\n")] = '\0';
    std::snprintf(failure_text, sizeof failure_text, "cannot %s: %s", step, reason[0] ? reason : "no reason given");
    return failure_text;
}

static void prepare_frame();
static const char *start_screensaver(HINSTANCE instance);

static const char *start()
{
    use_extended_precision();
    // Per-monitor DPI awareness comes from the program's manifest (assets/windows), before any
    // window is made.
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA kind = {};
    kind.cbSize = sizeof kind;
    // The face, in the program's resources: each size as drawn for it, not one scaled.
    kind.hIcon = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(1), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    kind.hIconSm = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(1), IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    kind.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    kind.lpfnWndProc = on_message;
    kind.hInstance = instance;
    kind.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    kind.lpszClassName = "Morvale";
    if (!RegisterClassExA(&kind) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return failed("register the window class");
    if (screensaver)
        return start_screensaver(instance);
    window = CreateWindowExA(0, "Morvale", "Morvale", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 960, 720,
                             nullptr, nullptr, instance, nullptr);
    if (!window)
        return failed("open a window");
    prepare_frame();
    set_first_size();
    ShowWindow(window, SW_SHOWNORMAL);
    SetForegroundWindow(window);
    return nullptr;
}

void show_as_screensaver(HWND preview)
{
    screensaver = true;
    preview_parent = preview;
}

// The whole of the virtual screen, topmost and without the cursor; or the preview window's
// client area, as a child of it.
static const char *start_screensaver(HINSTANCE instance)
{
    if (preview_parent) {
        RECT area;
        if (!GetClientRect(preview_parent, &area))
            return failed("find the preview window");
        window = CreateWindowExA(0, "Morvale", "Morvale", WS_CHILD | WS_VISIBLE, 0, 0, area.right, area.bottom,
                                 preview_parent, nullptr, instance, nullptr);
    } else {
        window = CreateWindowExA(WS_EX_TOPMOST, "Morvale", "Morvale", WS_POPUP | WS_VISIBLE,
                                 GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                                 GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN), nullptr,
                                 nullptr, instance, nullptr);
    }
    if (!window)
        return failed("open a window");
    prepare_frame();
    if (!preview_parent) {
        GetCursorPos(&first_mouse);
        SetForegroundWindow(window);
        ShowCursor(FALSE);
    }
    return nullptr;
}

// A cleared frame in the 8-bit DIB that paints it, nothing counted or waiting yet.
static void prepare_frame()
{
    std::memset(frame_buffer, 0, sizeof frame_buffer);
    frame_format.header.biSize = sizeof frame_format.header;
    frame_format.header.biWidth = 320;
    frame_format.header.biHeight = -200;  // top row first
    frame_format.header.biPlanes = 1;
    frame_format.header.biBitCount = 8;
    frame_format.header.biCompression = BI_RGB;
    frame_format.header.biClrUsed = 256;
    forget_keystrokes();
    frames_shown = 0;
    fullscreen = false;
}

static void load_palette(const unsigned char *table)
{
    std::memcpy(registers, table, sizeof registers);
    for (int i = 0; i < 256; ++i)
        frame_format.colours[i] = {dac_to_8bit(table[3 * i + 2]), dac_to_8bit(table[3 * i + 1]),
                                   dac_to_8bit(table[3 * i]), 0};
}

static unsigned char *video_memory()
{
    return frame_buffer;
}

// Counted first: a screenshot taken while it is painted is already of this frame.
static void show_frame()
{
    ++frames_shown;
    keep_fullscreen();
    paint_now();
    use_extended_precision();  // for the next frame, whatever the painting left
}

static void stop()
{
    if (window) {
        if (fullscreen)
            toggle_fullscreen();
        DestroyWindow(window);
        window = nullptr;
        handle_window_messages();
    }
    if (console_ending)
        end_by_console_event();
}

static int key_waiting()
{
    handle_window_messages();
    if (console_ending)
        stop();  // the window closed before Ctrl+C ends the process
    return keystroke_waiting();
}

static void read_key()
{
    remove_keystroke();
}

const host_table win32_window_host = {"window", start, load_palette, video_memory, show_frame, key_waiting,
                                      read_key, stop, nullptr, nullptr};
