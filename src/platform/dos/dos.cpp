// The host that is a real-mode DOS program (a .COM file): the display, the palette and the
// keyboard through the PC BIOS, standard output and the exit through DOS. The compiler's code
// assumes one flat 64 KB segment, so CS, DS, ES and SS all stay the program's own; only the
// frame buffer is reached through FS (see frame_buffer.h), and the renderer's tiled texture
// through GS.

#include "platform/platform.h"

int main(int argc, char **argv);

// DOS starts a .COM at offset 100h with every segment register on its PSP and the stack at the
// top of the segment. The linker script puts this first. The compiler's code needs a 386 (it is
// 32-bit code run in real mode), which is checked first, with 8086 instructions only: an 8086
// keeps FLAGS bits 12 to 15 set, a 286 in real mode keeps them clear. The program needs the
// whole 64 KB segment (its stack lies at the top) and the 64 KB after it (the renderer's tiled
// texture), and DOS leaves the uninitialised data as it found it.
asm(R"(
    .section .text.start, "ax"
    .globl start
start:
    cld
    pushfw                      # kept, to be put back after the test
    pushfw
    popw %ax
    andw $0x0fff, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    andw $0xf000, %ax
    cmpw $0xf000, %ax
    je 2f
    orw $0xf000, %ax
    pushw %ax
    popfw
    pushfw
    popw %ax
    testw $0xf000, %ax
    jz 2f
    popfw
    movw 2, %ax                 # the first segment beyond the memory DOS gave the program
    movw %cs, %bx
    subw %bx, %ax
    cmpw $0x2000, %ax
    jb 1f
    movl $0xfffc, %esp
    movl $bss_start, %edi
    movl $bss_end, %ecx
    subl %edi, %ecx
    xorl %eax, %eax
    rep stosb
    pushl $0                    # argv: the command line is not read
    pushl $0                    # argc
    calll main
    movb $0x4c, %ah
    int $0x21
1:  movw $too_little_memory, %dx
    movw $too_little_memory_end - too_little_memory, %cx
    jmp 3f
2:  movw $no_386, %dx
    movw $no_386_end - no_386, %cx
3:  movw $0x4000, %ax
    movw $2, %bx
    int $0x21
    movw $0x4c01, %ax
    int $0x21
too_little_memory:
    .ascii "MORVALE needs 128 KB of free memory.\r\n"
too_little_memory_end:
no_386:
    .ascii "MORVALE needs a 386 or later.\r\n"
no_386_end:
    .text
)");

// A BIOS or DOS service may change any general register, high halves included where the
// firmware is 32-bit aware; BP is saved by hand, since the compiler cannot hand it over.
#define SERVICE_CLOBBERS "ebx", "ecx", "edx", "esi", "edi", "cc", "memory"

void configure_host(int, char **)
{
}

int set_video_mode(int mode)
{
    int ax = mode & 0xff;
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp" : "+a"(ax) : : SERVICE_CLOBBERS);
    return 1;
}

void load_palette(const unsigned char *table)
{
    int ax = 0x1012;
    int first = 0;
    int count = 256;
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                 : "+a"(ax), "+b"(first), "+c"(count), "+d"(table)
                 :
                 : "esi", "edi", "cc", "memory");
}

// FS = 9FFFh and offset 10h are A000h:0000h: the frame buffer starts at a non-null offset.
unsigned char *video_memory()
{
    asm volatile("movw %w0, %%fs" : : "r"(0x9fff));
    return reinterpret_cast<unsigned char *>(0x10);
}

// Each pixel is on the screen as soon as it is written.
void show_frame()
{
}

int key_waiting()
{
    int ax = 0x0100;
    bool waiting;
    asm volatile("pushl %%ebp\n\tint $0x16\n\tpopl %%ebp"
                 : "+a"(ax), "=@ccnz"(waiting)
                 :
                 : SERVICE_CLOBBERS);
    return waiting;
}

void read_key()
{
    int ax = 0x0000;
    asm volatile("pushl %%ebp\n\tint $0x16\n\tpopl %%ebp" : "+a"(ax) : : SERVICE_CLOBBERS);
}

// DOS's write to a handle; true when all `length` bytes went out (a full disk writes fewer).
static bool write_handle(int handle, const char *bytes, int length)
{
    int ax = 0x4000;
    int bx = handle, cx = length;
    const char *dx = bytes;
    bool failed;
    // Copies in and out, as for every service: the registers may come back changed.
    asm volatile("pushl %%ebp\n\tint $0x21\n\tpopl %%ebp"
                 : "+a"(ax), "=@ccc"(failed), "+b"(bx), "+c"(cx), "+d"(dx)
                 :
                 : "esi", "edi", "memory");
    return !failed && (ax & 0xffff) == length;
}

static int length_of(const char *text)
{
    int length = 0;
    while (text[length])
        ++length;
    return length;
}

// Through handle 1, so that `MORVALE > FILE` puts the line in the file.
int write_line(const char *line)
{
    if (write_handle(1, line, length_of(line)) && write_handle(1, "\r\n", 2))
        return 1;
    static const char reason[] = "MORVALE: standard output could not be written.\r\n";
    write_handle(2, reason, sizeof reason - 1);
    return 0;
}

void end_program(int status)
{
    const int ax = 0x4c00 | (status & 0xff);
    asm volatile("int $0x21" : : "a"(ax));
    __builtin_unreachable();
}
