// Without a console (started from Explorer) the help and the version are shown in a dialog of
// the program's resources, in a fixed-width font, as the console would show them.

#include "cli/command_line.h"

#include <windows.h>

#include <string>

// The help and version dialog of assets/windows/help_box.rc: its text control, and the margin
// around it and the button below it in dialog units.
enum { help_box = 100, help_text = 101 };

// The text in a fixed-width font of the system's (Consolas, else whichever the system gives for
// that pitch) at 9 points on the dialog's monitor, and the dialog sized to the text.
static void lay_out_help_box(HWND box, const wchar_t *text)
{
    const HWND control = GetDlgItem(box, help_text), button = GetDlgItem(box, IDOK);
    HDC screen = GetDC(box);
    // The dialog's own monitor's scale where Windows tells it (10 and later), else the system's.
    using get_dpi = UINT(WINAPI *)(HWND);
    const HMODULE user = GetModuleHandleA("user32.dll");
    const auto dpi_for_window =
        user ? reinterpret_cast<get_dpi>(reinterpret_cast<void *>(GetProcAddress(user, "GetDpiForWindow"))) : nullptr;
    const UINT window_dpi = dpi_for_window ? dpi_for_window(box) : 0;
    const int dpi = window_dpi ? static_cast<int>(window_dpi) : GetDeviceCaps(screen, LOGPIXELSY);
    HFONT font = CreateFontW(-MulDiv(9, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, FIXED_PITCH | FF_MODERN,
                             L"Consolas");
    SetWindowLongPtrW(box, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(font));  // deleted as the box goes
    const HGDIOBJ was = SelectObject(screen, font);
    RECT extent = {0, 0, 0, 0};
    DrawTextW(screen, text, -1, &extent, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
    SelectObject(screen, was);
    ReleaseDC(box, screen);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    const int inner = 4;  // the control's own margin either side of the text, in pixels
    SendMessageW(control, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(inner, inner));

    RECT units = {7, 7, 50, 14};  // the dialog's margin, and the button's width and height
    MapDialogRect(box, &units);
    const int margin = units.left;
    const int text_width = extent.right + 2 * inner + 2 * GetSystemMetrics(SM_CXEDGE) + 2;
    const int text_height = extent.bottom + 2 * GetSystemMetrics(SM_CYEDGE) + 4;
    MoveWindow(control, margin, margin, text_width, text_height, FALSE);
    MoveWindow(button, margin + text_width - units.right, 2 * margin + text_height, units.right, units.bottom, FALSE);
    SetWindowTextW(control, text);  // once it has its size, so that it shows from the first line
    RECT frame = {0, 0, 2 * margin + text_width, 3 * margin + text_height + units.bottom};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(box, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(box, GWL_EXSTYLE)));
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    SetWindowPos(box, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height) / 2,
                 width, height, SWP_NOZORDER);
    SetFocus(button);
}

static INT_PTR CALLBACK on_help_box(HWND box, UINT message, WPARAM w, LPARAM l)
{
    switch (message) {
    case WM_INITDIALOG:
        lay_out_help_box(box, reinterpret_cast<const wchar_t *>(l));
        return FALSE;  // the focus is set
    case WM_COMMAND:
        if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)
            EndDialog(box, 0);
        return TRUE;
    case WM_DESTROY:
        DeleteObject(reinterpret_cast<HFONT>(GetWindowLongPtrW(box, GWLP_USERDATA)));
        return TRUE;
    }
    return FALSE;
}

// Started from Explorer, with no standard output: the help (or the version) in that dialog,
// its lines ended as the text control takes them; in a message box where the dialog fails.
bool shown_without_output(const char *text)
{
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output && output != INVALID_HANDLE_VALUE)
        return false;
    std::string lines;
    for (const char *c = text; *c; ++c)
        lines += *c == '\n' ? "\r\n" : std::string(1, *c);
    while (lines.ends_with("\r\n"))
        lines.resize(lines.size() - 2);  // no empty line below the last for the control to scroll to
    std::wstring wide(lines.size() + 1, L'\0');
    wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, lines.c_str(), -1, wide.data(),
                                                        static_cast<int>(wide.size()))));
    if (DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(help_box), nullptr, on_help_box,
                        reinterpret_cast<LPARAM>(wide.c_str())) == -1)
        MessageBoxA(nullptr, text, "Morvale", MB_OK | MB_ICONINFORMATION);
    return true;
}
