#pragma once

// A VGA DAC shows a 6-bit component v at (v << 2) | (v >> 4) of 255.
inline unsigned char dac_to_8bit(unsigned char v)
{
    return static_cast<unsigned char>((v << 2) | (v >> 4));
}
