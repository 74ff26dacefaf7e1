// MD5 message digest (RFC 1321).
#pragma once

#include <cstddef>
#include <cstdint>

struct XMD5Context {
    uint32_t state[4];
    uint64_t count;  // bytes hashed so far
    uint8_t buffer[64];
};

void XMD5Init(XMD5Context* ctx);
void XMD5Update(XMD5Context* ctx, const void* data, size_t len);
// Writes the 16-byte digest and clears the context.
void XMD5Final(uint8_t digest[16], XMD5Context* ctx);

// One-shot digest of |len| bytes.
void XMD5Digest(uint8_t digest[16], const void* data, size_t len);
