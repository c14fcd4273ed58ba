// The coefficients the loop draws its frames with, read at each frame through the headless host.

#include "morvale.h"
#include "headless_run.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr long frame_count = 200;

std::vector<float> tapers, bends;

void record(long, const unsigned char *)
{
    tapers.push_back(taper);
    bends.push_back(bend);
}

// Records the coefficients of the loop's first frame_count frames, once for all the tests.
void run_loop()
{
    if (!tapers.empty())
        return;
    ASSERT_EQ(headless_run(frame_count, record), 1);
    ASSERT_EQ(tapers.size(), size_t(frame_count));
}

// Frames where the sequence turns: the step that made this frame's value and the next one's
// point in opposite directions.
std::vector<long> reversals(const std::vector<float> &values)
{
    std::vector<long> frames;
    for (size_t n = 1; n + 1 < values.size(); ++n)
        if ((values[n] - values[n - 1] > 0) != (values[n + 1] - values[n] > 0))
            frames.push_back(long(n));
    return frames;
}

std::vector<long> every(long first, long period, long count)
{
    std::vector<long> frames;
    for (long n = first; n + 1 < count; n += period)
        frames.push_back(n);
    return frames;
}

}  // namespace

TEST(Coefficients, ValuesAtTheTurningFrames)
{
    run_loop();
    struct value_case {
        const std::vector<float> &sequence;
        const char *name;
        long frame;
        float expected;
    };
    const value_case cases[] = {
        {tapers, "taper", 0, 0x1.0624dep-10f},   // 0.001
        {tapers, "taper", 4, 0x1.d7dbf6p-10f},   // 0.0018
        {tapers, "taper", 5, 0x1.0624dep-9f},    // 0.0020000001: the float nearest 0.002, above it
        {tapers, "taper", 14, 0x1.a36e32p-13f},  // 0.0002
        {tapers, "taper", 15, 0x1p-35f},         // all that is left of 0.001 after five steps down
        {tapers, "taper", 20, 0x1.0624dep-10f},  // the start again, exactly
        {bends, "bend", 0, 0x1.0624dep-10f},     // 0.001
        {bends, "bend", 3, 0x1.a36e3p-14f},      // 0.00010000000475: one unit above 0.0001f
        {bends, "bend", 4, -0x1.a36e3p-13f},     // -0.00020000000950, the lowest, once
        {bends, "bend", 8, 0x1.0624dep-10f},     // 0.001 exactly, on the way up
        {bends, "bend", 12, 0x1.205bcp-9f},      // 0.0021999999881, the highest
        {bends, "bend", 16, 0x1.0624ep-10f},     // 0.0010000001639: drifted one unit up
        {bends, "bend", 20, -0x1.a36e2p-13f},    // -0.00019999989308, every later minimum
        {bends, "bend", 28, 0x1.205bcp-9f},
    };
    for (const value_case &c : cases)
        EXPECT_EQ(c.sequence[c.frame], c.expected)
            << c.name << " at frame " << c.frame << ": " << std::hexfloat << c.sequence[c.frame]
            << ", expected " << c.expected;
}

// The float is compared with the double bounds. Against bounds rounded to float, as a tempting
// shortcut would have them, taper would turn a frame late and drift further: 6, 17, 28, 39.
TEST(Coefficients, TurnAtTheBoundsAsTheyStand)
{
    run_loop();
    EXPECT_EQ(reversals(tapers), every(5, 10, frame_count));
    EXPECT_EQ(reversals(bends), every(4, 8, frame_count));
}

TEST(Coefficients, RepeatBitForBit)
{
    run_loop();
    for (long n = 0; n + 20 < frame_count; ++n)
        EXPECT_EQ(tapers[n], tapers[n + 20]) << "taper, frame " << n;
    // bend drifts during its first swing: frame 8 is 0.001, frame 24 one unit above.
    EXPECT_NE(bends[8], bends[24]);
    for (long n = 9; n + 16 < frame_count; ++n)
        EXPECT_EQ(bends[n], bends[n + 16]) << "bend, frame " << n;
    // Together, with their directions, they first come round again 80 frames on.
    long together = 0;
    for (long period = 1; period <= 80 && together == 0; ++period) {
        bool same = true;
        for (long n = 9; n + period < frame_count; ++n)
            same = same && tapers[n] == tapers[n + period] && bends[n] == bends[n + period];
        if (same)
            together = period;
    }
    EXPECT_EQ(together, 80);
    // Neither the start nor the first minimum comes back.
    for (long n = 9; n < frame_count; ++n) {
        EXPECT_NE(bends[n], 0x1.0624dep-10f) << "frame " << n;
        EXPECT_NE(bends[n], -0x1.a36e3p-13f) << "frame " << n;
    }
}

// same_state_frame against the plain walk: from the frame it names, the loop goes on exactly as
// from the frame asked for. The steps are part of the state; each shows in the next frame's
// values, so a whole period of values after each frame is compared.
TEST(Coefficients, SameStateFrameGoesOnAsThePlainWalk)
{
    static std::vector<float> long_tapers, long_bends;
    const long last = 4000, period = 80;
    ASSERT_EQ(headless_run(last + period + 1, [](long, const unsigned char *) {
                  long_tapers.push_back(taper);
                  long_bends.push_back(bend);
              }),
              1);
    for (long n = 0; n <= last; ++n) {
        const long same = same_state_frame(n);
        ASSERT_LE(same, n);
        ASSERT_LT(same, 89) << "frame " << n;
        for (long k = 0; k <= period; ++k) {
            ASSERT_EQ(long_tapers[n + k], long_tapers[same + k]) << "frame " << n << " as " << same << ", +" << k;
            ASSERT_EQ(long_bends[n + k], long_bends[same + k]) << "frame " << n << " as " << same << ", +" << k;
        }
    }
    // Frames 0 to 8 have states that never recur: bend has not settled yet.
    for (long n = 0; n < 9; ++n)
        EXPECT_EQ(same_state_frame(n), n);
    EXPECT_NE(long_bends[8], long_bends[88]);
}
