// The terminal picture's time per frame at 200 x 60, over the loop's cycle of frames, beside
// the box filter that every mode starts with and beside the frames sent in their exact colours
// (both colour distances 0); and the frame as a sixel image at 640 x 480 and 960 x 720 beside
// them: build/<preset>/morvale-terminal-bench.

#include "image/colour.h"
#include "picture/picture.h"
#include "headless_run.h"
#include "platform/terminal/half_blocks.h"
#include "platform/terminal/sixel.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

// Records the animation once and replays it to each benchmark, so that the picture code is timed
// and not the drawing of the frames. load_frames fills frames and rgb, and each benchmark calls it
// ahead of its timed loop, so whichever runs first does the recording and any one can run alone.
// In the loops n walks the recorded frames in order and wraps round after the last.
static std::vector<std::vector<unsigned char>> frames;
static unsigned char rgb[256 * 3];

static void keep(long, const unsigned char *pixels)
{
    frames.emplace_back(pixels, pixels + 320 * 200);
}

static void load_frames()
{
    // The library may call a benchmark function several times while it settles the iteration
    // count; only the first call records.
    if (!frames.empty())
        return;
    headless_run(89, keep);
    frames.erase(frames.begin(), frames.begin() + 9);  // frames 9..88: one cycle
    for (int i = 0; i < 256 * 3; ++i)
        rgb[i] = dac_to_8bit(palette[i]);
}

static void cells(benchmark::State &state)
{
    load_frames();
    picture_fit(200, 60);
    int columns = 0, rows = 0;
    picture_area(200, 60, &columns, &rows);
    std::vector<unsigned> upper(static_cast<size_t>(columns) * rows), lower(upper.size());
    size_t n = 0;
    for (auto _ : state) {
        picture_cells(frames[n++ % frames.size()].data(), rgb, upper.data(), lower.data());
        benchmark::DoNotOptimize(upper.data());
    }
}

static void frame(benchmark::State &state, bool truecolour, bool exact)
{
    load_frames();
    // Both thresholds are globals, so the values found here are put back after the loop. Otherwise
    // the near 24-bit run, registered after the exact one, would also run at 0.
    const float close_enough = picture_close_enough, still_enough = picture_still_enough;
    if (exact)
        picture_close_enough = picture_still_enough = 0;
    picture_fit(200, 60);
    std::string out;
    size_t n = 0, bytes = 0;
    for (auto _ : state) {
        // Emptying the string normally keeps its storage, so later passes seldom allocate.
        out.clear();
        picture_frame(frames[n++ % frames.size()].data(), rgb, truecolour, out);
        bytes += out.size();
    }
    // n went up once per pass, so this is the mean size of an encoded frame.
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(n));
    picture_close_enough = close_enough;
    picture_still_enough = still_enough;
}

static void sixel(benchmark::State &state, int width, int height)
{
    load_frames();
    sixel_fit(width, height);
    std::string out;
    size_t n = 0, bytes = 0;
    for (auto _ : state) {
        out.clear();
        sixel_frame(frames[n++ % frames.size()].data(), rgb, true, out);
        bytes += out.size();
    }
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(n));
}

BENCHMARK(cells)->Name("picture_cells")->Unit(benchmark::kMicrosecond);
// The last two arguments are truecolour and exact.
BENCHMARK_CAPTURE(frame, colours_256, false, false)->Name("picture_frame/256")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frame, exact_24bit, true, true)->Name("picture_frame/24-bit exact")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frame, near_24bit, true, false)->Name("picture_frame/24-bit")->Unit(benchmark::kMicrosecond);

BENCHMARK_CAPTURE(sixel, 640x480, 640, 480)->Name("sixel_frame/640x480")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(sixel, 960x720, 960, 720)->Name("sixel_frame/960x720")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
