#pragma once

// How the renderer stores a pixel into `screen`. Everywhere but DOS the frame buffer is ordinary
// memory. A DOS program's own 64 KB segment cannot also hold the frame buffer at A000h:0000h,
// so there the store goes through FS, which the DOS host points at the frame buffer: `screen`
// is then an offset in that segment, and DS and ES stay the program's own.

#ifdef MORVALE_DOS
// No memory clobber: the store reaches nothing that the compiler's code reads.
inline void put_pixel(unsigned char *at, unsigned char index)
{
    asm volatile("movb %1, %%fs:(%0)" : : "r"(at), "q"(index));
}
#else
inline void put_pixel(unsigned char *at, unsigned char index)
{
    *at = index;
}
#endif
