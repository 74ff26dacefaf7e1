// Typed reads and in-place writes of cJSON nodes, path look-ups, and two file
// helpers that the same callers use.
//
// Every function accepts a missing (null) node. Reads take a default that is
// returned when the node or child is missing or of a kind the read does not
// convert. Key look-ups ignore the case of ASCII letters and take the first
// match. Writes keep the node's kind (a string stays a string, a number a
// number); the only change of kind is between true and false.
#pragma once

#include <cjson/cJSON.h>

#include <cstdint>

#include "sdk/runtime/XMSG.h"

// false 0, true 1, number its integer part, string its leading decimal
// number; null, array and object give the default.
int JsonToInt(const cJSON* node, int def);
// false/true as such, number not 0, string JsonTextToInt() not 0.
bool JsonToBool(const cJSON* node, bool def);
// false "0", true "1", number "%d" of its integer part, string its text,
// array/object their formatted print; null gives the default.
SZString JsonToStr(const cJSON* node, const char* def);
// cJSON's formatted print of the node; the default when nothing prints.
SZString JsonPrintStr(const cJSON* node, const char* def);
// null 0; "true"/"false" in any case 1/0; "0x.."/"0X.." hexadecimal (the
// 32-bit pattern); anything else its leading decimal number.
int JsonTextToInt(const char* text);

// string: "%d" of v; number: v; false/true: v != 0; other kinds unchanged.
int JsonSetNodeInt(cJSON* node, int v);
// string: a copy of the text; number: its leading decimal number;
// false/true: false for "" and "0", else true; other kinds and a null text
// change nothing.
int JsonSetNodeStr(cJSON* node, const char* text);

int JsonArraySize(const cJSON* node);
cJSON* JsonArrayItem(const cJSON* node, int i);

// Reads of the child named key of an object node.
int JsonGetInt(const cJSON* obj, const char* key, int def);
bool JsonGetBool(const cJSON* obj, const char* key, bool def);
SZString JsonGetStr(const cJSON* obj, const char* key, const char* def);
// Sets the child's value (keeping its kind), or appends a number child.
int JsonSetInt(cJSON* obj, const char* key, int v);
// Replaces the child by a string node at the same position (the key spelled
// as given), or appends one.
int JsonSetStr(cJSON* obj, const char* key, const char* text);

// Walks a "/"-separated path of keys. A part "key[n]" (at least five
// characters, digits between the brackets, "[" not first) takes item n of
// the child named key; other parts are plain keys.
cJSON* JsonGetPath(const cJSON* root, const char* path);
cJSON* JsonWalkPath(const cJSON* node, const char* const* parts, int count);
// Position of "[" in an indexed part, else -1.
int JsonPathIndexPos(const char* part);
// JsonGetInt() of the last part (taken as a plain key) under the node the
// other parts reach.
int JsonGetPathInt(const cJSON* root, const char* path, int def);

// Whether a member of this name holds a secret (passwords, tokens, auth
// codes, session ids, Wi-Fi keys, the cloud services' auth codes "dss",
// "pms", "alc", "css", "tps", "p2p"); the name is compared without case.
bool JsonIsSecretKey(const char* name);
// The text with the values of secret members (passwords, tokens, session
// ids) replaced by "***"; for log lines. Works on texts that do not parse.
SZString JsonMaskSecrets(const char* text);

// Size in bytes of the file, -1 when it cannot be opened.
int64_t GetFileSize(const char* path);
// Creates every folder of the path that is followed by "/" (within its first
// 259 characters). -1 for a null or empty path, else 0.
int MakeDirs(const char* path);
