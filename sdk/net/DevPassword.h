// The device login password hash.
#pragma once

// Writes exactly 8 characters (no terminator) to |out|: the MD5 digest of the
// password's bytes folded pairwise modulo 62 onto "0-9A-Za-z". The whole text
// is hashed as it stands. Callers pass a zeroed buffer of at least 9 bytes.
void HashDevPassword(char* out, const char* password);
