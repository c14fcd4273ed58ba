// The software extended type as a freestanding target without a floating-point unit builds it
// (a 386 in 16-bit or 32-bit code, no coprocessor, no libgcc): the plain loop must compile with
// the compiler's own headers alone and leave no call to a helper routine, only the texture.

#include "run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> undefined_symbols(const std::string &object)
{
    const program_run symbols = run_program({MORVALE_NM, "--undefined-only", "--format=just-symbols", object});
    EXPECT_EQ(symbols.status, 0) << symbols.err;
    return lines_of(symbols.out);
}

}  // namespace

TEST(Freestanding, ThePlainLoopNeedsNothingButTheTexture)
{
    const std::string scratch = make_scratch_directory();
    const std::vector<std::vector<std::string>> targets = {
        {"-m16", "-march=i386", "-mno-80387"},
        {"-m32", "-march=i386", "-mno-80387"},
        {"-m64", "-DMORVALE_SOFT_EXTENDED"},
    };
    for (const std::vector<std::string> &target : targets) {
        SCOPED_TRACE(target[0]);
        const std::string object = scratch + "/loop" + target[0] + ".o";
        std::vector<std::string> command = {
            MORVALE_CXX_COMPILER, "-std=c++20", "-O2", "-ffreestanding", "-fno-exceptions",
            "-fno-rtti", "-fno-pic", "-Wall", "-Wextra", "-Werror", "-ffp-contract=off",
            "-I" MORVALE_SOURCE_DIR "/src", "-c", MORVALE_SOURCE_DIR "/tests/support/freestanding_loop.cpp",
            "-o", object};
        command.insert(command.begin() + 1, target.begin(), target.end());
        const program_run build = run_program(command);
        ASSERT_EQ(build.status, 0) << build.err;
        EXPECT_EQ(undefined_symbols(object), std::vector<std::string>{"texture"});
    }
}
