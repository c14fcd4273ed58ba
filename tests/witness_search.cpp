// witness-search: looks for coefficient pairs on which arithmetic with a 53-bit or a 113-bit
// significand draws another frame than the x87's 64 bits, and prints each pair found with the
// pixels that each width gets wrong in u and in v. Its output is the source of the table in
// witness_pairs.h; it is not a test. Given pairs (witness-search TAPER BEND ...), it prints
// those as rows of the table instead.
//
// Where a pair comes from:
// - u: 0.4 as a double lies 2^-53 / 5 above 0.4, so with no taper s falls just short of an integer
//   at x = -5k and just beyond one at x = 5k, by the same amount at 64 and at 113 bits. A row
//   taper near -2^-53 / 5 brings row_scale to within 2^-65 of 0.4, where the 64-bit sum lands on
//   the other side of 0.4 than the exact one: the row's 62 columns at x = +-5k then differ.
// - v: row_v is an integer on the rows y = +-25, +-50, +-75. A bend so small that x * row_bend
//   is lost in the 64-bit sum, but kept at 113 bits, moves t below that integer wherever
//   x * y * bend < 0.

#include "x87_reference.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int pixel_count = 320 * 200;

struct frame {
    std::vector<unsigned char> u = std::vector<unsigned char>(pixel_count);
    std::vector<unsigned char> v = std::vector<unsigned char>(pixel_count);
};

frame model(float taper, float bend, int precision)
{
    frame drawn;
    x87_reference(taper, bend, drawn.u.data(), drawn.v.data(), precision);
    return drawn;
}

struct wrong {
    long u = 0, v = 0, pixels = 0;
};

wrong count_wrong(const frame &exact, const frame &other)
{
    wrong counts;
    for (int i = 0; i < pixel_count; ++i) {
        const bool u = exact.u[i] != other.u[i], v = exact.v[i] != other.v[i];
        counts.u += u;
        counts.v += v;
        counts.pixels += u || v;
    }
    return counts;
}

void try_pair(float taper, float bend, bool only_if_113_differs)
{
    const frame exact = model(taper, bend, 64);
    const wrong w113 = count_wrong(exact, model(taper, bend, 113));
    if (only_if_113_differs && w113.pixels == 0)
        return;
    const wrong w53 = count_wrong(exact, model(taper, bend, 53));
    std::printf("%-16a %-16a 53: u %5ld v %5ld pixels %5ld   113: u %5ld v %5ld pixels %5ld\n",
                static_cast<double>(taper), static_cast<double>(bend), w53.u, w53.v, w53.pixels,
                w113.u, w113.v, w113.pixels);
}

// One row of witness_pairs.h.
void print_row(float taper, float bend)
{
    const frame exact = model(taper, bend, 64);
    const wrong w53 = count_wrong(exact, model(taper, bend, 53));
    const wrong w113 = count_wrong(exact, model(taper, bend, 113));
    std::printf("    {%af, %af, %ld, %ld, %ld, %ld},  // pixels: %ld at 53 bits, %ld at 113\n",
                static_cast<double>(taper), static_cast<double>(bend), w53.u, w53.v, w113.u,
                w113.v, w53.pixels, w113.pixels);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1) {
        for (int i = 1; i + 1 < argc; i += 2)
            print_row(std::strtof(argv[i], nullptr), std::strtof(argv[i + 1], nullptr));
        return 0;
    }
    std::puts("taper            bend             pixels wrong, against 64 bits");
    const double offset = 0x1p-53 / 5;  // 0.4 as a double, less 0.4
    for (int y : {1, -1, 3, 7, 50, 99})
        for (int step = -6; step <= 6; ++step)
            try_pair(static_cast<float>(-offset / y * (1 + step * 0x1p-13)), 0.0f, true);
    for (int e = 70; e <= 130; e += 4) {
        try_pair(0.0f, std::ldexp(1.0f, -e), true);
        try_pair(0.0f, -std::ldexp(1.0f, -e), true);
    }
    // Coefficients of the loop, where 53 bits alone go wrong.
    try_pair(0.0f, 0.0f, false);
    try_pair(0x1.0624dep-9f, 0x1.205bcp-9f, false);
    try_pair(0x1p-35f, -0x1.a36e3p-13f, false);
}
