#pragma once

// What kitty graphics commands carry: base64, and a payload cut into the chunks the protocol
// takes (at most 4096 base64 bytes each).

#include <cstddef>
#include <string>

// Padded with '=' where length is not a multiple of 3.
void append_base64(std::string &out, const unsigned char *bytes, size_t length);

// One command's payload in chunks: `first_keys` (such as "a=T,f=100,i=1") on the first, each
// with m=1 but the last; 3072 bytes a chunk, so that only the last one is padded.
void append_kitty_chunks(std::string &out, const char *first_keys, const unsigned char *bytes, size_t length);
