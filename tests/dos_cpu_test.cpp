// The DOS program (build/dos/MORVALE.COM, from the dos preset) on a CPU emulator, against the
// frame loop run in-process: every frame from 0 to 200 with the real picture, and the witness
// pairs and a few hundred random pairs, set in the program's own taper and bend at each key
// test, with a texture of coordinates patched over its picture so that every pixel shows its
// own texel column, or row. DOSBox (dos_test.cpp) stays the test of the real PC; this one is
// fast enough to run on every change of the renderer.

#include "dos_cpu.h"
#include "loop_ranges.h"
#include "headless_run.h"
#include "picture/picture.h"
#include "warp/exact.h"
#include "witness_pairs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int pixel_count = 320 * 200;
const std::string program = MORVALE_DOS_BUILD_DIR "/MORVALE.COM";
const std::string program_elf = MORVALE_DOS_BUILD_DIR "/MORVALE.elf";

std::vector<std::string> loop_frames;

long different_pixels(const std::string &got, const unsigned char *expected)
{
    long different = 0;
    for (int i = 0; i < pixel_count; ++i)
        different += static_cast<unsigned char>(got[i]) != expected[i];
    return different;
}

TEST(DosCpu, EveryFrameFrom0To200IsTheFrameLoopsOwn)
{
    constexpr long frames = 201;
    loop_frames.clear();
    headless_run(frames, [](long, const unsigned char *pixels) {
        loop_frames.emplace_back(reinterpret_cast<const char *>(pixels), pixel_count);
    });
    ASSERT_EQ(loop_frames.size(), std::size_t(frames));

    dos_cpu_options options;
    options.no_key_answers = frames - 1;
    const dos_cpu_run run = run_dos_program(program, options);
    ASSERT_EQ(run.error, "");
    ASSERT_EQ(run.frames.size(), std::size_t(frames));
    long different = 0;
    for (long n = 0; n < frames; ++n) {
        const long here = different_pixels(run.frames[n].pixels,
                                           reinterpret_cast<const unsigned char *>(loop_frames[n].data()));
        EXPECT_EQ(here, 0) << "frame " << n;
        different += here;
    }
    std::printf("%ld frames compared, %ld pixels different\n", frames, different);
    EXPECT_EQ(run.modes, (std::vector<int>{0x13, 0x03}));
    EXPECT_EQ(run.dac, std::string(reinterpret_cast<const char *>(palette), sizeof palette));
    EXPECT_EQ(run.output, "MORVALE.  An elastic face, warped in x87 extended precision.\r\n");
    EXPECT_EQ(run.exit_status, 0);
}

// Texel column u, or row v, of every pixel for one pair, from the plain loop in extended precision.
void loop_coordinates(float taper, float bend, bool rows, unsigned char *out)
{
    for (int y = -100; y < 100; ++y) {
        const float row_taper = row_taper_of(y, taper), row_bend = row_bend_of(y, bend);
        const float row_v = row_v_of(y);
        for (int x = -160; x < 160; ++x) {
            const int coordinate = rows ? exact_trunc(exact_t(row_bend, row_v, x))
                                        : exact_trunc(exact_s(exact_row_scale(row_taper), x));
            *out++ = static_cast<unsigned char>(coordinate & 127);
        }
    }
}

struct pair {
    float taper, bend;
};

// The screen is the frame buffer itself, so each frame's stores must go to its bytes one after
// another, from the first to the last, each byte once: a byte stored twice showed something else
// for a moment. Frames 0 to 200 of the loop, then pairs beyond its ranges, whose rows also take
// the renderer's other ways (the plain loop among them).
TEST(DosCpu, EachFrameStoresEveryByteOfTheScreenOnceInOrder)
{
    const std::vector<pair> beyond = {{0.006f, 0.006f}, {-0.006f, -0.006f}, {0.006f, -0.006f},
                                      {-0.006f, 0.006f}, {0, 0}, {0x1p-30f, -0x1p-30f}};
    constexpr long loop_frames_drawn = 201;
    const uint32_t taper_at = elf_symbol(program_elf, "taper");
    const uint32_t bend_at = elf_symbol(program_elf, "bend");
    ASSERT_NE(taper_at, 0u);
    ASSERT_NE(bend_at, 0u);

    // Per frame: the offset the next store must start at, and the first store that did not.
    std::vector<uint32_t> next;
    std::vector<std::string> fault;
    dos_cpu_options options;
    options.no_key_answers = loop_frames_drawn - 1 + static_cast<long>(beyond.size());
    options.keep_frames = false;
    options.before_frame = [&](long drawn) {
        if (drawn >= loop_frames_drawn) {
            dos_cpu_write(taper_at, &beyond[drawn - loop_frames_drawn].taper, sizeof(float));
            dos_cpu_write(bend_at, &beyond[drawn - loop_frames_drawn].bend, sizeof(float));
        }
    };
    options.frame_buffer_store = [&](long frame, uint32_t offset, int size) {
        if (next.size() <= std::size_t(frame)) {
            next.resize(frame + 1, 0);
            fault.resize(frame + 1);
        }
        if (offset != next[frame] && fault[frame].empty()) {
            char what[96];
            std::snprintf(what, sizeof what, "a %d-byte store at %05X where the next byte was %05X", size,
                          offset, next[frame]);
            fault[frame] = what;
        }
        next[frame] = offset + size;
    };
    const dos_cpu_run run = run_dos_program(program, options);
    ASSERT_EQ(run.error, "");
    ASSERT_EQ(run.frames.size(), std::size_t(options.no_key_answers + 1));
    ASSERT_EQ(next.size(), run.frames.size());
    long faulty = 0;
    for (std::size_t n = 0; n < next.size(); ++n) {
        if (fault[n].empty() && next[n] != pixel_count)
            fault[n] = "the last store ended at " + std::to_string(next[n]);
        if (!fault[n].empty() && ++faulty <= 5)
            ADD_FAILURE() << "frame " << n << ": " << fault[n];
    }
    std::printf("%zu frames watched, %ld with a byte stored out of order or more than once\n",
                next.size(), faulty);
    EXPECT_EQ(faulty, 0);
}

TEST(DosCpu, WitnessAndRandomPairsGiveEveryPixelsColumnAndRow)
{
    std::vector<pair> pairs;
    for (const witness_pair &w : witness_pairs)
        pairs.push_back({w.taper, w.bend});
    // t within 2^-26 of 65 on row 2, near the middle of the frame buffer, at x = -28 and 28.
    pairs.push_back({0.001f, 0x1.47adb6p-8f});
    pairs.push_back({0.001f, -0x1.47adb6p-8f});
    // The pairs at the loop's extremes, then pairs at random within its ranges.
    for (float taper : {taper_low, taper_high})
        for (float bend : {bend_low, bend_high})
            pairs.push_back({taper, bend});
    // MORVALE_DOS_CPU_PAIRS sets how many in all, for a longer sweep by hand.
    const char *wanted = std::getenv("MORVALE_DOS_CPU_PAIRS");
    const std::size_t count = wanted ? std::strtoul(wanted, nullptr, 10) : 300;
    std::mt19937 generator(15);
    // A tenth beyond the loop's ranges, where rows reach the renderer's other ways: t stepped at
    // every pixel, rows drawn by the plain loop, coordinates below -63.
    while (pairs.size() < count / 10)
        pairs.push_back({between(generator, -0.006f, 0.006f), between(generator, -0.006f, 0.006f)});
    while (pairs.size() < count)
        pairs.push_back({between(generator, taper_low, taper_high), between(generator, bend_low, bend_high)});

    const uint32_t taper_at = elf_symbol(program_elf, "taper");
    const uint32_t bend_at = elf_symbol(program_elf, "bend");
    const uint32_t texture_at = elf_symbol(program_elf, "texture");
    ASSERT_NE(taper_at, 0u);
    ASSERT_NE(bend_at, 0u);
    ASSERT_NE(texture_at, 0u);
    long compared = 0, different = 0;
    for (bool rows : {false, true}) {
        SCOPED_TRACE(rows ? "texel rows" : "texel columns");
        unsigned char coordinates[128 * 128];
        for (int i = 0; i < 128 * 128; ++i)
            coordinates[i] = static_cast<unsigned char>(rows ? i >> 7 : i & 127);
        // The texture is patched before the program starts (it may copy it at its first frame);
        // frame 0 draws the loop's first frame, and each key test after it sets the next pair.
        dos_cpu_options options;
        options.no_key_answers = static_cast<long>(pairs.size());
        options.at_start = [&] { dos_cpu_write(texture_at, coordinates, sizeof coordinates); };
        options.before_frame = [&](long drawn) {
            dos_cpu_write(taper_at, &pairs[drawn - 1].taper, sizeof(float));
            dos_cpu_write(bend_at, &pairs[drawn - 1].bend, sizeof(float));
        };
        const dos_cpu_run run = run_dos_program(program, options);
        ASSERT_EQ(run.error, "");
        ASSERT_EQ(run.frames.size(), pairs.size() + 1);
        std::vector<unsigned char> expected(pixel_count);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            loop_coordinates(pairs[i].taper, pairs[i].bend, rows, expected.data());
            const long here = different_pixels(run.frames[i + 1].pixels, expected.data());
            EXPECT_EQ(here, 0) << std::hexfloat << "taper " << pairs[i].taper << " bend " << pairs[i].bend;
            different += here;
            ++compared;
        }
    }
    std::printf("%zu pairs compared by columns and by rows (%ld frames), %ld pixels different\n",
                pairs.size(), compared, different);
}

}  // namespace
