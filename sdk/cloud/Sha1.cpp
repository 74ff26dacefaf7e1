/*
 * Runs SHA-1 piecewise through an EVP context and HMAC-SHA1 in a single call; a failure in either
 * leaves 20 zero bytes as the result.
 */
#include "sdk/cloud/Sha1.h"

#include <openssl/evp.h>

#include <cstring>

#include "sdk/runtime/XMD5.h"

// The comma operator runs XCryptoSetUp before the context is allocated; if the allocation fails,
// the null m_ctx makes Start return false.
CSha1::CSha1() : m_ctx((XCryptoSetUp(), EVP_MD_CTX_new())) {}

CSha1::~CSha1() {
    EVP_MD_CTX_free(m_ctx);
}

bool CSha1::Start() {
    m_running = m_ctx != nullptr && EVP_DigestInit_ex(m_ctx, EVP_sha1(), nullptr) == 1;
    return m_running;
}

bool CSha1::Add(const void* data, size_t length) {
    if (!m_running) return false;
    if (length == 0) return true;
    // A failed piece ends the run, so Finish cannot hand out a digest that lacks it.
    if (data == nullptr || EVP_DigestUpdate(m_ctx, data, length) != 1) {
        m_running = false;
        return false;
    }
    return true;
}

bool CSha1::Finish(unsigned char digest[kSha1DigestSize]) {
    unsigned int n = 0;
    bool ok = m_running && EVP_DigestFinal_ex(m_ctx, digest, &n) == 1 && n == kSha1DigestSize;
    m_running = false;
    if (!ok) memset(digest, 0, kSha1DigestSize);
    return ok;
}

unsigned char* HMAC_SHA1(const unsigned char* key, int keyLength, const unsigned char* data, int dataLength,
                         unsigned char* out) {
    static const unsigned char kNone[1] = {0};
    if (out == nullptr) return nullptr;
    XCryptoSetUp();
    // A negative length becomes 0 here, before the casts below would turn it into a huge size_t.
    if (key == nullptr || keyLength < 0) keyLength = 0;
    if (data == nullptr || dataLength < 0) dataLength = 0;
    size_t n = 0;
    // The library wants a key pointer even for an empty key.
    if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, keyLength > 0 ? key : kNone,
                  static_cast<size_t>(keyLength), dataLength > 0 ? data : kNone,
                  static_cast<size_t>(dataLength), out, kSha1DigestSize, &n) == nullptr ||
        n != kSha1DigestSize)
        memset(out, 0, kSha1DigestSize);
    return out;
}
