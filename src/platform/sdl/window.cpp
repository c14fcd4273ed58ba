#include "platform/sdl/window.h"
#include "platform/posix/ending_signals.h"
#include "platform/desktop/screenshot.h"
#include "platform/keystrokes.h"
#include "platform/picture_area.h"

#include "image/colour.h"

#include <SDL.h>
#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#endif

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// The window host: the 320 x 200 frame buffer shown in an SDL window at the 4:3 of a VGA
// monitor, and the keyboard read from the window's key events.

static unsigned char frame_buffer[320 * 200];
static unsigned char registers[256 * 3];  // the DAC's colour registers, 6 bits a component
static Uint32 colours[256];               // the same, as the texture's ARGB pixels
static long frames_shown;

static SDL_Window *window;
static void *foreign_window;  // an X window given to draw in, else null
static SDL_Renderer *renderer;
static SDL_Texture *frame;   // 320 x 200, streamed every frame
static SDL_Texture *scaled;  // the frame enlarged by whole pixels, then smoothly fitted
static int scaled_x, scaled_y;

// Without a GPU the processor draws the frame into the window's own surface instead.
static bool on_surface;
static SDL_Surface *drawn_surface;  // the surface that the maps below were made for
static int drawn_width, drawn_height;
static bool whole_window_due;  // the bars around the picture too, once the window was redrawn
static bool colours_due;
static Uint32 surface_colours[256];  // the palette in the surface's pixel format
static SDL_Rect picture;
static std::vector<int> column_from, column_blend, row_from, row_blend;
static std::vector<Uint32> widened;  // the frame's 200 rows, each at the picture's width

// Fullscreen made by hand where no window manager makes it: the window moved over the screen.
static bool filling_screen;
static SDL_Rect windowed;

static char failure_text[512];

// Why no window opened, in failure_text: returns it, for start to return.
static const char *fail(const char *why)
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
    return failure_text;
}

static void close_renderer()
{
    SDL_DestroyRenderer(renderer);  // and its textures
    renderer = nullptr;
    frame = nullptr;
    scaled = nullptr;
    scaled_x = scaled_y = 0;
}

static void close_window()
{
    release_ending_signals();
    if (renderer)
        close_renderer();
    if (window)
        SDL_DestroyWindow(window);
    window = nullptr;
    on_surface = false;
    drawn_surface = nullptr;
    filling_screen = false;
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

static int open_renderer()
{
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_TARGETTEXTURE);
    if (!renderer)
        renderer = SDL_CreateRenderer(window, -1, 0);  // the frame will be shown unsmoothed
    if (renderer)
        frame = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 200);
    if (!frame)
        return 0;
    SDL_SetTextureScaleMode(frame, SDL_ScaleModeNearest);
    return 1;
}

// Whether the renderer runs on the processor: SDL's own, or OpenGL from Mesa's llvmpipe,
// softpipe or swrast (as under Xvfb, or on a machine without a GPU).
static bool renders_in_software()
{
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0)
        return false;
    if (std::strcmp(info.name, "software") == 0)
        return true;
    if (std::strncmp(info.name, "opengl", 6) != 0 || !SDL_GL_GetCurrentContext())
        return false;
    using get_string = const unsigned char *(*)(unsigned name);
    const auto get = reinterpret_cast<get_string>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char *name = get ? get(0x1F01) : nullptr;  // GL_RENDERER
    if (!name)
        return false;
    const char *text = reinterpret_cast<const char *>(name);
    return std::strstr(text, "llvmpipe") || std::strstr(text, "softpipe") || std::strstr(text, "swrast") ||
           std::strstr(text, "Software Rasterizer");
}

// 32 bits a pixel, 8 a component, in any order: what the surface's blends are written for.
static bool surface_format_fits()
{
    const Uint32 format = SDL_GetWindowPixelFormat(window);
    return SDL_PIXELTYPE(format) == SDL_PIXELTYPE_PACKED32 && SDL_PIXELLAYOUT(format) == SDL_PACKEDLAYOUT_8888;
}

// A GPU shows the frame best through SDL's renderer. Where the renderer runs on the processor,
// its large textures keep several processors busy, while drawing the same picture straight into
// the window's surface takes a small part of one. SDL_FRAMEBUFFER_ACCELERATION, where set,
// chooses: 0 the surface, 1 the renderer.
static int start_drawing()
{
    const char *wanted = SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    const bool surface_wanted = wanted && (std::strcmp(wanted, "0") == 0 || strcasecmp(wanted, "false") == 0 ||
                                           strcasecmp(wanted, "software") == 0);
    if (!surface_wanted) {
        if (!open_renderer())
            return 0;
        if (wanted || !renders_in_software() || !surface_format_fits())
            return 1;
        close_renderer();
    }
    // The surface shown through the X server's shared memory, not through a GL texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_GetWindowSurface(window) && surface_format_fits()) {
        on_surface = true;
        return 1;
    }
    return open_renderer();
}

// SDL hears nothing of the changes of a window that it did not make: its connection asks for
// them (the window's new sizes, its exposures), and its event loop reports them as for its own.
static void follow_foreign_window()
{
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    XWindowAttributes attributes;
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 &&
        XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes))
        XSelectInput(info.info.x11.display, info.info.x11.window,
                     attributes.your_event_mask | StructureNotifyMask | ExposureMask);
#endif
}

static const char *start()
{
    std::memset(frame_buffer, 0, sizeof frame_buffer);  // a mode set clears the screen
    const char *drivers = choose_video_drivers();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // they would turn SIGINT into a keystroke
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        char why[320];
        if (drivers)  // SDL's own message then only says that none of them started
            std::snprintf(why, sizeof why, "no display answered; SDL tried %s", drivers);
        else
            std::snprintf(why, sizeof why, "%s", SDL_GetError());
        return fail(why);
    }
    const int multiple = default_multiple();
    window = foreign_window ? SDL_CreateWindowFrom(foreign_window)
                            : SDL_CreateWindow("Morvale", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                               320 * multiple, 240 * multiple,
                                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (!window || !start_drawing()) {
        fail(SDL_GetError());
        close_window();
        return failure_text;
    }
    // Shown only now: an OpenGL renderer makes the window again, which a window manager may
    // not follow when it has just been mapped.
    if (foreign_window)
        follow_foreign_window();
    else
        SDL_ShowWindow(window);
    SDL_StopTextInput();  // keys are all it reads; no input method
    forget_keystrokes();
    catch_ending_signals();
    return nullptr;
}

void draw_in_foreign_window(unsigned long x_window)
{
    foreign_window = reinterpret_cast<void *>(x_window);
}

static void stop()
{
    if (window)
        close_window();
    if (ending_signal)  // one that came after the last look for keys still ends the run
        end_by_signal();
}

static void load_palette(const unsigned char *table)
{
    std::memcpy(registers, table, sizeof registers);
    colours_due = true;
    for (int i = 0; i < 256; ++i)
        colours[i] = 0xff000000u | Uint32(dac_to_8bit(table[3 * i])) << 16 |
                     Uint32(dac_to_8bit(table[3 * i + 1])) << 8 | dac_to_8bit(table[3 * i + 2]);
}

static unsigned char *video_memory()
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

// The largest 4:3 area in the middle of a window of this many pixels (not points, on HiDPI).
static SDL_Rect picture_rect(int width, int height)
{
    const screen_rect area = largest_four_by_three(width, height);
    return {area.left, area.top, area.width, area.height};
}

static void present_through_renderer()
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

    int width, height;
    if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0)
        return;
    const SDL_Rect area = picture_rect(width, height);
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

// Which frame pixel each of `size` window pixels shows along an axis of `length` frame pixels,
// and how much of the next one it blends in, out of 256: the frame enlarged by the smallest
// whole multiple that reaches `size`, then fitted linearly, as the renderer does it. Only a
// window pixel on the edge between two frame pixels blends them.
static void map_axis(int size, int length, std::vector<int> &from, std::vector<int> &blend)
{
    const long multiple = (size + length - 1) / length;
    const long enlarged = length * multiple;
    const long twice = 2L * size;
    from.resize(size);
    blend.resize(size);
    for (int i = 0; i < size; ++i) {
        // The window pixel's centre in the enlarged frame, less half a pixel, in units of 1 / twice.
        const long at = (2L * i + 1) * enlarged - size;
        const long left = at / twice;
        from[i] = static_cast<int>(left / multiple);
        const bool edge = left + 1 < enlarged && (left + 1) / multiple != from[i];
        blend[i] = edge ? static_cast<int>((at % twice * 256 + size) / twice) : 0;
        if (blend[i] == 256) {
            ++from[i];
            blend[i] = 0;
        }
    }
}

// a and b mixed, weight out of 256 for b, one byte at a time: any order of 8-bit components.
static inline Uint32 mix(Uint32 a, Uint32 b, Uint32 weight)
{
    const Uint32 keep = 256 - weight;
    const Uint32 even = ((a & 0xff00ffu) * keep + (b & 0xff00ffu) * weight + 0x800080u) >> 8 & 0xff00ffu;
    const Uint32 odd = ((a >> 8 & 0xff00ffu) * keep + (b >> 8 & 0xff00ffu) * weight + 0x800080u) & 0xff00ff00u;
    return even | odd;
}

static void prepare_surface(SDL_Surface *surface)
{
    drawn_surface = surface;
    drawn_width = surface->w;
    drawn_height = surface->h;
    picture = picture_rect(surface->w, surface->h);
    if (picture.w > 0 && picture.h > 0) {
        map_axis(picture.w, 320, column_from, column_blend);
        map_axis(picture.h, 200, row_from, row_blend);
        widened.resize(static_cast<size_t>(picture.w) * 200);
    }
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    whole_window_due = true;
    colours_due = true;
}

static void draw_on_surface(SDL_Surface *surface)
{
    const int width = picture.w;
    Uint32 line[320];
    for (int y = 0; y < 200; ++y) {
        const unsigned char *source = frame_buffer + y * 320;
        for (int x = 0; x < 320; ++x)
            line[x] = surface_colours[source[x]];
        Uint32 *row = widened.data() + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            const int from = column_from[x];
            row[x] = column_blend[x] ? mix(line[from], line[from + 1], column_blend[x]) : line[from];
        }
    }
    for (int y = 0; y < picture.h; ++y) {
        unsigned char *start = static_cast<unsigned char *>(surface->pixels) + (picture.y + y) * surface->pitch;
        Uint32 *out = reinterpret_cast<Uint32 *>(start) + picture.x;
        const Uint32 *upper = widened.data() + static_cast<size_t>(row_from[y]) * width;
        if (!row_blend[y]) {
            std::memcpy(out, upper, static_cast<size_t>(width) * 4);
            continue;
        }
        const Uint32 *lower = upper + width;
        for (int x = 0; x < width; ++x)
            out[x] = mix(upper[x], lower[x], row_blend[y]);
    }
}

static void present_on_surface()
{
    SDL_Surface *surface = SDL_GetWindowSurface(window);  // a new one after a change of size
    if (!surface || surface->format->BytesPerPixel != 4)
        return;
    if (surface != drawn_surface || surface->w != drawn_width || surface->h != drawn_height)
        prepare_surface(surface);
    if (colours_due) {
        for (int i = 0; i < 256; ++i)
            surface_colours[i] = SDL_MapRGB(surface->format, dac_to_8bit(registers[3 * i]),
                                            dac_to_8bit(registers[3 * i + 1]), dac_to_8bit(registers[3 * i + 2]));
        colours_due = false;
    }
    if (picture.w <= 0 || picture.h <= 0)
        return;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
        return;
    draw_on_surface(surface);
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    if (whole_window_due)
        SDL_UpdateWindowSurface(window);
    else
        SDL_UpdateWindowSurfaceRects(window, &picture, 1);  // the bars around it stay as they are
    whole_window_due = false;
}

// SDL sizes a window's surface in an int of bytes, 4 a pixel: past that (32767 x 32767, say)
// the size wraps, and the allocation fails, or aborts under AddressSanitizer. A window so large
// shows no new frame until it is smaller again; its keys are still read.
static bool too_large_for_a_surface()
{
    int width = 0, height = 0;
    SDL_GetWindowSizeInPixels(window, &width, &height);
    return 4LL * width * height > SDL_MAX_SINT32;
}

static void show_frame()
{
    if (window && !too_large_for_a_surface()) {
        if (on_surface)
            present_on_surface();
        else
            present_through_renderer();
    }
    ++frames_shown;
}

// The frame on screen is the one shown last, numbered from 0 as the frame loop counts.
static void save_frame()
{
    char message[320];
    save_screenshot(std::max(0L, frames_shown - 1), frame_buffer, registers, message, sizeof message);
    std::fputs(message, stderr);
}

// Whether a window manager will make the window fullscreen when SDL asks it to. Under X11 it
// says so on the root window; without one, SDL would take the window for as large as the
// screen while it stays as it was, and show a part of the picture, magnified.
static bool window_manager_makes_fullscreen()
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info))
        return true;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) {
        Display *display = info.info.x11.display;
        const Window root = DefaultRootWindow(display);
        const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
        const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
        const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char *data = nullptr;
        bool found = false;
        if (XGetWindowProperty(display, root, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                               &data) == Success && data && count == 1) {
            XFree(data);
            data = nullptr;
            if (XGetWindowProperty(display, root, supported, 0, 4096, False, XA_ATOM, &type, &format, &count,
                                   &after, &data) == Success && data && format == 32) {
                const Atom *atoms = reinterpret_cast<const Atom *>(data);
                found = std::find(atoms, atoms + count, fullscreen) != atoms + count;
            }
        }
        if (data)
            XFree(data);
        return found;
    }
#endif
    return true;
}

static void fill_screen()
{
    SDL_GetWindowPosition(window, &windowed.x, &windowed.y);
    SDL_GetWindowSize(window, &windowed.w, &windowed.h);
    SDL_Rect screen;
    if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window)), &screen) != 0)
        return;
    SDL_SetWindowPosition(window, screen.x, screen.y);
    SDL_SetWindowSize(window, screen.w, screen.h);
    SDL_RaiseWindow(window);
    filling_screen = true;
}

static void leave_screen()
{
    SDL_SetWindowSize(window, windowed.w, windowed.h);
    SDL_SetWindowPosition(window, windowed.x, windowed.y);
    filling_screen = false;
}

static void toggle_fullscreen()
{
    const bool full = filling_screen || (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN);
    if (filling_screen)
        leave_screen();
    else if (full)
        SDL_SetWindowFullscreen(window, 0);
    else if (window_manager_makes_fullscreen())
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    else
        fill_screen();
    SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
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
    } else if (is_pc_keystroke(code, event.keysym.mod & KMOD_CTRL)) {  // SDL's scancodes are USB usages
        add_keystroke();  // auto-repeat too, as the BIOS takes it
    }
}

static int key_waiting()
{
    if (ending_signal && window) {
        close_window();  // fullscreen left and the desktop given back before the signal ends it
        end_by_signal();
    }
    SDL_Event event;
    while (window && SDL_PollEvent(&event)) {
        if (event.type == SDL_KEYDOWN)
            on_key(event.key);
        else if (event.type == SDL_QUIT)
            add_keystroke();  // closing the window ends the show as a key would
        else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED)
            whole_window_due = true;
    }
    return keystroke_waiting();
}

static void read_key()
{
    remove_keystroke();
}

const host_table sdl_window_host = {"window", start, load_palette, video_memory, show_frame, key_waiting,
                                    read_key, stop, nullptr, nullptr};
