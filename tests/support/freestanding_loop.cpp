// The plain loop as a freestanding 32-bit or 16-bit target without a coprocessor builds it:
// compiled by freestanding_test, never linked.

#include "warp/reference.h"

template <typename W>
struct is_software {
    static constexpr bool value = false;
};
template <>
struct is_software<extended> {
    static constexpr bool value = true;
};
static_assert(is_software<wide>::value, "a target without the x87 gets the software type");

void draw_plain_loop(unsigned char *out, float taper, float bend)
{
    reference_loop<wide>(out, taper, bend);
}
