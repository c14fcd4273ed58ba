/*
 * Runs a .COM program on Unicorn's 16-bit x86 CPU, answering the few BIOS and DOS services it
 * calls and recording what it does. run_dos_program loads the program, installs the hooks and
 * starts the CPU; the hooks then do the work until the program exits or an error stops it. They
 * find their run through one global pointer, set only while a run lasts, so runs cannot overlap
 * and dos_cpu_write works only from the callbacks in the options. Each test for a key closes one
 * frame. elf_symbol stands apart and needs no run.
 */
#include "dos_cpu.h"

#include <elf.h>
#include <unicorn/unicorn.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <unordered_map>

namespace {

// The program's segment: its PSP at offset 0, the .COM at 100h, as DOS loads one.
constexpr uint32_t segment = 0x1000;
// A real-mode segment counts in units of 16 bytes, so segment 1000h starts at 10000h.
constexpr uint32_t base = segment << 4;
constexpr uint32_t frame_buffer = 0xa0000;
constexpr uint32_t frame_bytes = 64000;
// DOS hands over all memory up to the frame buffer (PSP word 2).
constexpr uint16_t memory_top = 0xa000;

// The state of one run. The instruction total only grows; a frame's own count is its difference
// from the total at the last key test.
struct session {
    uc_engine *uc = nullptr;
    const dos_cpu_options *options = nullptr;
    dos_cpu_run *run = nullptr;
    uint64_t instructions = 0;
    uint64_t at_last_test = 0;
    long answers = 0;
    // Instructions in each translation block, by its address, asked of the engine once.
    std::unordered_map<uint64_t, uint16_t> block_instructions;
    // Zero means there is no instruction to compare with; it cannot be mistaken for a counted
    // address, since those start at base.
    uint64_t previous = 0, previous_size = 0;  // the instruction before, for the profile
};

session *current;

// The value starts at zero in case the engine fills only the low half for a 16-bit register.
// Callers mask the general registers, whose upper halves may hold something else.
uint32_t reg(int id)
{
    uint32_t value = 0;
    uc_reg_read(current->uc, id, &value);
    return value;
}

void set_reg(int id, uint32_t value)
{
    uc_reg_write(current->uc, id, &value);
}

void set_flag(uint32_t flag, bool on)
{
    const uint32_t flags = reg(UC_X86_REG_EFLAGS);
    set_reg(UC_X86_REG_EFLAGS, on ? flags | flag : flags & ~flag);
}

constexpr uint32_t carry_flag = 1, zero_flag = 1 << 6;
constexpr uint16_t key_code = 0x1c0d;  // Enter

std::string read_memory(uint32_t address, std::size_t length)
{
    std::string bytes(length, '\0');
    uc_mem_read(current->uc, address, bytes.data(), length);
    return bytes;
}

// The first reason is kept, so a later stop does not cover up the cause.
void stop(const std::string &why)
{
    if (current->run->error.empty())
        current->run->error = why;
    uc_emu_stop(current->uc);
}

// Answers the program's question whether a key waits, and takes this as the end of a frame. With
// no_key_answers at 2, the first two tests report no key and the third reports Enter. The frame is
// stored before before_frame is called, so that callback gets 1 the first time, the index of the
// next frame to be recorded.
void key_test()
{
    session &s = *current;
    dos_cpu_frame frame;
    if (s.options->keep_frames)
        frame.pixels = read_memory(frame_buffer, frame_bytes);
    frame.instructions = s.instructions - s.at_last_test;
    s.at_last_test = s.instructions;
    s.run->frames.push_back(std::move(frame));
    const bool waiting = s.answers >= s.options->no_key_answers;
    if (!waiting) {
        ++s.answers;
        if (s.options->before_frame)
            s.options->before_frame(static_cast<long>(s.run->frames.size()));
    } else {
        set_reg(UC_X86_REG_AX, key_code);
    }
    // For this BIOS service a set zero flag means that no key is waiting.
    set_flag(zero_flag, !waiting);
}

// Dispatches on the interrupt number and AH, the high byte of AX. A service not listed here stops
// the run with an error, so the program never continues on an answer it did not get.
void on_interrupt(uc_engine *, uint32_t number, void *)
{
    current->previous = 0;  // what follows a service is no jump
    const uint32_t ax = reg(UC_X86_REG_AX) & 0xffff;
    const uint32_t ah = ax >> 8;
    dos_cpu_run &run = *current->run;
    if (number == 0x10 && ah == 0x00) {
        run.modes.push_back(static_cast<int>(ax & 0xff));
    } else if (number == 0x10 && ax == 0x1012) {
        // The linear address is the segment times 16 plus the 16-bit offset. Each palette entry
        // takes three bytes, hence 3 * count below.
        const uint32_t from = (reg(UC_X86_REG_ES) << 4) + (reg(UC_X86_REG_DX) & 0xffff);
        const uint32_t count = reg(UC_X86_REG_CX) & 0xffff;
        run.dac = read_memory(from, 3 * count);
    } else if (number == 0x16 && ah == 0x01) {
        key_test();
    } else if (number == 0x16 && ah == 0x00) {
        set_reg(UC_X86_REG_AX, key_code);
    } else if (number == 0x21 && ah == 0x40) {
        const uint32_t from = (reg(UC_X86_REG_DS) << 4) + (reg(UC_X86_REG_DX) & 0xffff);
        const uint32_t count = reg(UC_X86_REG_CX) & 0xffff;
        const uint32_t handle = reg(UC_X86_REG_BX) & 0xffff;
        // Only standard output is kept, but a write to any handle is reported as complete: AX
        // returns the full count and carry is clear.
        if (handle == 1)
            run.output += read_memory(from, count);
        set_reg(UC_X86_REG_AX, count);
        set_flag(carry_flag, false);
    } else if (number == 0x21 && ah == 0x4c) {
        run.exit_status = static_cast<int>(ax & 0xff);
        uc_emu_stop(current->uc);
    } else {
        char what[64];
        std::snprintf(what, sizeof what, "unprovided service INT %02Xh AX=%04Xh", number, ax);
        stop(what);
    }
}

// Counts instructions a block at a time, adding the block's whole length on entry. This spares a
// hook on every instruction, and the engine is asked for a length only the first time an address
// is met.
void on_block(uc_engine *uc, uint64_t address, uint32_t, void *)
{
    session &s = *current;
    auto found = s.block_instructions.find(address);
    if (found == s.block_instructions.end()) {
        uc_tb block{};
        if (uc_ctl_request_cache(uc, address, &block) != UC_ERR_OK) {
            stop("no translation block at an executed address");
            return;
        }
        found = s.block_instructions.emplace(address, block.icount).first;
    }
    s.instructions += found->second;
}

void on_instruction(uc_engine *, uint64_t address, uint32_t size, void *)
{
    session &s = *current;
    const std::size_t frame = s.run->frames.size();  // the frame being drawn
    // Leaves out the code before the first key test and after the test that reports a key. With
    // no_key_answers at 2, only frames 1 and 2 are counted.
    const bool counted = frame >= 1 && frame <= static_cast<std::size_t>(s.options->no_key_answers) &&
                         address >= base && address < base + 0x10000;
    if (counted) {
        ++s.run->executed[address - base];
        // If this address is not the one right after the previous instruction, that instruction
        // jumped, and the jump is booked at its own offset.
        if (s.previous != 0 && address != s.previous + s.previous_size)
            ++s.run->taken[s.previous - base];
    }
    s.previous = counted ? address : 0;
    s.previous_size = size;
}

}  // namespace

dos_cpu_run run_dos_program(const std::string &com_path, const dos_cpu_options &options)
{
    dos_cpu_run run;
    std::ifstream file(com_path, std::ios::binary);
    const std::string program{std::istreambuf_iterator<char>(file), {}};
    if (!file && !file.eof()) {
        run.error = "cannot read " + com_path;
        return run;
    }
    // The program loads at 100h, which leaves 10000h - 100h = FF00h bytes of its segment.
    if (program.empty() || program.size() > 0xff00) {
        run.error = com_path + " is not a .COM file";
        return run;
    }
    session s;
    s.options = &options;
    s.run = &run;
    current = &s;
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &s.uc) != UC_ERR_OK) {
        run.error = "the CPU emulator does not start";
        return run;
    }
    // The whole first megabyte is mapped, so the frame buffer at A0000h is plain memory that
    // key_test can read back.
    uc_mem_map(s.uc, 0, 0x100000, UC_PROT_ALL);
    // PSP: INT 20h at its start, the end of the program's memory at offset 2.
    const unsigned char psp[4] = {0xcd, 0x20, memory_top & 0xff, memory_top >> 8};
    uc_mem_write(s.uc, base, psp, sizeof psp);
    uc_mem_write(s.uc, base + 0x100, program.data(), program.size());
    for (int id : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS, UC_X86_REG_FS,
                   UC_X86_REG_GS})
        set_reg(id, segment);
    // The stack starts at the last word of the segment and grows down towards the program.
    set_reg(UC_X86_REG_ESP, 0xfffe);
    uc_hook interrupt_hook, block_hook;
    // A range whose start, 1, lies above its end, 0, tells Unicorn to hook every address.
    uc_hook_add(s.uc, &interrupt_hook, UC_HOOK_INTR, reinterpret_cast<void *>(on_interrupt), nullptr, 1, 0);
    if (options.count)
        uc_hook_add(s.uc, &block_hook, UC_HOOK_BLOCK, reinterpret_cast<void *>(on_block), nullptr, 1, 0);
    // Called once the program is in memory and before its first instruction, so bytes written from
    // here are not overwritten by the loading.
    if (options.at_start)
        options.at_start();
    if (options.profile) {
        // One counter for each offset in the 64 KB segment, sized before the CPU starts because
        // the hook indexes them directly.
        run.executed.assign(0x10000, 0);
        run.taken.assign(0x10000, 0);
        uc_hook instruction_hook;
        uc_hook_add(s.uc, &instruction_hook, UC_HOOK_CODE, reinterpret_cast<void *>(on_instruction), nullptr, 1, 0);
    }
    // No limit of time or instructions is set; the run ends when a hook stops it or the CPU
    // reports an error.
    const uc_err result = uc_emu_start(s.uc, base + 0x100, 0, 0, 0);
    if (result != UC_ERR_OK && run.error.empty())
        run.error = std::string("the CPU stopped: ") + uc_strerror(result) + " at IP " +
                    std::to_string(reg(UC_X86_REG_EIP));
    // A stop that the engine calls successful still counts as an error if the program never made
    // the exit call.
    if (run.exit_status < 0 && run.error.empty())
        run.error = "the program stopped without exiting";
    uc_close(s.uc);
    current = nullptr;
    return run;
}

// The offset is relative to the program's segment, so the first byte of the .COM is at 100h.
void dos_cpu_write(uint32_t offset, const void *bytes, std::size_t length)
{
    uc_mem_write(current->uc, base + offset, bytes, length);
}

// Looks a name up in the symbol table of a 32-bit ELF file. The result is 0 both for a file that
// is not ELF and for an unknown name, so a symbol whose value is 0 looks the same as a missing
// one.
uint32_t elf_symbol(const std::string &elf_path, const std::string &name)
{
    std::ifstream file(elf_path, std::ios::binary);
    const std::string elf{std::istreambuf_iterator<char>(file), {}};
    if (elf.size() < sizeof(Elf32_Ehdr) || std::memcmp(elf.data(), ELFMAG, SELFMAG) != 0)
        return 0;
    Elf32_Ehdr header;
    std::memcpy(&header, elf.data(), sizeof header);
    for (int i = 0; i < header.e_shnum; ++i) {
        Elf32_Shdr table;
        std::memcpy(&table, elf.data() + header.e_shoff + i * sizeof table, sizeof table);
        if (table.sh_type != SHT_SYMTAB)
            continue;
        // A symbol table's sh_link is the index of the section holding its names; each symbol's
        // st_name is an offset into that section, where the name ends with a zero byte.
        Elf32_Shdr strings;
        std::memcpy(&strings, elf.data() + header.e_shoff + table.sh_link * sizeof strings, sizeof strings);
        for (uint32_t at = 0; at + sizeof(Elf32_Sym) <= table.sh_size; at += sizeof(Elf32_Sym)) {
            Elf32_Sym symbol;
            std::memcpy(&symbol, elf.data() + table.sh_offset + at, sizeof symbol);
            if (name == elf.data() + strings.sh_offset + symbol.st_name)
                return symbol.st_value;
        }
    }
    return 0;
}
