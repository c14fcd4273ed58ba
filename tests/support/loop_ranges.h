#pragma once

// The ranges the frame loop's coefficients keep to, and coefficients drawn at random from them.

#include <random>

inline constexpr float taper_low = 0x1p-35f;        // 2^-35, all that is left of 0.001 going down
inline constexpr float taper_high = 0x1.0624dep-9f;  // 0.0020000001
inline constexpr float bend_low = -0x1.a36e3p-13f;   // -0.00020000000950
inline constexpr float bend_high = 0x1.205bcp-9f;    // 0.0021999999881

// A float in [low, high], spread evenly; mt19937's output is the same on every platform.
inline float between(std::mt19937 &generator, float low, float high)
{
    const double fraction = generator() / 4294967296.0;
    return static_cast<float>(low + fraction * (high - low));
}
