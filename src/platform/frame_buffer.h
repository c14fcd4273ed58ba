#pragma once

// How the renderer stores pixels into `screen`. Everywhere but DOS the frame buffer is ordinary
// memory. A DOS program's own 64 KB segment cannot also hold the frame buffer at A000h:0000h,
// so there the stores go through FS, which the DOS host points at the frame buffer: `screen`
// is then an offset in that segment, and DS and ES stay the program's own.

#include <stdint.h>

#ifdef MORVALE_DOS
// No memory clobbers: the stores reach nothing that the compiler's code reads.
inline void put_pixel(unsigned char *at, unsigned char index)
{
    asm volatile("movb %1, %%fs:(%0)" : : "r"(at), "q"(index));
}

// Four pixels at once, the first in the low byte (the order of the bytes in memory).
inline void put_four_pixels(unsigned char *at, uint32_t indices)
{
    asm volatile("movl %1, %%fs:(%0)" : : "r"(at), "r"(indices));
}

// 4 * quads pixels from the program's own memory, in order, four at a store: ES takes FS's
// segment for the string copy and gets its own back.
inline void put_pixels(unsigned char *at, const unsigned char *from, uint32_t quads)
{
    asm volatile("pushw %%es\n\tpushw %%fs\n\tpopw %%es\n\trep movsl\n\tpopw %%es"
                 : "+D"(at), "+S"(from), "+c"(quads)
                 :
                 : "memory");
}
#else
inline void put_pixel(unsigned char *at, unsigned char index)
{
    *at = index;
}

inline void put_four_pixels(unsigned char *at, uint32_t indices)
{
    __builtin_memcpy(at, &indices, 4);
}

inline void put_pixels(unsigned char *at, const unsigned char *from, uint32_t quads)
{
    __builtin_memcpy(at, from, 4 * quads);
}
#endif
