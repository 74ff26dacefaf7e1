// SHA-1 and HMAC-SHA1 of the cloud-storage signatures, over OpenSSL's
// libcrypto (EVP).
#pragma once

#include <cstddef>

struct evp_md_ctx_st;

// Size of a SHA-1 digest and of an HMAC-SHA1 in bytes.
constexpr int kSha1DigestSize = 20;

// SHA-1 in three steps on a context the caller owns: Start, Add any number
// of pieces (any length, any alignment), Finish. Finish ends the run; Start
// begins a new one.
class CSha1 {
public:
    CSha1();
    ~CSha1();
    CSha1(const CSha1&) = delete;
    CSha1& operator=(const CSha1&) = delete;

    // Sets the initial state; false when the library refuses SHA-1.
    bool Start();
    // Hashes |length| bytes; false outside a run or when the library fails.
    bool Add(const void* data, size_t length);
    // Writes the 20-byte digest; false (and 20 zero bytes) outside a run or
    // when the library fails.
    bool Finish(unsigned char digest[kSha1DigestSize]);

private:
    evp_md_ctx_st* m_ctx;
    bool m_running = false;
};

// The HMAC-SHA1 of RFC 2104 (block of 64 bytes; a longer key is hashed
// first) of |data| under |key|, written into |out| (20 bytes). Null pointers
// count as empty texts. Returns |out|; on a library failure |out| holds 20
// zero bytes.
unsigned char* HMAC_SHA1(const unsigned char* key, int keyLength, const unsigned char* data, int dataLength,
                         unsigned char* out);
