// The DOS program (build/dos/MORVALE.COM, made by the dos preset) in DOSBox, without a display,
// against the frames of morvale-frames.
// LAUNCH.COM answers the program's key tests "no keystroke" a given number of times, then saves
// the frame buffer and the DAC and lets the BIOS find the keys it put in the buffer.

#include "dosbox.h"
#include "picture/picture.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

static const char sign_off[] = "MORVALE.  An elastic face, warped in x87 extended precision.\r\n";

static const std::vector<long> counts{0, 1, 5, 20, 88, 200};

// One DOSBox session for every case (a DOSBox start costs more than a short run), so one test.
TEST(DosProgram, FramesPaletteSignOffExitStatusAndKeystrokesInDosBox)
{
    const std::string folder = make_dos_drive();
    SCOPED_TRACE("the DOS drive, kept after a failure: " + folder);
    std::map<long, std::string> expected_frames;
    for (long count : counts) {
        const std::string n = std::to_string(count);
        const program_run frames =
            run_program({MORVALE_BINARY_DIR "/morvale-frames", "--from", n, "--format", "raw", "--out", folder});
        ASSERT_EQ(frames.status, 0) << frames.err;
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%06ld.raw", count);
        expected_frames[count] = read_whole_file(folder + name);
    }
    std::vector<std::string> batch;
    for (long count : counts) {
        const std::string n = std::to_string(count);
        batch.push_back("LAUNCH " + n + " x F" + n + ".BIN > O" + n + ".TXT");
        batch.push_back("IF ERRORLEVEL 1 ECHO nonzero> S" + n + ".TXT");
        batch.push_back("IF NOT ERRORLEVEL 1 ECHO zero> S" + n + ".TXT");
    }
    batch.push_back("LAUNCH 3 ab TWO.BIN > TWO.TXT");
    write_batch(folder, batch);
    const program_run run = run_dosbox(folder, 100000, 400);
    ASSERT_EQ(run.status, 0) << run.err;
    auto file = [&](const std::string &name) { return read_whole_file(folder + "/c/" + name); };

    const std::string dac(reinterpret_cast<const char *>(palette), sizeof palette);
    for (long count : counts) {
        const std::string n = std::to_string(count);
        SCOPED_TRACE("frame " + n);
        launch_record record;
        ASSERT_TRUE(read_launch_record(folder + "/c/F" + n + ".BIN", record));
        const std::string &expected = expected_frames[count];
        ASSERT_EQ(record.frame.size(), expected.size());
        int different = 0;
        for (std::size_t i = 0; i < expected.size(); ++i)
            different += record.frame[i] != expected[i];
        EXPECT_EQ(different, 0);
        std::printf("frame %ld: %d of 64000 pixels differ\n", count, different);
        EXPECT_TRUE(record.dac == dac);
        // One key test after each frame; the one that found the keystroke ended the run.
        EXPECT_EQ(record.key_tests, count + 1);
        EXPECT_FALSE(record.key_left);
        // Redirected standard output holds just the sign-off; the batch file saw status 0.
        EXPECT_EQ(file("O" + n + ".TXT"), sign_off);
        EXPECT_EQ(file("S" + n + ".TXT"), "zero\r\n");
    }

    // Of two keystrokes waiting, the first ends the run and the second stays for what comes next.
    launch_record record;
    ASSERT_TRUE(read_launch_record(folder + "/c/TWO.BIN", record));
    EXPECT_EQ(record.key_tests, 4u);
    EXPECT_TRUE(record.key_left);
    EXPECT_EQ(record.left_key, unsigned('b'));
    EXPECT_EQ(file("TWO.TXT"), sign_off);
    if (!HasFailure())
        std::filesystem::remove_all(folder);
}

// The mnemonics of every instruction of a program's code, as objdump decodes it in 16-bit mode.
static std::vector<std::string> mnemonics(const std::string &elf)
{
    const program_run run = run_program({"/usr/bin/objdump", "-d", "-M", "i8086", "-j", ".text", elf});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> found;
    std::size_t line_start = 0;
    while (line_start < run.out.size()) {
        std::size_t line_end = run.out.find('\n', line_start);
        if (line_end == std::string::npos)
            line_end = run.out.size();
        const std::string line = run.out.substr(line_start, line_end - line_start);
        line_start = line_end + 1;
        // "  addr:\tbytes\tmnemonic operands"; a long instruction's last bytes come on a line alone.
        const std::size_t second_tab = line.find('\t', line.find('\t') + 1);
        if (line.find(":\t") == std::string::npos || second_tab == std::string::npos)
            continue;
        std::string text = line.substr(second_tab + 1);
        for (bool prefix = true; prefix;) {
            prefix = false;
            for (const char *p : {"addr32 ", "data32 ", "addr16 ", "data16 ", "rep ", "repz ", "repnz ", "lock ",
                                  "cs ", "ds ", "es ", "fs ", "gs ", "ss "}) {
                if (text.rfind(p, 0) == 0) {
                    text.erase(0, std::string(p).size());
                    prefix = true;
                }
            }
        }
        found.push_back(text.substr(0, text.find(' ')));
    }
    return found;
}

// x87 instructions (every mnemonic of which begins with f, or is wait) need a coprocessor; the
// others listed came after the 386. The x87 program shows that they are seen.
static int x87_instructions(const std::vector<std::string> &code)
{
    int found = 0;
    for (const std::string &mnemonic : code)
        found += mnemonic.starts_with('f') || mnemonic == "wait";
    return found;
}

static int instructions_after_the_386(const std::vector<std::string> &code)
{
    const std::set<std::string> later{"bswap", "xadd",  "cmpxchg", "cmpxchg8b", "cpuid", "rdtsc",
                                      "invd",  "wbinvd", "invlpg", "rdmsr",     "wrmsr"};
    int found = 0;
    for (const std::string &mnemonic : code)
        found += mnemonic.starts_with("cmov") || later.count(mnemonic);
    return found;
}

TEST(DosBuild, TheProgramUsesNoCoprocessorAndNothingBeyondThe386)
{
    const std::vector<std::string> code = mnemonics(dos_build_directory() + "/MORVALE.elf");
    EXPECT_GT(code.size(), 1000u);
    EXPECT_EQ(x87_instructions(code), 0);
    EXPECT_EQ(instructions_after_the_386(code), 0);
    const std::vector<std::string> x87_code = mnemonics(dos_build_directory() + "/MORX87.elf");
    EXPECT_GT(x87_instructions(x87_code), 10);
    EXPECT_EQ(instructions_after_the_386(x87_code), 0);
}

TEST(DosBuild, TheProgramFitsInThirtyTwoKilobytes)
{
    // A missing file must not pass as one of no bytes.
    const std::string program = dos_build_directory() + "/MORVALE.COM";
    ASSERT_TRUE(std::filesystem::is_regular_file(program))
        << program << " is missing: cmake --preset dos && cmake --build --preset dos";
    const std::uintmax_t size = std::filesystem::file_size(program);
    EXPECT_GT(size, 0u);
    EXPECT_LE(size, 32u * 1024);
}
