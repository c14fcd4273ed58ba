/*
 * Encodes bytes as base64 and wraps them in kitty graphics escape sequences, both appended to the
 * caller's string, with the chunk writer calling the encoder once per chunk.
 */
#include "platform/terminal/kitty_payload.h"

static const char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void append_base64(std::string &out, const unsigned char *bytes, size_t length)
{
    for (size_t i = 0; i < length; i += 3) {
        const size_t left = length - i;
        // Missing bytes count as zero bits: the single byte 0x4D gives group 0x4D0000, digits 19
        // and 16, so "TQ==".
        const unsigned group = static_cast<unsigned>(bytes[i]) << 16 | (left > 1 ? static_cast<unsigned>(bytes[i + 1]) << 8 : 0) |
                               (left > 2 ? bytes[i + 2] : 0);
        out += base64_digits[group >> 18 & 63];
        out += base64_digits[group >> 12 & 63];
        out += left > 1 ? base64_digits[group >> 6 & 63] : '=';
        out += left > 2 ? base64_digits[group & 63] : '=';
    }
}

void append_kitty_chunks(std::string &out, const char *first_keys, const unsigned char *bytes, size_t length)
{
    const size_t chunk = 3072;
    for (size_t first = 0; first < length; first += chunk) {
        // Exactly 3072 bytes make one chunk with m=0; 5000 make 3072 with m=1, then 1928 with m=0.
        // An empty payload appends nothing.
        const bool more = first + chunk < length;
        out += "\x1b_G";
        if (first == 0) {
            out += first_keys;
            out += ',';
        }
        out += more ? "m=1;" : "m=0;";
        append_base64(out, bytes + first, more ? chunk : length - first);
        out += "\x1b\\";
    }
}
