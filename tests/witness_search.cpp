// witness-search: looks for coefficient pairs on which arithmetic with a 53-bit or a 113-bit
// significand draws another frame than the x87's 64 bits, and prints each pair found with the
// pixels that each width gets wrong in u and in v. Its output is the source of the table in
// witness_pairs.h; it is not a test. Given pairs (witness-search TAPER BEND ...), it prints
// those as rows of the table instead. witness-search estimates looks, within the loop's
// ranges, for a pixel where the lanes' double estimate of s, away from an integer, truncates
// otherwise than the extended s: one where their bound of 2^-30 would matter (docs/renderers.md).
//
// Where a pair comes from:
// - u: 0.4 as a double lies 2^-53 / 5 above 0.4, so with no taper s falls just short of an integer
//   at x = -5k and just beyond one at x = 5k, by the same amount at 64 and at 113 bits. A row
//   taper near -2^-53 / 5 brings row_scale to within 2^-65 of 0.4, where the 64-bit sum lands on
//   the other side of 0.4 than the exact one: the row's 62 columns at x = +-5k then differ.
// - v: row_v is an integer on the rows y = +-25, +-50, +-75. A bend so small that x * row_bend
//   is lost in the 64-bit sum, but kept at 113 bits, moves t below that integer wherever
//   x * y * bend < 0.

#include "loop_ranges.h"
#include "warp/exact.h"
#include "x87_reference.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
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

struct estimate_counts {
    long pixels = 0, near_40 = 0, wrong = 0;
};

// One row as lanes.cpp estimates s, against exact.h in the x87's own long double.
void estimate_row(float row_taper, estimate_counts &counts)
{
    using x87 = long double;
    const double scale = row_taper + 0.4;
    const x87 row_scale = exact_row_scale<x87>(row_taper);
    for (int x = -160; x < 160; ++x) {
        const double estimate = scale * x + 64.0;
        const x87 s = exact_s(row_scale, x);
        const x87 off = s - std::nearbyint(s);
        ++counts.pixels;
        counts.near_40 += off != 0 && std::fabs(off) < 0x1p-40L;
        if (estimate != std::nearbyint(estimate) && static_cast<int>(estimate) != exact_trunc(s)) {
            if (++counts.wrong <= 10)
                std::printf("row_taper %a, x %d: estimate %a, extended s %La\n",
                            static_cast<double>(row_taper), x, estimate, s);
        }
    }
}

// Every row whose row_taper is a short binary fraction c / 2^a (with its two neighbours), and
// frames at random: the only rows where s comes within 2^-40 of an integer lie among the first.
void search_estimates()
{
    estimate_counts counts;
    for (int y = -100; y < 100; ++y)
        for (int a = 3; a <= 40 && y != 0; ++a)
            for (int c = -64; c <= 64; ++c) {
                const double taper = std::ldexp(static_cast<double>(c), -a) / y;
                if (taper < taper_low || taper > taper_high)
                    continue;
                float f = std::nextafter(static_cast<float>(taper), 0.0f);
                for (int k = 0; k < 3; ++k, f = std::nextafter(f, 1.0f))
                    estimate_row(row_taper_of<double>(y, f), counts);
            }
    std::mt19937 generator(7);
    for (int i = 0; i < 5000; ++i) {
        const float taper = between(generator, taper_low, taper_high);
        for (int y = -100; y < 100; ++y)
            estimate_row(row_taper_of<double>(y, taper), counts);
    }
    std::printf("%ld pixels: %ld with s within 2^-40 of an integer without being one, %ld where "
                "the estimate, away from an integer, truncates otherwise\n",
                counts.pixels, counts.near_40, counts.wrong);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "estimates") == 0) {
        if (LDBL_MANT_DIG != 64) {
            std::fputs("witness-search estimates: needs the x87's long double\n", stderr);
            return 1;
        }
        search_estimates();
        return 0;
    }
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
