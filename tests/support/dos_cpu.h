#pragma once

// The DOS program's .COM file run on a CPU emulator (the unicorn engine) in 16-bit real mode,
// with the few BIOS and DOS services it calls provided here: INT 10h 00h and 1012h, INT 16h 00h
// and 01h, INT 21h 40h and 4Ch. Each key test (INT 16h 01h, one after every frame) keeps the
// frame buffer and, when asked, the instructions executed since the one before: a deterministic
// measure of a frame's cost, which is what DOSBox charges time for.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct dos_cpu_frame {
    std::string pixels;          // the 64,000 bytes at A000h:0000h at the key test
    uint64_t instructions = 0;   // since the previous key test (the first: since the start)
};

struct dos_cpu_options {
    long no_key_answers = 0;     // key tests answered "no keystroke" before one finds a key
    bool count = false;          // count instructions (slower)
    bool keep_frames = true;
    // Per instruction of the program's segment over frames 1 to no_key_answers:
    // how often it ran and how often control then went elsewhere than the next one (a jump
    // taken). Much slower again.
    bool profile = false;
    // Called at each key test that answers "no keystroke", with the number of frames drawn so
    // far: the next frame is drawn from the memory as the call leaves it.
    std::function<void(long frames_drawn)> before_frame;
    // Called once the program is loaded, before its first instruction.
    std::function<void()> at_start;
};

struct dos_cpu_run {
    std::vector<dos_cpu_frame> frames;
    std::string dac;             // the 768 bytes given to INT 10h 1012h
    std::vector<int> modes;      // the video modes set, in order
    std::string output;          // what went to standard output
    int exit_status = -1;        // -1: the program did not end through INT 21h 4Ch
    std::string error;           // why the run stopped, if not by the exit
    std::vector<uint64_t> executed, taken;  // by offset in the segment, with `profile`
};

// A program of its own: load `com_path`, run it to its exit. The memory is reachable through
// dos_cpu_write while it runs (from before_frame), at offsets in the program's segment.
dos_cpu_run run_dos_program(const std::string &com_path, const dos_cpu_options &options);

// Writes `bytes` at `offset` in the program's segment of the run in progress.
void dos_cpu_write(uint32_t offset, const void *bytes, std::size_t length);

// The value of a symbol of the program's ELF file (made beside the .COM): its offset in the
// segment; 0 when it has none.
uint32_t elf_symbol(const std::string &elf_path, const std::string &name);
