#pragma once

// The tests that link coordinate_texture.cpp see, at every pixel draw_frame writes, the texel
// coordinate itself rather than a colour: its column u, or its row v when the executable is
// built with MORVALE_TEXTURE_ROWS. Neighbouring texels never share a value, so an error of one
// texel cannot hide.
#ifdef MORVALE_TEXTURE_ROWS
inline constexpr bool texture_holds_rows = true;
inline constexpr char texture_coordinate = 'v';
#else
inline constexpr bool texture_holds_rows = false;
inline constexpr char texture_coordinate = 'u';
#endif

// The coordinate this executable's texture shows, picked from a pair.
inline int shown_coordinate(int u, int v)
{
    return texture_holds_rows ? v : u;
}

// The executables differ only in their texture, so their test suites carry its coordinate.
#ifdef MORVALE_TEXTURE_ROWS
#define COORDINATE_SUITE(name) Rows##name
#else
#define COORDINATE_SUITE(name) Columns##name
#endif
