// MD5 message digest (RFC 1321), computed by OpenSSL's libcrypto.
#pragma once

#include <cstddef>
#include <cstdint>

struct evp_md_ctx_st;

// Sets libcrypto up once for the process, without its clean-up at exit: SDK
// threads are not joined when the process ends and may still be hashing then,
// under locks that clean-up would free. Every user of libcrypto in the SDK
// calls it first (this file's functions do so themselves).
void XCryptoSetUp();

// An MD5 computation in progress (XMD5Init starts one, XMD5Final ends it).
struct XMD5Context {
    evp_md_ctx_st* md = nullptr;
};

void XMD5Init(XMD5Context* ctx);
void XMD5Update(XMD5Context* ctx, const void* data, size_t len);
// Writes the 16-byte digest and clears the context.
void XMD5Final(uint8_t digest[16], XMD5Context* ctx);

// One-shot digest of |len| bytes.
void XMD5Digest(uint8_t digest[16], const void* data, size_t len);

// Writes the MD5 digest of |text| as 32 lower-case hex digits and a NUL into
// |buf| (33 bytes); returns 0. The last argument is not read.
int MD5String(char* buf, const char* text, int unused = 0);
