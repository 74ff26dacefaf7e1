// SHA-1 in three steps and HMAC-SHA1 over libcrypto: the RFC 2202 cases,
// empty inputs, and data fed in pieces at odd addresses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sdk/cloud/Sha1.h"

namespace {

std::string Hex(const unsigned char* p, int n) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += kHex[p[i] >> 4];
        out += kHex[p[i] & 15];
    }
    return out;
}

std::string HmacHex(const std::string& key, const std::string& data) {
    unsigned char out[kSha1DigestSize];
    EXPECT_EQ(
        HMAC_SHA1(reinterpret_cast<const unsigned char*>(key.data()), static_cast<int>(key.size()),
                  reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()), out),
        out);
    return Hex(out, kSha1DigestSize);
}

struct SCase {
    std::string key, data, mac;
};

// RFC 2202, section 3 (HMAC-SHA1), test cases 1 to 7.
TEST(HmacSha1, Rfc2202Cases) {
    const std::vector<SCase> cases = {
        {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {std::string(
             "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17"
             "\x18\x19",
             25),
         std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {std::string(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        // An 80-byte key is longer than the block: it is hashed first.
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const SCase& c : cases) EXPECT_EQ(HmacHex(c.key, c.data), c.mac) << c.data;
}

std::string Sha1Of(const std::string& text) {
    unsigned char d[kSha1DigestSize];
    CSha1 sha;
    EXPECT_TRUE(sha.Start());
    EXPECT_TRUE(sha.Add(text.data(), text.size()));
    EXPECT_TRUE(sha.Finish(d));
    return std::string(reinterpret_cast<char*>(d), kSha1DigestSize);
}

// A key of one block (64 bytes) is used as it is; one byte more and it is
// replaced by its digest.
TEST(HmacSha1, KeysAroundTheBlockSize) {
    const std::string k64(64, 'k'), k65(65, 'k');
    EXPECT_NE(HmacHex(k64, "block"), HmacHex(Sha1Of(k64), "block"));
    EXPECT_EQ(HmacHex(k65, "block"), HmacHex(Sha1Of(k65), "block"));
}

TEST(HmacSha1, EmptyKeyAndData) {
    EXPECT_EQ(HmacHex("", ""), "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d");
    unsigned char out[kSha1DigestSize];
    HMAC_SHA1(nullptr, 0, nullptr, 0, out);
    EXPECT_EQ(Hex(out, kSha1DigestSize), "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d");
}

TEST(Sha1, KnownDigests) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) {
        CSha1 sha;
        unsigned char d[kSha1DigestSize];
        ASSERT_TRUE(sha.Start());
        ASSERT_TRUE(sha.Add(c.first.data(), c.first.size()));
        ASSERT_TRUE(sha.Finish(d));
        EXPECT_EQ(Hex(d, kSha1DigestSize), c.second) << c.first.size();
    }
}

// Pieces of lengths that are not multiples of 64, starting at odd
// addresses, give the digest of one call; a context serves again after
// Start, and outside a run it refuses.
TEST(Sha1, PiecesAtOddAddresses) {
    std::vector<unsigned char> buf(5001);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<unsigned char>(i * 7 + 3);
    const unsigned char* data = buf.data() + 1;  // odd address
    const size_t n = buf.size() - 1;

    unsigned char whole[kSha1DigestSize];
    CSha1 sha;
    ASSERT_TRUE(sha.Start());
    ASSERT_TRUE(sha.Add(data, n));
    ASSERT_TRUE(sha.Finish(whole));

    for (size_t step : {1u, 3u, 63u, 65u, 127u, 1001u}) {
        unsigned char pieces[kSha1DigestSize];
        ASSERT_TRUE(sha.Start());
        for (size_t off = 0; off < n; off += step) ASSERT_TRUE(sha.Add(data + off, std::min(step, n - off)));
        ASSERT_TRUE(sha.Add(data, 0));
        ASSERT_TRUE(sha.Finish(pieces));
        EXPECT_EQ(Hex(pieces, kSha1DigestSize), Hex(whole, kSha1DigestSize)) << step;
    }
    unsigned char again[kSha1DigestSize];
    EXPECT_FALSE(sha.Add(data, 1));
    EXPECT_FALSE(sha.Finish(again));
    EXPECT_EQ(Hex(again, kSha1DigestSize), std::string(40, '0'));
}

}  // namespace
