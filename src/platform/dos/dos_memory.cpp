// The two library functions that g++ calls even in a freestanding build, for the DOS program.
// String instructions store through ES, which the program keeps equal to DS.

#include <cstddef>

extern "C" void *memset(void *to, int value, std::size_t count)
{
    void *at = to;
    asm volatile("rep stosb" : "+D"(at), "+c"(count) : "a"(value) : "memory");
    return to;
}

extern "C" void *memcpy(void *to, const void *from, std::size_t count)
{
    void *at = to;
    asm volatile("rep movsb" : "+D"(at), "+S"(from), "+c"(count) : : "memory");
    return to;
}
