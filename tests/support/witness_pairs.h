#pragma once

// Coefficient pairs on which arithmetic of another width draws another frame than the x87's
// 64-bit significand, with the pixels whose texel column u, or row v, each width gets wrong.
// A test that passes on these with 64 bits and fails with 53 or 113 tells the widths apart,
// which the loop's frames cannot do for 113 bits. tests/witness_search.cpp finds and counts
// them (witness-search TAPER BEND ... prints these rows again).

struct witness_pair {
    float taper, bend;
    long u_wrong_at_53, v_wrong_at_53;
    long u_wrong_at_113, v_wrong_at_113;
};

inline constexpr witness_pair witness_pairs[] = {
    // row_taper within 2^-66 of -(0.4 as a double - 0.4) on row 1: the 64-bit s lands on the
    // integer at x = -5k (row_scale just above 0.4) or at x = 5k (just below), where 113 bits
    // fall short of it.
    {-0x1.998p-56f, 0x0p+0f, 432, 0, 31, 0},
    {-0x1.9ap-56f, 0x0p+0f, 432, 0, 31, 0},
    // The same on rows 98 and 99.
    {-0x1.08fc62p-62f, 0x0p+0f, 6167, 0, 33, 0},
    // x * row_bend lost in the 64-bit t beside an integer row_v (y = +-25, +-50, +-75), kept at
    // 113 bits, which then fall below the integer wherever x * y * bend < 0.
    {0x0p+0f, 0x1p-80f, 6200, 0, 0, 957},
    {0x0p+0f, -0x1p-122f, 6200, 0, 0, 106},
    {0x0p+0f, 0x1p-70f, 6200, 555, 0, 402},
    {-0x1.998p-56f, 0x1p-80f, 432, 0, 31, 957},
    // Where 53 bits alone go wrong: s at x = -5k on the centre row, and with no warp on every row.
    {0x1.0624dep-9f, 0x1.205bcp-9f, 31, 0, 0, 0},
    {0x0p+0f, 0x0p+0f, 6200, 0, 0, 0},
    // Within the loop's ranges, s within 2^-48 of an integer without being one, off the centre
    // row too: taper 2^-9 gives row_taper 1/16 on row 32 and 1/8 on row 64 (and their negatives),
    // where s at x = 40j lies j 2^-50 from an integer, an offset that double rounds away.
    {0x1p-9f, 0x0p+0f, 47, 0, 0, 0},
    // Beyond them, the bound at which the lanes trust their double estimate: row -100 of taper
    // -0.01 has row_taper 1 and is drawn pixel by pixel from the estimates, one of which, at
    // x = -90, lies 2^-46 from the integer -62 on the side that the extended s does not.
    {-0x1.47ae14p-7f, 0x0p+0f, 88, 0, 0, 0},
};
