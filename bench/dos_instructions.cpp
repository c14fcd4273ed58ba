// Instructions a frame of the DOS programs, counted on a CPU emulator (tests/support/dos_cpu.h)
// over frames 0 to 200 of the loop: the mean over frames 1 to 200 (frame 0 also sets up the
// display), the heaviest frame, a pixel's and a row's share, and the ratio to MORX87.COM, the
// same program drawing with the plain loop on the x87, counted in the same run. DOSBox charges
// about one cycle an instruction, so frames a second there are its cycles a second over these.
//   build/release/morvale-dos-instructions [benchmark flags] [more .COM files to count]

#include "dos_cpu.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct count {
    std::string name;
    std::string path;
    double mean = 0;
    uint64_t heaviest = 0;
    long heaviest_frame = 0;
    std::string error;
};

std::vector<count> counts;

void add_program(const std::string &name, const std::string &path)
{
    count c;
    c.name = name;
    c.path = path;
    counts.push_back(c);
}

void count_program(benchmark::State &state, count *c)
{
    for (auto _ : state) {
        dos_cpu_options options;
        options.no_key_answers = 200;
        options.count = true;
        options.keep_frames = false;
        const dos_cpu_run run = run_dos_program(c->path, options);
        if (!run.error.empty() || run.frames.size() != 201) {
            c->error = run.error.empty() ? "not 201 frames" : run.error;
            state.SkipWithError(c->error.c_str());
            return;
        }
        uint64_t sum = 0;
        c->heaviest = 0;
        for (long n = 1; n <= 200; ++n) {
            const uint64_t here = run.frames[n].instructions;
            sum += here;
            if (here > c->heaviest) {
                c->heaviest = here;
                c->heaviest_frame = n;
            }
        }
        c->mean = sum / 200.0;
    }
    state.counters["mean"] = c->mean;
    state.counters["heaviest"] = static_cast<double>(c->heaviest);
    state.counters["per_pixel"] = c->mean / 64000;
    state.counters["per_row"] = c->mean / 200;
}

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    const std::string dos = MORVALE_DOS_BUILD_DIR "/";
    add_program("MORX87.COM", dos + "MORX87.COM");
    add_program("MORVALE.COM", dos + "MORVALE.COM");
    for (int i = 1; i < argc; ++i)
        add_program(argv[i], argv[i]);
    for (count &c : counts)
        benchmark::RegisterBenchmark(("dos_instructions/" + c.name).c_str(), count_program, &c)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double x87 = counts[0].mean;
    std::printf("\nInstructions a frame over frames 1-200 (counted on a CPU emulator):\n");
    std::printf("  %-40s %10s %10s %6s %9s %9s %8s\n", "program", "mean", "heaviest", "frame",
                "per pixel", "per row", "vs x87");
    for (const count &c : counts) {
        if (!c.error.empty()) {
            std::printf("  %-40s %s\n", c.name.c_str(), c.error.c_str());
            continue;
        }
        std::printf("  %-40s %10.0f %10llu %6ld %9.2f %9.0f %7.2fx\n", c.name.c_str(), c.mean,
                    static_cast<unsigned long long>(c.heaviest), c.heaviest_frame, c.mean / 64000,
                    c.mean / 200, x87 > 0 && c.mean > 0 ? x87 / c.mean : 0.0);
    }
    return 0;
}
