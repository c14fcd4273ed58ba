/*
 * Digests the buffer in one EVP call and takes only a 32-byte result as success.
 */
#include "frames/sha256.h"

#include <openssl/evp.h>

const char *sha256_unavailable = "SHA-256 is not available from libcrypto";

int sha256(const unsigned char *data, unsigned long size, unsigned char digest[32])
{
    unsigned int length = 0;
    return EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr) && length == 32;
}
