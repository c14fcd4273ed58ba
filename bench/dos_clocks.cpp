// An estimate of the DOS programs' frames a second on a 386DX-40 (with a 387 for MORX87.COM) and
// a 486DX2-66, from the instructions each executes over frames 1 to 200 on the CPU emulator and
// the clocks Intel's manuals give for each kind (operands in registers, in memory or immediate;
// jumps taken or not). The instructions come from objdump's disassembly of the program's .elf.
// Left out, so that real machines will be slower: wait states and cache misses (a 486 has 8 KB
// of cache, the tiled texture alone is 64 KB, a DX2 runs its bus at 33 MHz), the writes to the
// VGA frame buffer over the ISA or local bus, the 386's prefetch queue beyond the clock
// counts of jumps, and the 486's pipeline stalls. The 486 takes a clock for each prefix; the
// program, 32-bit code in real mode, has one or two on most instructions.
//   build/release/morvale-dos-clocks [more .COM files, each with its .elf beside it]

#include "dos_cpu.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

struct instruction {
    std::string name;      // the mnemonic without its size suffix
    char source = 'r';     // r, m or i: register, memory, immediate (AT&T order: source first)
    char destination = 'r';
    int prefixes = 0;
};

struct clocks {
    int i386, i486;
};

// Clocks on the 386 and the 486 (and their coprocessors) by kind; `taken` for jumps.
clocks clocks_of(const instruction &in, bool taken)
{
    const std::string &n = in.name;
    const bool memory = in.source == 'm' || in.destination == 'm';
    const auto starts = [&](const char *prefix) { return n.rfind(prefix, 0) == 0; };
    if (n == "jmp" || n == "call")
        return {9, 3};  // 7 + m on the 386, m the next instruction's parts
    if (n[0] == 'j')
        return taken ? clocks{9, 3} : clocks{3, 1};
    if (n == "ret")
        return {12, 5};
    if (starts("movz") || starts("movs"))
        return {in.source == 'm' ? 6 : 3, 3};
    if (n == "mov")
        return {in.source == 'm' ? 4 : 2, 1};
    if (n == "cmp" || n == "test")
        return {in.source == 'm' ? 6 : memory ? 5 : 2, memory ? 2 : 1};
    if (n == "add" || n == "sub" || n == "and" || n == "or" || n == "xor" || n == "adc" || n == "sbb")
        return in.source == 'm' ? clocks{6, 2} : in.destination == 'm' ? clocks{7, 3} : clocks{2, 1};
    if (n == "inc" || n == "dec" || n == "neg" || n == "not")
        return memory ? clocks{6, 3} : clocks{2, 1};
    if (n == "shl" || n == "shr" || n == "sar" || n == "sal" || n == "shld" || n == "shrd")
        return memory ? clocks{7, 4} : clocks{3, 3};
    if (n == "lea")
        return {2, 1};
    if (n == "push")
        return memory ? clocks{5, 4} : clocks{2, 1};
    if (n == "pop")
        return memory ? clocks{5, 6} : clocks{4, 1};
    if (n == "mul" || n == "imul")
        return {25, 20};  // 9 to 41 and 13 to 42 by the operand's size: a middle value
    if (starts("set"))
        return memory ? clocks{5, 4} : clocks{4, 3};
    if (n == "cltd" || n == "cwtl")
        return {2, 3};
    if (n == "bsr")
        return {40, 20};
    if (starts("fild"))
        return {50, 12};
    if (starts("fist"))
        return {82, 31};
    if (starts("fldcw") || starts("fnst"))
        return {15, 4};
    if (starts("fld"))
        return memory ? clocks{20, 3} : clocks{14, 4};
    if (starts("fmul"))
        return {memory ? 46 : 49, 16};
    if (starts("fadd") || starts("fsub"))
        return {29, 10};
    if (starts("fst"))
        return memory ? clocks{44, 7} : clocks{11, 3};
    if (starts("fcom"))
        return {26, 4};
    if (n == "fxch")
        return {18, 4};
    if (n == "fchs")
        return {24, 6};
    if (n == "fninit")
        return {33, 17};
    return {4, 2};  // the rest run rarely
}

char operand_kind(const std::string &operand)
{
    if (operand.empty() || operand[0] == '%')
        return operand.find('(') == std::string::npos && operand.find(':') == std::string::npos ? 'r' : 'm';
    return operand[0] == '$' ? 'i' : 'm';
}

// The program's instructions by offset, from `objdump -d -m i8086` of its .elf.
std::map<uint32_t, instruction> disassemble(const std::string &elf)
{
    std::map<uint32_t, instruction> code;
    FILE *listing = popen(("objdump -d -m i8086 '" + elf + "'").c_str(), "r");
    if (!listing)
        return code;
    static const std::regex line(R"(^\s*([0-9a-f]+):\t([0-9a-f ]+)\t(\S+)\s*([^#<]*))");
    char text[512];
    while (std::fgets(text, sizeof text, listing)) {
        std::cmatch m;
        if (!std::regex_search(text, m, line))
            continue;
        instruction in;
        for (const char *at = m[2].first; at + 1 < m[2].second; at += 3) {
            const unsigned byte = std::strtoul(std::string(at, 2).c_str(), nullptr, 16);
            if (byte != 0x66 && byte != 0x67 && byte != 0x26 && byte != 0x2e && byte != 0x36 &&
                byte != 0x3e && byte != 0x64 && byte != 0x65 && byte != 0xf2 && byte != 0xf3)
                break;
            ++in.prefixes;
        }
        in.name = m[3];
        static const char *const sized[] = {"mov", "add", "sub", "and", "or", "xor", "adc", "sbb", "cmp",
                                            "test", "inc", "dec", "neg", "not", "push", "pop", "shl",
                                            "shr", "sar", "sal", "shld", "shrd", "lea", "imul", "mul",
                                            "call", "ret", "jmp"};
        for (const char *name : sized)
            if (in.name.size() == std::strlen(name) + 1 && in.name.rfind(name, 0) == 0 &&
                std::strchr("lwb", in.name.back()))
                in.name.pop_back();
        std::string operands = m[4];
        while (!operands.empty() && operands.back() <= ' ')
            operands.pop_back();
        const std::size_t comma = operands.rfind(',');
        in.source = operand_kind(operands.substr(0, operands.find(',')));
        in.destination = operand_kind(comma == std::string::npos ? operands : operands.substr(comma + 1));
        code[static_cast<uint32_t>(std::strtoul(m[1].str().c_str(), nullptr, 16))] = in;
    }
    pclose(listing);
    return code;
}

void estimate(const std::string &name, const std::string &com)
{
    const std::string elf = com.substr(0, com.size() - 4) + ".elf";
    const std::map<uint32_t, instruction> code = disassemble(elf);
    dos_cpu_options options;
    options.no_key_answers = 200;
    options.keep_frames = false;
    options.profile = true;
    const dos_cpu_run run = run_dos_program(com, options);
    if (!run.error.empty() || code.empty()) {
        std::printf("  %-40s %s\n", name.c_str(), code.empty() ? "no disassembly" : run.error.c_str());
        return;
    }
    double executed = 0, on_386 = 0, on_486 = 0;
    for (const auto &[offset, in] : code) {
        const double times = static_cast<double>(run.executed[offset]);
        const double jumped = static_cast<double>(run.taken[offset]);
        if (times == 0)
            continue;
        executed += times;
        if (in.name.rfind("rep", 0) == 0) {  // each repetition runs as one instruction here
            on_386 += 4 * times;
            on_486 += 3 * times;
            continue;
        }
        const clocks went = clocks_of(in, true), fell = clocks_of(in, false);
        on_386 += jumped * went.i386 + (times - jumped) * fell.i386;
        on_486 += jumped * went.i486 + (times - jumped) * fell.i486 + times * in.prefixes;
    }
    std::printf("  %-40s %7.3f M %8.2f M %6.1f %8.2f M %6.1f\n", name.c_str(), executed / 200 / 1e6,
                on_386 / 200 / 1e6, 40e6 / (on_386 / 200), on_486 / 200 / 1e6, 66e6 / (on_486 / 200));
}

}  // namespace

int main(int argc, char **argv)
{
    const std::string dos = MORVALE_DOS_BUILD_DIR "/";
    std::printf("Frames 1-200, a frame on average: instructions, then clocks and frames a second\n"
                "(cache hits, no wait states, no frame buffer bus) on a 386DX-40 and a 486DX2-66:\n");
    std::printf("  %-40s %9s %10s %6s %10s %6s\n", "program", "instr", "386 clk", "fps", "486 clk", "fps");
    estimate("MORVALE.COM", dos + "MORVALE.COM");
    estimate("MORX87.COM (387, 487)", dos + "MORX87.COM");
    for (int i = 1; i < argc; ++i)
        estimate(argv[i], argv[i]);
    return 0;
}
