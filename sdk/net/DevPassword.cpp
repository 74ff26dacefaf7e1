/*
 * Hashes a password with MD5 and folds each pair of digest bytes into one character; null counts
 * as empty.
 */
#include "sdk/net/DevPassword.h"

#include <cstdint>
#include <cstring>

#include "sdk/runtime/XMD5.h"

void HashDevPassword(char* out, const char* password) {
    uint8_t d[16];
    XMD5Digest(d, password ? password : "", password ? strlen(password) : 0);
    for (int i = 0; i < 8; ++i) {
        int v = (d[2 * i] + d[2 * i + 1]) % 62;
        out[i] = char(v <= 9 ? '0' + v : v <= 35 ? 'A' + (v - 10) : 'a' + (v - 36));
    }
}
