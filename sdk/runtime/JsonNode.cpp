/*
 * Converts cJSON nodes to numbers, truth values and text, writes values back into them, and finds
 * nodes by key or path. The keyed reads look the child up first and pass it, null or not, to the
 * matching converter, which supplies the default. Path look-ups split the text into parts and walk
 * down part by part. Nodes handed out still belong to the caller's tree, and no state is kept
 * between calls. Secret masking scans raw text without parsing it.
 */
#include "sdk/runtime/JsonNode.h"

#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/runtime/XStrings.h"

namespace {

// The kind sits in the low byte; flags such as cJSON_IsReference (256) lie above it and would make
// every case of a switch miss. A string node with that flag, 16 + 256 = 272, still gives 16.
int KindOf(const cJSON* node) {
    return node->type & 0xFF;
}

// Leading decimal number as atoi reads it (blanks, sign, digits), clamped to
// the int range instead of overflowing.
int LeadingInt(const char* s) {
    if (!s) return 0;
    while (isspace(static_cast<unsigned char>(*s))) ++s;
    bool neg = false;
    if (*s == '+' || *s == '-') neg = *s++ == '-';
    long long v = 0;
    for (; isdigit(static_cast<unsigned char>(*s)); ++s) {
        v = v * 10 + (*s - '0');
        // The cap is one above INT_MAX so that "-2147483648" comes out exact after the sign is
        // applied, while the same digits without a sign end as INT_MAX. Leaving the loop here also
        // keeps v far from overflowing.
        if (v > static_cast<long long>(INT_MAX) + 1) {
            v = static_cast<long long>(INT_MAX) + 1;
            break;
        }
    }
    if (neg) return static_cast<int>(-v);
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// Hexadecimal digits right at s, as the 32-bit pattern (0 when none).
int HexDigits(const char* s) {
    unsigned long long v = 0;
    for (; isxdigit(static_cast<unsigned char>(*s)); ++s) {
        int d = isdigit(static_cast<unsigned char>(*s)) ? *s - '0' : (tolower(*s) - 'a' + 10);
        // Up to 16 significant digits only the low 32 bits survive the return, so "100000001"
        // gives 1 and "FFFFFFFF" gives -1. From the 17th on, v sticks at all ones, which is -1
        // too.
        v = v > (ULLONG_MAX >> 4) ? ULLONG_MAX : (v << 4) | static_cast<unsigned>(d);
    }
    return static_cast<int>(static_cast<unsigned>(v));
}

// The copy has to come from cJSON's allocator, because cJSON_Delete later releases it through the
// matching free. Null when the allocation fails.
char* DupForCJSON(const char* text) {
    size_t n = strlen(text) + 1;
    char* copy = static_cast<char*>(cJSON_malloc(n));
    if (copy) memcpy(copy, text, n);
    return copy;
}

// Replaces the text of a string node by a copy of text (which may point
// into the node's own text).
void ReplaceNodeText(cJSON* node, const char* text) {
    // Copying comes before freeing because text may lie inside the old value; if it fails, the
    // node stays as it was.
    char* copy = DupForCJSON(text);
    if (!copy) return;
    // A reference node only borrows its text, so that text is not freed here. Once the node owns
    // the new copy the flag must go, or cJSON_Delete would skip it.
    if (!(node->type & cJSON_IsReference) && node->valuestring) cJSON_free(node->valuestring);
    node->valuestring = copy;
    node->type &= ~cJSON_IsReference;
}

// Both fields must change together: the reads here use valueint, while cJSON prints from
// valuedouble.
void SetNumber(cJSON* node, int v) {
    node->valueint = v;
    node->valuedouble = v;
}

void SetTruth(cJSON* node, bool on) {
    node->type = (node->type & ~0xFF) | (on ? cJSON_True : cJSON_False);
}

cJSON* Child(const cJSON* obj, const char* key) {
    if (!obj || !key || !cJSON_IsObject(obj)) return nullptr;
    return cJSON_GetObjectItem(obj, key);
}

// End of the JSON string token that starts with the quote at s[i] (the
// position after its closing quote, or the end of the text).
size_t StringEnd(const char* s, size_t i, size_t n) {
    // A backslash skips the character after it, so an escaped quote does not end the token: for
    // "a\"b" starting at 0 the result is 6.
    for (++i; i < n; ++i) {
        if (s[i] == '\\' && i + 1 < n)
            ++i;
        else if (s[i] == '"')
            return i + 1;
    }
    return n;
}

}  // namespace

int JsonTextToInt(const char* text) {
    if (!text) return 0;
    if (strcasecmp(text, "true") == 0) return 1;
    if (strcasecmp(text, "false") == 0) return 0;
    // The prefix counts only at the very start: "0x1F" gives 31, but "-0x1F" falls through to the
    // decimal read, which stops at the x and gives 0.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return HexDigits(text + 2);
    return LeadingInt(text);
}

int JsonToInt(const cJSON* node, int def) {
    if (!node) return def;
    switch (KindOf(node)) {
        case cJSON_False:
            return 0;
        case cJSON_True:
            return 1;
        case cJSON_Number:
            return node->valueint;
        case cJSON_String:
            // Text without leading digits gives 0, not def. Words and hexadecimal are not
            // understood here, so "true" and "0x10" read as 0, although JsonToBool takes both as
            // true.
            return LeadingInt(node->valuestring);
        default:
            return def;
    }
}

bool JsonToBool(const cJSON* node, bool def) {
    if (!node) return def;
    switch (KindOf(node)) {
        case cJSON_False:
            return false;
        case cJSON_True:
            return true;
        case cJSON_Number:
            // The integer part decides, so 0.5 reads as false.
            return node->valueint != 0;
        case cJSON_String:
            return JsonTextToInt(node->valuestring) != 0;
        default:
            return def;
    }
}

SZString JsonToStr(const cJSON* node, const char* def) {
    if (!node) return SZString(def);
    switch (KindOf(node)) {
        case cJSON_False:
            return SZString("0");
        case cJSON_True:
            return SZString("1");
        case cJSON_Number: {
            // The longest result, "-2147483648", needs 12 bytes with its NUL.
            char buf[16];
            snprintf(buf, sizeof buf, "%d", node->valueint);
            return SZString(buf);
        }
        case cJSON_String:
            return SZString(node->valuestring);
        case cJSON_Array:
        case cJSON_Object:
            return JsonPrintStr(node, def);
        default:
            return SZString(def);
    }
}

SZString JsonPrintStr(const cJSON* node, const char* def) {
    if (!node) return SZString(def);
    char* printed = cJSON_Print(node);
    if (!printed) return SZString(def);
    SZString out(printed);
    cJSON_free(printed);
    return out;
}

int JsonSetNodeInt(cJSON* node, int v) {
    if (!node) return 0;
    switch (KindOf(node)) {
        case cJSON_String: {
            char buf[16];
            snprintf(buf, sizeof buf, "%d", v);
            ReplaceNodeText(node, buf);
            break;
        }
        case cJSON_Number:
            SetNumber(node, v);
            break;
        case cJSON_False:
        case cJSON_True:
            SetTruth(node, v != 0);
            break;
        default:
            break;
    }
    // The result is 0 whether or not something was written, so callers cannot tell an unchanged
    // node from it.
    return 0;
}

int JsonSetNodeStr(cJSON* node, const char* text) {
    if (!node || !text) return 0;
    switch (KindOf(node)) {
        case cJSON_String:
            ReplaceNodeText(node, text);
            break;
        case cJSON_Number:
            SetNumber(node, LeadingInt(text));
            break;
        case cJSON_False:
        case cJSON_True:
            // Only the exact texts "" and "0" switch the node off; "00" or "false" switch it on,
            // unlike in JsonTextToInt.
            SetTruth(node, !(text[0] == '\0' || strcmp(text, "0") == 0));
            break;
        default:
            break;
    }
    return 0;
}

int JsonArraySize(const cJSON* node) {
    return node && cJSON_IsArray(node) ? cJSON_GetArraySize(node) : 0;
}

cJSON* JsonArrayItem(const cJSON* node, int i) {
    if (!node || !cJSON_IsArray(node) || i < 0) return nullptr;
    // An index past the end gives null. cJSON keeps items in a linked list, so each call walks
    // from the first one.
    return cJSON_GetArrayItem(node, i);
}

int JsonGetInt(const cJSON* obj, const char* key, int def) {
    if (!obj) return def;
    return JsonToInt(Child(obj, key), def);
}

bool JsonGetBool(const cJSON* obj, const char* key, bool def) {
    if (!obj) return def;
    return JsonToBool(Child(obj, key), def);
}

SZString JsonGetStr(const cJSON* obj, const char* key, const char* def) {
    if (!obj) return SZString(def);
    return JsonToStr(Child(obj, key), def);
}

int JsonSetInt(cJSON* obj, const char* key, int v) {
    if (!obj || !key || !cJSON_IsObject(obj)) return 0;
    // An existing child keeps its kind: writing 5 over "3" leaves the string "5", and an array or
    // object child stays untouched.
    if (cJSON* child = cJSON_GetObjectItem(obj, key))
        JsonSetNodeInt(child, v);
    else
        cJSON_AddNumberToObject(obj, key, v);
    return 0;
}

int JsonSetStr(cJSON* obj, const char* key, const char* text) {
    if (!obj || !key || !cJSON_IsObject(obj)) return 0;
    // A null text is stored as "", whereas JsonSetNodeStr ignores it. The node is built before the
    // tree is touched, so a failed allocation leaves the old child. The tree owns the node only
    // once it is attached; until then it must be deleted here.
    cJSON* node = cJSON_CreateString(text ? text : "");
    if (!node) return 0;
    if (cJSON_GetObjectItem(obj, key)) {
        // Takes the caller's spelling of the key and frees the old child.
        if (!cJSON_ReplaceItemInObject(obj, key, node)) cJSON_Delete(node);
    } else if (!cJSON_AddItemToObject(obj, key, node)) {
        cJSON_Delete(node);
    }
    return 0;
}

int JsonPathIndexPos(const char* part) {
    if (!part) return -1;
    size_t n = strlen(part);
    // Five characters is the minimum, so "a[0]" counts as a plain key, while "ab[0]" gives 2 and
    // "a[10]" gives 1.
    if (n < 5 || part[n - 1] != ']') return -1;
    size_t i = n - 1;
    while (i > 0 && isdigit(static_cast<unsigned char>(part[i - 1]))) --i;
    // Rejects empty brackets, a bracket in first place, as in "[123]", and digits with no "["
    // before them.
    if (i == n - 1 || i < 2 || part[i - 1] != '[') return -1;
    return static_cast<int>(i - 1);
}

cJSON* JsonWalkPath(const cJSON* node, const char* const* parts, int count) {
    // The cast only lets callers write to the node they get back; the walk changes nothing. With a
    // count of 0 the start node itself is returned.
    cJSON* cur = const_cast<cJSON*>(node);
    for (int p = 0; p < count && cur; ++p) {
        const char* part = parts[p];
        int pos = JsonPathIndexPos(part);
        if (pos < 0) {
            cur = Child(cur, part);
            continue;
        }
        std::string key(part, static_cast<size_t>(pos));
        cJSON* holder = Child(cur, key.c_str());
        if (!holder) return nullptr;
        long long index = 0;
        // Reading stops once the index exceeds INT_MAX, so long digit runs cannot overflow it;
        // "ab[2147483648]" then yields null.
        for (const char* d = part + pos + 1; isdigit(static_cast<unsigned char>(*d)) && index <= INT_MAX; ++d)
            index = index * 10 + (*d - '0');
        cur = index > INT_MAX ? nullptr : cJSON_GetArrayItem(holder, static_cast<int>(index));
    }
    return cur;
}

namespace {

// The parts of a path split at "/" (StrArray: at most 128 parts, an empty
// part after the last "/" dropped).
std::vector<const char*> PathParts(const StrArray& split) {
    // Only pointers are collected, not text, so callers keep split in scope while they use the
    // parts.
    std::vector<const char*> parts;
    for (int i = 0; i < split.GetCount(); ++i) parts.push_back(split.GetAt(i));
    return parts;
}

}  // namespace

cJSON* JsonGetPath(const cJSON* root, const char* path) {
    StrArray split(path, "/");
    std::vector<const char*> parts = PathParts(split);
    return JsonWalkPath(root, parts.data(), static_cast<int>(parts.size()));
}

int JsonGetPathInt(const cJSON* root, const char* path, int def) {
    StrArray split(path, "/");
    // Without this check parts.back() would run on an empty vector.
    if (split.GetCount() < 1) return def;
    std::vector<const char*> parts = PathParts(split);
    // The last part is left out of the walk. For a single-part path the count is 0, so the key is
    // looked up in root itself.
    cJSON* node = JsonWalkPath(root, parts.data(), static_cast<int>(parts.size()) - 1);
    return JsonGetInt(node, parts.back(), def);
}

bool JsonIsSecretKey(const char* name) {
    if (!name) return false;
    std::string key = name;
    for (char& c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    static const char* const kWords[] = {"password", "passwd",    "pwd",   "token",
                                         "authcode", "sessionid", "secret"};
    // These words match anywhere in the name, so "loginPwd" is caught. The short names below must
    // match whole, or "key" would also catch "keyboard".
    for (const char* w : kWords)
        if (key.find(w) != std::string::npos) return true;
    // Wi-Fi keys; a device's cloud-service auth codes; credentials of the
    // account service's forms.
    static const char* const kNames[] = {"keys", "key", "dss", "pms",  "alc",
                                         "css",  "tps", "p2p", "auth", "upass"};
    for (const char* n : kNames)
        if (key == n) return true;
    return false;
}

SZString JsonMaskSecrets(const char* text) {
    if (!text) return SZString("");
    const size_t n = strlen(text);
    std::string out;
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        if (text[i] != '"') {
            out += text[i++];
            continue;
        }
        size_t end = StringEnd(text, i, n);
        out.append(text + i, end - i);
        size_t j = end;
        while (j < n && isspace(static_cast<unsigned char>(text[j]))) ++j;
        // A string is a key only when a colon follows, so a value that happens to read "token" is
        // copied unchanged. The length test keeps end - i - 2 from wrapping.
        if (j >= n || text[j] != ':' || end - i < 2 ||
            !JsonIsSecretKey(std::string(text + i + 1, end - i - 2).c_str())) {
            i = end;
            continue;
        }
        // A secret key: keep the key and the colon, mask a scalar value.
        ++j;
        while (j < n && isspace(static_cast<unsigned char>(text[j]))) ++j;
        out.append(text + end, j - end);
        // {"pwd":"ab","n":1} becomes {"pwd":"***","n":1}. A value whose closing quote is missing
        // runs to the end of the text and is dropped whole.
        if (j < n && text[j] == '"') {
            out += "\"***\"";
            i = StringEnd(text, j, n);
        } else if (j < n && text[j] != '{' && text[j] != '[') {
            // A bare value ends at a comma, closing bracket or blank, and its mask is quoted:
            // {"token":123} becomes {"token":"***"}.
            size_t k = j;
            while (k < n && !strchr(",}] \t\r\n", text[k])) ++k;
            out += "\"***\"";
            i = k;
        } else {
            i = j;
        }
    }
    return SZString(out.c_str());
}

int64_t GetFileSize(const char* path) {
    if (!path) return -1;
    FILE* f = fopen(path, "rb");
    if (!f) return -1;
    // A failed seek or tell also gives -1.
    int64_t size = fseeko(f, 0, SEEK_END) == 0 ? static_cast<int64_t>(ftello(f)) : -1;
    fclose(f);
    return size;
}

int MakeDirs(const char* path) {
    if (!path || !*path) return -1;
    char buf[260] = {};
    strncpy(buf, path, sizeof buf - 1);
    // The text is cut at each slash in turn: "a/b/c.txt" creates "a", then "a/b", but not "c.txt".
    // A leading slash leaves an empty text and is skipped. Results of mkdir are ignored, so
    // existing folders do no harm and a failed creation still returns 0.
    for (char* p = buf; *p; ++p) {
        if (*p != '/') continue;
        *p = '\0';
        if (buf[0]) mkdir(buf, 0777);
        *p = '/';
    }
    return 0;
}
