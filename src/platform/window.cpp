#include "platform/hosts.h"

#include "image/colour.h"
#include "image/png_file.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The window host: the 320 x 200 frame buffer shown in an SDL window at the 4:3 of a VGA
// monitor, and the keyboard read from the window's key events.

static unsigned char frame_buffer[320 * 200];
static unsigned char registers[256 * 3];  // the DAC's colour registers, 6 bits a component
static Uint32 colours[256];               // the same, as the texture's ARGB pixels
static long frames_shown;

// The BIOS buffer's 32 bytes hold 15 keystrokes; the program never looks at their codes, so
// only their number is kept.
static int keystrokes_waiting;

static SDL_Window *window;
static SDL_Renderer *renderer;
static SDL_Texture *frame;   // 320 x 200, streamed every frame
static SDL_Texture *scaled;  // the frame enlarged by whole pixels, then smoothly fitted
static int scaled_x, scaled_y;

static char failure_text[512];

static void fail(const char *why)
{
    const char *x11 = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    const bool has_x11 = x11 && *x11, has_wayland = wayland && *wayland;
    const char *start = "cannot open a window on";
    if (has_x11 && has_wayland)
        std::snprintf(failure_text, sizeof failure_text, "%s display '%s' (DISPLAY) or '%s' (WAYLAND_DISPLAY): %s",
                      start, x11, wayland, why);
    else if (has_x11 || has_wayland)
        std::snprintf(failure_text, sizeof failure_text, "%s display '%s' (%s): %s", start,
                      has_x11 ? x11 : wayland, has_x11 ? "DISPLAY" : "WAYLAND_DISPLAY", why);
    else
        std::snprintf(failure_text, sizeof failure_text,
                      "cannot open a window: neither DISPLAY nor WAYLAND_DISPLAY is set (%s)", why);
    host_failure = failure_text;
}

static void close_window()
{
    if (renderer)
        SDL_DestroyRenderer(renderer);  // and its textures
    if (window)
        SDL_DestroyWindow(window);
    renderer = nullptr;
    window = nullptr;
    frame = nullptr;
    scaled = nullptr;
    scaled_x = scaled_y = 0;
    SDL_Quit();
}

// The largest whole multiple of 320 x 240 that fits in about 80 % of the desktop.
static int default_multiple()
{
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0)
        return 2;
    return std::max(1, std::min(desktop.w * 4 / 5 / 320, desktop.h * 4 / 5 / 240));
}

// Where no display answers, SDL falls back to drivers that show nothing (offscreen, dummy):
// the show would run unseen and deaf to keys. Unless the user names a driver, SDL may only try
// those that open a real window, and Wayland only where its socket can be found.
static const char *choose_video_drivers()
{
    static char drivers[256];
    if (SDL_GetHint(SDL_HINT_VIDEODRIVER))
        return nullptr;
    const bool wayland = std::getenv("WAYLAND_DISPLAY") || std::getenv("XDG_RUNTIME_DIR");
    drivers[0] = '\0';
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char *name = SDL_GetVideoDriver(i);
        if (std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0 ||
            std::strcmp(name, "evdev") == 0 || (std::strcmp(name, "wayland") == 0 && !wayland))
            continue;
        if (drivers[0])
            std::strncat(drivers, ",", sizeof drivers - std::strlen(drivers) - 1);
        std::strncat(drivers, name, sizeof drivers - std::strlen(drivers) - 1);
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers);
    return drivers;
}

static int open_window()
{
    const char *drivers = choose_video_drivers();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        char why[320];
        if (drivers)  // SDL's own message then only says that none of them started
            std::snprintf(why, sizeof why, "no display answered; SDL tried %s", drivers);
        else
            std::snprintf(why, sizeof why, "%s", SDL_GetError());
        fail(why);
        return 0;
    }
    const int multiple = default_multiple();
    window = SDL_CreateWindow("Morvale", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * multiple,
                              240 * multiple, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window)
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_TARGETTEXTURE);
    if (window && !renderer)
        renderer = SDL_CreateRenderer(window, -1, 0);  // the frame will be shown unsmoothed
    if (renderer)
        frame = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 200);
    if (!frame) {
        fail(SDL_GetError());
        close_window();
        return 0;
    }
    SDL_SetTextureScaleMode(frame, SDL_ScaleModeNearest);
    SDL_StopTextInput();  // keys are all it reads; no input method
    return 1;
}

int window_set_video_mode(int mode)
{
    std::memset(frame_buffer, 0, sizeof frame_buffer);  // a mode set clears the screen
    if (mode != 0x13) {
        if (window)
            close_window();
        return 1;
    }
    return window ? 1 : open_window();
}

void window_load_palette(const unsigned char *table)
{
    std::memcpy(registers, table, sizeof registers);
    for (int i = 0; i < 256; ++i)
        colours[i] = 0xff000000u | Uint32(dac_to_8bit(table[3 * i])) << 16 |
                     Uint32(dac_to_8bit(table[3 * i + 1])) << 8 | dac_to_8bit(table[3 * i + 2]);
}

unsigned char *window_video_memory()
{
    return frame_buffer;
}

// Enlarging by whole pixels with nearest sampling keeps every pixel the same size; the smooth
// step after it then only blends along pixel edges. Rounding the multiples up makes that last
// step a slight reduction, whose blend is under one screen pixel wide.
static void prepare_scaled(int area_width, int area_height)
{
    int x = (area_width + 319) / 320;
    int y = (area_height + 199) / 200;
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) == 0) {
        if (!(info.flags & SDL_RENDERER_TARGETTEXTURE))
            return;
        if (info.max_texture_width > 0)
            x = std::min(x, info.max_texture_width / 320);
        if (info.max_texture_height > 0)
            y = std::min(y, info.max_texture_height / 200);
    }
    if (scaled && x == scaled_x && y == scaled_y)
        return;
    if (scaled)
        SDL_DestroyTexture(scaled);
    scaled = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 320 * x, 200 * y);
    if (scaled)
        SDL_SetTextureScaleMode(scaled, SDL_ScaleModeLinear);
    scaled_x = x;
    scaled_y = y;
}

static void present()
{
    void *pixels;
    int pitch;
    if (SDL_LockTexture(frame, nullptr, &pixels, &pitch) == 0) {
        for (int y = 0; y < 200; ++y) {
            Uint32 *row = reinterpret_cast<Uint32 *>(static_cast<unsigned char *>(pixels) + y * pitch);
            const unsigned char *source = frame_buffer + y * 320;
            for (int x = 0; x < 320; ++x)
                row[x] = colours[source[x]];
        }
        SDL_UnlockTexture(frame);
    }

    // The largest 4:3 area in the middle of the window, in its pixels (not points, on HiDPI).
    int width, height;
    if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0)
        return;
    SDL_Rect area{0, 0, width, width * 3 / 4};
    if (area.h > height) {
        area.h = height;
        area.w = height * 4 / 3;
    }
    area.x = (width - area.w) / 2;
    area.y = (height - area.h) / 2;
    if (area.w <= 0 || area.h <= 0)
        return;

    prepare_scaled(area.w, area.h);
    SDL_Texture *shown = frame;
    if (scaled && SDL_SetRenderTarget(renderer, scaled) == 0) {
        SDL_RenderCopy(renderer, frame, nullptr, nullptr);
        SDL_SetRenderTarget(renderer, nullptr);
        shown = scaled;
    }
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, shown, nullptr, &area);
    SDL_RenderPresent(renderer);
}

void window_show_frame()
{
    if (window)
        present();
    ++frames_shown;
    pace_frame();
}

// The frame on screen is the one shown last, numbered from 0 as the frame loop counts.
static void save_frame()
{
    char name[40];
    std::snprintf(name, sizeof name, "morvale-%06ld.png", std::max(0L, frames_shown - 1));
    if (write_png(name, frame_buffer, registers, 1))
        std::fprintf(stderr, "morvale: saved %s\n", name);
    else
        std::fprintf(stderr, "morvale: cannot save %s: %s\n", name, png_error_text);
}

static void toggle_fullscreen()
{
    const bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
}

// Whether a PC's BIOS would put a keystroke in its buffer for this key. Shift, Ctrl, Alt and
// the lock keys only change its state; Print Screen and Pause act at once, except with Ctrl
// (7200h and Ctrl+Break's 0000h); keys a PC keyboard lacks (GUI, media, F13 on) it ignores.
static bool is_keystroke(const SDL_Keysym &key)
{
    switch (key.scancode) {
    case SDL_SCANCODE_CAPSLOCK:
    case SDL_SCANCODE_SCROLLLOCK:
    case SDL_SCANCODE_NUMLOCKCLEAR:
        return false;
    case SDL_SCANCODE_PRINTSCREEN:
    case SDL_SCANCODE_PAUSE:
        return key.mod & KMOD_CTRL;
    default:
        return (key.scancode >= SDL_SCANCODE_A && key.scancode <= SDL_SCANCODE_KP_PERIOD) ||
               key.scancode == SDL_SCANCODE_NONUSBACKSLASH;
    }
}

static void add_keystroke()
{
    if (keystrokes_waiting < 15)
        ++keystrokes_waiting;
}

static void on_key(const SDL_KeyboardEvent &event)
{
    const SDL_Scancode code = event.keysym.scancode;
    const bool enter = code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER;
    if (code == SDL_SCANCODE_F11 || (enter && (event.keysym.mod & KMOD_ALT))) {
        if (!event.repeat)
            toggle_fullscreen();
    } else if (code == SDL_SCANCODE_F12) {
        if (!event.repeat)
            save_frame();
    } else if (is_keystroke(event.keysym)) {
        add_keystroke();  // auto-repeat too, as the BIOS takes it
    }
}

int window_key_waiting()
{
    SDL_Event event;
    while (window && SDL_PollEvent(&event)) {
        if (event.type == SDL_KEYDOWN)
            on_key(event.key);
        else if (event.type == SDL_QUIT)
            add_keystroke();  // closing the window ends the show as a key would
    }
    return keystrokes_waiting > 0;
}

void window_read_key()
{
    if (keystrokes_waiting > 0)
        --keystrokes_waiting;
}
