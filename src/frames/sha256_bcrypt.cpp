/*
 * Hashes the buffer through a bcrypt hash object made for each call, fed once and then finished
 * into the caller's 32 bytes.
 */
#include "frames/sha256.h"

#include <windows.h>

#include <bcrypt.h>

const char *sha256_unavailable = "SHA-256 is not available from bcrypt";

int sha256(const unsigned char *data, unsigned long size, unsigned char digest[32])
{
    // The algorithm's handle is opened once and kept: the frame tool digests many frames.
    static BCRYPT_ALG_HANDLE algorithm;
    if (!algorithm && !BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        return 0;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (!BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0)))
        return 0;
    const bool done = BCRYPT_SUCCESS(BCryptHashData(hash, const_cast<PUCHAR>(data), size, 0)) &&
                      BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, 32, 0));
    // Reached after success and failure alike, so the hash object is freed either way; the
    // algorithm's handle stays open.
    BCryptDestroyHash(hash);
    return done;
}
