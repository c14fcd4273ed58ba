// The pacing schedule followed on a clock of the test's own: when each frame is due, given
// when the last one was due and when it was finished.

#include "platform/desktop/frame_schedule.h"

#include <gtest/gtest.h>

TEST(FrameSchedule, KeepsTheScheduleForAFrameLateByLessThanAPeriodAndRestartsItAfterThat)
{
    struct {
        long long now;
        long long due;
    } const cases[] = {
        {5, 110},     // early: the next frame waits for its time
        {110, 110},   // just on time
        {115, 110},   // a little late: due at once, the schedule unchanged
        {209, 110},   // late by just under a period: still caught up
        {210, 210},   // late by a whole period: the clock starts again from now
        {5000, 5000}, // a stall: the frames it missed are not made up in a burst
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.now);
        EXPECT_EQ(next_frame_due(10, c.now, 100), c.due);
    }
}

// Frames that take a little more than the period and a little less by turns, as on a loaded
// machine: the show keeps its rate, frame n shown at n periods.
TEST(FrameSchedule, FramesSlowAndFastByTurnsKeepTheRate)
{
    const long long period = 14268185;  // 70.086 frames per second, in nanoseconds
    long long due = 0, now = 0;
    for (int frame = 1; frame <= 7000; ++frame) {
        now += frame % 2 ? period * 13 / 10 : period * 6 / 10;  // drawing and showing it
        due = next_frame_due(due, now, period);
        if (due > now)
            now = due;  // sleeps until then
    }
    EXPECT_EQ(due, 7000 * period);
}
