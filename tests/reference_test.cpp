// The MPFR model against the real picture, and against a fault it must catch: the mapping
// worked in double precision, which is how it would come out without an extended type.

#include "morvale.h"
#include "picture/picture.h"
#include "headless_run.h"
#include "x87_reference.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int pixel_count = 320 * 200;

struct coefficients {
    float taper, bend;
};

std::vector<coefficients> loop_coefficients;
long picture_pixels_wrong;

void record(long, const unsigned char *)
{
    loop_coefficients.push_back({taper, bend});
}

void check_picture(long frame, const unsigned char *pixels)
{
    record(frame, pixels);
    std::vector<unsigned char> u(pixel_count), v(pixel_count);
    x87_reference(taper, bend, u.data(), v.data());
    for (int i = 0; i < pixel_count; ++i)
        if (pixels[i] != texture[v[i] * 128 + u[i]] && picture_pixels_wrong++ == 0)
            ADD_FAILURE() << "frame " << loop_coefficients.size() - 1 << ": pixel ("
                          << i % 320 - 160 << ", " << i / 320 - 100 << ")";
}

// The same mapping with every step rounded to double; the three row values are still floats.
void double_texels(float taper_value, float bend_value, unsigned char *u, unsigned char *v)
{
    for (int y = -100; y < 100; ++y) {
        const double row = y;
        const float row_v = row * 0.64 + 64.0f;
        const float row_taper = row * taper_value;
        const float row_bend = row * bend_value;
        for (int x = -160; x < 160; ++x) {
            const double column = x;
            const double s = (row_taper + 0.4) * column + 64.0f;
            const double t = column * row_bend + row_v;
            *u++ = static_cast<int>(s) & 127;
            *v++ = static_cast<int>(t) & 127;
        }
    }
}

// The pixels where double arithmetic shows another texel than the model.
std::vector<int> double_faults(float taper_value, float bend_value)
{
    std::vector<unsigned char> u(pixel_count), v(pixel_count), du(pixel_count), dv(pixel_count);
    x87_reference(taper_value, bend_value, u.data(), v.data());
    double_texels(taper_value, bend_value, du.data(), dv.data());
    std::vector<int> faults;
    for (int i = 0; i < pixel_count; ++i)
        if (u[i] != du[i] || v[i] != dv[i])
            faults.push_back(i);
    return faults;
}

void run_loop(long frames, void (*frame_shown)(long, const unsigned char *))
{
    loop_coefficients.clear();
    picture_pixels_wrong = 0;
    ASSERT_EQ(headless_run(frames, frame_shown), 1);
}

}  // namespace

// Each pixel of the loop's frames is the picture's texel at the model's coordinates.
TEST(Reference, RealPictureShowsTheModelsTexels)
{
    run_loop(89, check_picture);
    EXPECT_EQ(loop_coefficients.size(), 89u);
    EXPECT_EQ(picture_pixels_wrong, 0);
}

// Double arithmetic reaches the integer at x = -5k of the centre row (k = 1..31) where extended
// precision falls just short: 31 pixels in each frame of the loop, and with no warp the same 31
// columns on every row. The model sees it, so the exactness tests would too.
TEST(Reference, CatchesDoublePrecisionArithmetic)
{
    run_loop(89, record);
    ASSERT_EQ(loop_coefficients.size(), 89u);
    std::vector<int> centre_row;
    for (int k = 31; k >= 1; --k)
        centre_row.push_back(100 * 320 + 160 - 5 * k);

    long loop_faults = 0;
    for (size_t frame = 0; frame < loop_coefficients.size(); ++frame) {
        const std::vector<int> faults =
            double_faults(loop_coefficients[frame].taper, loop_coefficients[frame].bend);
        loop_faults += faults.size();
        EXPECT_EQ(faults, centre_row) << "frame " << frame;
    }

    const std::vector<int> unwarped = double_faults(0, 0);
    std::vector<int> columns;
    for (int y = 0; y < 200; ++y)
        for (int k = 31; k >= 1; --k)
            columns.push_back(y * 320 + 160 - 5 * k);
    EXPECT_EQ(unwarped, columns);

    std::printf("double arithmetic against the model: %ld pixels different in frames 0-88 "
                "(%ld per frame), %zu with taper = bend = 0\n",
                loop_faults, loop_faults / 89, unwarped.size());
}
