// The witness pairs of witness_pairs.h: the MPFR model at 53 and at 113 bits gets exactly the
// table's pixels wrong, real arithmetic of those widths draws what the model at that width
// draws, and every renderer draws the 64-bit frame.

#include "coordinate_texture.h"
#include "morvale.h"
#include "warp/draw_frame.h"
#include "warp/portable.h"
#include "warp/reference.h"
#include "witness_pairs.h"
#include "x87_reference.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int pixel_count = 320 * 200;
#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
constexpr bool long_double_is_x87 = true;
#else
constexpr bool long_double_is_x87 = false;
#endif

// The coordinate this executable's texture shows, at every pixel, as the model works it out.
std::vector<unsigned char> model(const witness_pair &pair, int precision)
{
    std::vector<unsigned char> u(pixel_count), v(pixel_count);
    x87_reference(pair.taper, pair.bend, u.data(), v.data(), precision);
    return texture_holds_rows ? v : u;
}

long different(const unsigned char *frame, const std::vector<unsigned char> &expected)
{
    long count = 0;
    for (int i = 0; i < pixel_count; ++i)
        count += frame[i] != expected[i];
    return count;
}

std::string pair_name(const witness_pair &pair)
{
    std::ostringstream name;
    name << "taper " << std::hexfloat << pair.taper << ", bend " << pair.bend;
    return name.str();
}

}  // namespace

TEST(COORDINATE_SUITE(Witness), FiftyThreeAndOneHundredThirteenBitsGetTheTablesPixelsWrong)
{
    long wrong_at_53 = 0, wrong_at_113 = 0;
    std::vector<unsigned char> frame(pixel_count);
    for (const witness_pair &pair : witness_pairs) {
        const std::vector<unsigned char> exact = model(pair, 64);
        const std::vector<unsigned char> at_53 = model(pair, 53);
        const std::vector<unsigned char> at_113 = model(pair, 113);
        const long expected_53 = texture_holds_rows ? pair.v_wrong_at_53 : pair.u_wrong_at_53;
        const long expected_113 = texture_holds_rows ? pair.v_wrong_at_113 : pair.u_wrong_at_113;
        EXPECT_EQ(different(at_53.data(), exact), expected_53) << pair_name(pair);
        EXPECT_EQ(different(at_113.data(), exact), expected_113) << pair_name(pair);
        wrong_at_53 += expected_53;
        wrong_at_113 += expected_113;

        // The model at another width is that arithmetic: double draws the 53-bit frame, and a
        // quadruple-precision long double, where the target has one, the 113-bit frame.
        reference_loop<double>(frame.data(), pair.taper, pair.bend);
        EXPECT_EQ(different(frame.data(), at_53), 0) << "double, " << pair_name(pair);
        if constexpr (LDBL_MANT_DIG == 113) {
            reference_loop<long double>(frame.data(), pair.taper, pair.bend);
            EXPECT_EQ(different(frame.data(), at_113), 0) << "long double, " << pair_name(pair);
        }
    }
    std::printf("%c: the model gets %ld pixels wrong at 53 bits, %ld at 113, over %zu pairs\n",
                texture_coordinate, wrong_at_53, wrong_at_113, std::size(witness_pairs));
    // Each width fails somewhere in this coordinate, or the table tells nothing about it.
    EXPECT_GT(wrong_at_53, 0);
    EXPECT_GT(wrong_at_113, 0);
}

// Every renderer, with the extended type of this build and with the other one where the target
// has both: the software type always, long double where it is the x87 format.
TEST(COORDINATE_SUITE(Witness), RenderersDrawTheSixtyFourBitFrame)
{
    struct renderer_tally {
        const char *name;
        long different = 0;
    };
    renderer_tally fast{"draw_frame"}, reference{"draw_frame_reference"},
        portable_wide{"draw_frame_portable<wide>"}, portable_soft{"draw_frame_portable<extended>"},
        reference_soft{"reference_loop<extended>"}, portable_x87{"draw_frame_portable<long double>"},
        reference_x87{"reference_loop<long double>"};
    std::vector<renderer_tally *> tallies = {&fast, &reference, &portable_wide, &portable_soft,
                                             &reference_soft};
    if (long_double_is_x87) {
        tallies.push_back(&portable_x87);
        tallies.push_back(&reference_x87);
    }

    long compared = 0;
    std::vector<unsigned char> frame(pixel_count);
    unsigned char *const shown = screen;
    screen = frame.data();
    for (const witness_pair &pair : witness_pairs) {
        const std::vector<unsigned char> exact = model(pair, 64);
        const auto check = [&](renderer_tally &tally) {
            const long wrong = different(frame.data(), exact);
            EXPECT_EQ(wrong, 0) << tally.name << ", " << pair_name(pair);
            tally.different += wrong;
        };
        taper = pair.taper;
        bend = pair.bend;
        draw_frame();
        check(fast);
        draw_frame_reference();
        check(reference);
        draw_frame_portable<wide>(frame.data(), pair.taper, pair.bend);
        check(portable_wide);
        draw_frame_portable<extended>(frame.data(), pair.taper, pair.bend);
        check(portable_soft);
        reference_loop<extended>(frame.data(), pair.taper, pair.bend);
        check(reference_soft);
        if (long_double_is_x87) {
            draw_frame_portable<long double>(frame.data(), pair.taper, pair.bend);
            check(portable_x87);
            reference_loop<long double>(frame.data(), pair.taper, pair.bend);
            check(reference_x87);
        }
        compared += pixel_count;
    }
    screen = shown;
    for (const renderer_tally *tally : tallies)
        std::printf("%c, witness pairs, %s: %ld pixels compared, %ld different\n",
                    texture_coordinate, tally->name, compared, tally->different);
}
