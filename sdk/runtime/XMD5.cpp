/*
 * Computes MD5 through libcrypto, either in steps on a context that XMD5Init allocates and
 * XMD5Final frees, or in one call, and yields sixteen zero bytes when libcrypto fails.
 */
#include "sdk/runtime/XMD5.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <mutex>

void XCryptoSetUp() {
    static std::once_flag once;
    std::call_once(once, [] { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); });
}

namespace {
// At load, before any other part of the program (a test's own peers, too)
// starts libcrypto with its clean-up.
const struct SCryptoAtLoad {
    SCryptoAtLoad() { XCryptoSetUp(); }
} g_cryptoAtLoad;
}  // namespace

void XMD5Init(XMD5Context* ctx) {
    XCryptoSetUp();
    // A context already in use is started again, not allocated twice. If allocation fails, md
    // stays null, XMD5Update does nothing and XMD5Final writes zeros.
    if (!ctx->md) ctx->md = EVP_MD_CTX_new();
    if (ctx->md) EVP_DigestInit_ex(ctx->md, EVP_md5(), nullptr);
}

void XMD5Update(XMD5Context* ctx, const void* data, size_t len) {
    if (ctx->md && len > 0) EVP_DigestUpdate(ctx->md, data, len);
}

void XMD5Final(uint8_t digest[16], XMD5Context* ctx) {
    unsigned int n = 0;
    if (!ctx->md || EVP_DigestFinal_ex(ctx->md, digest, &n) != 1 || n != 16) memset(digest, 0, 16);
    EVP_MD_CTX_free(ctx->md);
    ctx->md = nullptr;
}

void XMD5Digest(uint8_t digest[16], const void* data, size_t len) {
    XCryptoSetUp();
    unsigned int n = 0;
    if (EVP_Digest(data, len, digest, &n, EVP_md5(), nullptr) != 1 || n != 16) memset(digest, 0, 16);
}

int MD5String(char* buf, const char* text, int /*unused*/) {
    uint8_t digest[16];
    if (!text) text = "";
    XMD5Digest(digest, text, strlen(text));
    // Each step writes two digits and a NUL that the next step overwrites; the last, at offset 30,
    // puts its NUL at buf[32], hence the 33 bytes.
    for (int i = 0; i < 16; ++i) snprintf(buf + 2 * i, 3, "%02x", digest[i]);
    return 0;
}
