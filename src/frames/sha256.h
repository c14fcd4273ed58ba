#pragma once

// The SHA-256 digest of `size` bytes into `digest`, from the system's own cryptography: libcrypto
// on Linux, bcrypt on Windows. Returns 1, or 0 when the system has no SHA-256 to give.
int sha256(const unsigned char *data, unsigned long size, unsigned char digest[32]);

// What sha256 could not have, for the message that follows a 0.
extern const char *sha256_unavailable;
