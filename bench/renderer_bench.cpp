// Frame times of the renderer over the 80 frames of the animation's cycle (frames 9 to 88 of
// the loop), beside three baselines: the plain extended-precision loop, a table read per pixel
// from precomputed texel indices (the floor for any method that looks up each pixel), and a
// memset of the frame (the floor for any method at all). The plain loop also runs with the
// software extended type, as it does on a host without the x87 format.

#include "cycle.h"
#include "morvale.h"
#include "picture/picture.h"
#include "warp/draw_frame.h"
#include "warp/exact.h"
#include "warp/extended.h"
#include "warp/portable.h"
#include "warp/reference.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

static constexpr int first_frame = 9;
static constexpr int cycle_frames = 80;
static constexpr int pixels = 320 * 200;

static float cycle_tapers[cycle_frames];
static float cycle_bends[cycle_frames];
static std::vector<unsigned short> gather_indices;  // cycle_frames frames of texel indices

// ns per frame of each baseline's last timed run, for the ratios; 0 until it has run.
static double reference_ns;
static double reference_soft_ns;
static double gather_ns;
static double memset_ns;
static double draw_frame_ns;
static double portable_ns;

static void load_cycle()
{
    float tapers[first_frame + cycle_frames];
    float bends[first_frame + cycle_frames];
    record_cycle(first_frame + cycle_frames, tapers, bends);
    std::memcpy(cycle_tapers, tapers + first_frame, sizeof cycle_tapers);
    std::memcpy(cycle_bends, bends + first_frame, sizeof cycle_bends);
}

// Texel indices of every pixel of every frame, by the plain extended-precision formulas.
static void load_gather_indices()
{
    gather_indices.resize(static_cast<size_t>(cycle_frames) * pixels);
    unsigned short *index = gather_indices.data();
    for (int f = 0; f < cycle_frames; ++f) {
        for (int y = -100; y < 100; ++y) {
            const float row_v = row_v_of(y);
            const float row_taper = row_taper_of(y, cycle_tapers[f]);
            const float row_bend = row_bend_of(y, cycle_bends[f]);
            for (int x = -160; x < 160; ++x) {
                const int u = exact_trunc(exact_s(exact_row_scale(row_taper), x)) & 127;
                const int v = exact_trunc(exact_t(row_bend, row_v, x)) & 127;
                *index++ = static_cast<unsigned short>(v * 128 + u);
            }
        }
    }
}

static double run_frames(benchmark::State &state, void (*draw)())
{
    int frame = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        taper = cycle_tapers[frame];
        bend = cycle_bends[frame];
        draw();
        benchmark::DoNotOptimize(screen);
        benchmark::ClobberMemory();
        frame = frame + 1 == cycle_frames ? 0 : frame + 1;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const double ns = std::chrono::duration<double, std::nano>(elapsed).count();
    return ns / static_cast<double>(state.iterations());
}

static void reference(benchmark::State &state)
{
    reference_ns = run_frames(state, draw_frame_reference);
}

static void draw_frame_reference_soft()
{
    reference_loop<extended>(screen, taper, bend);
}

static void reference_soft(benchmark::State &state)
{
    reference_soft_ns = run_frames(state, draw_frame_reference_soft);
    if (reference_ns > 0)
        state.counters["x_reference"] = reference_ns / reference_soft_ns;
}

static int gather_frame;

static void gather_one()
{
    const unsigned short *index = &gather_indices[static_cast<size_t>(gather_frame) * pixels];
    unsigned char *out = screen;
    for (int i = 0; i < pixels; ++i)
        out[i] = texture[index[i]];
    gather_frame = gather_frame + 1 == cycle_frames ? 0 : gather_frame + 1;
}

static void gather(benchmark::State &state)
{
    gather_frame = 0;
    gather_ns = run_frames(state, gather_one);
}

static int memset_frame;

static void memset_one()
{
    std::memset(screen, memset_frame, pixels);
    memset_frame = memset_frame + 1 == cycle_frames ? 0 : memset_frame + 1;
}

static void memset_baseline(benchmark::State &state)
{
    memset_frame = 0;
    memset_ns = run_frames(state, memset_one);
}

static void fast(benchmark::State &state)
{
    draw_frame_ns = run_frames(state, draw_frame);
    state.counters["ns_per_frame"] = draw_frame_ns;
    if (reference_ns > 0)
        state.counters["x_reference"] = reference_ns / draw_frame_ns;
    if (gather_ns > 0)
        state.counters["x_gather"] = gather_ns / draw_frame_ns;
    if (memset_ns > 0)
        state.counters["x_memset"] = memset_ns / draw_frame_ns;
}

// The portable renderer as a target without the x87 runs it: the software type settles.
static void portable_one()
{
    draw_frame_portable<extended>(screen, taper, bend);
}

static void portable_renderer(benchmark::State &state)
{
    portable_ns = run_frames(state, portable_one);
    state.counters["ns_per_frame"] = portable_ns;
    if (reference_ns > 0)
        state.counters["x_reference"] = reference_ns / portable_ns;
    if (draw_frame_ns > 0)
        state.counters["x_draw_frame"] = draw_frame_ns / portable_ns;
}

BENCHMARK(reference)->Unit(benchmark::kMicrosecond);
BENCHMARK(reference_soft)->Unit(benchmark::kMicrosecond);
BENCHMARK(gather)->Unit(benchmark::kMicrosecond);
BENCHMARK(memset_baseline)->Name("memset")->Unit(benchmark::kMicrosecond);
BENCHMARK(fast)->Name("draw_frame")->Unit(benchmark::kMicrosecond);
BENCHMARK(portable_renderer)->Name("draw_frame_portable")->Unit(benchmark::kMicrosecond);

// The ratios go to standard error, so that --benchmark_format=json stays plain JSON.
static void print_ratio(const char *timed, double timed_ns, const char *name, double baseline_ns)
{
    if (baseline_ns > 0 && timed_ns > 0)
        std::fprintf(stderr, "%-19s vs %-10s %10.1f ns/frame against %9.1f: %8.2f times %s\n",
                     timed, name, timed_ns, baseline_ns,
                     baseline_ns >= timed_ns ? baseline_ns / timed_ns : timed_ns / baseline_ns,
                     baseline_ns >= timed_ns ? "faster" : "slower");
}

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    load_cycle();
    load_gather_indices();
    benchmark::RunSpecifiedBenchmarks();
    print_ratio("draw_frame", draw_frame_ns, "reference", reference_ns);
    print_ratio("draw_frame", draw_frame_ns, "gather", gather_ns);
    print_ratio("draw_frame", draw_frame_ns, "memset", memset_ns);
    print_ratio("draw_frame_portable", portable_ns, "reference", reference_ns);
    print_ratio("draw_frame_portable", portable_ns, "draw_frame", draw_frame_ns);
    print_ratio("reference_soft", reference_soft_ns, "reference", reference_ns);
    benchmark::Shutdown();
    return 0;
}
