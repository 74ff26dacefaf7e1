/*
 * Parses "key=value" text into heap entries, answers look-ups and writes the entries back to a
 * file. SetLangFile empties the store, remembers the path and passes the file's text to LoadText,
 * which adds each pair through AddParsed. SetValue makes the entries, and both maps point to the
 * same ones, so Clear deletes them through one map and empties both.
 */
#include "sdk/runtime/XKeyValue.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sdk/runtime/XFiles.h"
#include "sdk/runtime/XLog.h"

namespace {

constexpr long kMaxFileSize = 2097152;

std::string WithoutSpaces(const char* begin, const char* end) {
    std::string s;
    for (const char* p = begin; p < end; ++p)
        if (*p != ' ') s += *p;
    return s;
}

}  // namespace

CKeyValue::CKeyValue(const char* path) {
    SetLangFile(path);
}

CKeyValue::~CKeyValue() {
    Clear();
}

int CKeyValue::SetLangFile(const char* path) {
    Clear();
    if (!path || !*path) return 0;
    // The path is kept before the read, so a store whose file does not exist yet can still be
    // saved there.
    m_strPath = path;
    XTrace("CKeyValue::SetLangFile[%s]", path);
    std::string text;
    if (!ReadWholeFile(path, text, kMaxFileSize) || text.empty()) return 0;
    LoadText(text.c_str());
    return 1;
}

int CKeyValue::LoadText(const char* text) {
    if (!text) return 0;
    const char* line = text;
    while (*line) {
        const char* end = line + strcspn(line, "\r\n");
        const char* eq = static_cast<const char*>(memchr(line, '=', end - line));
        if (eq) {
            std::string key = WithoutSpaces(line, eq);
            std::string value = WithoutSpaces(eq + 1, end);
            // Quotes are tested before the trailing mark: with the mark inside the quotes, "5;"
            // becomes 5, while a mark after the closing quote fails this test and the quotes stay.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            if (!value.empty() && (value.back() == ',' || value.back() == ';')) value.pop_back();
            AddParsed(key.c_str(), value.c_str());
        }
        if (*end == '\r' && end[1] == '\n') ++end;
        line = *end ? end + 1 : end;
    }
    return 1;
}

void CKeyValue::AddParsed(const char* key, const char* value) {
    if (Find(key)) return;
    SetValue(key, value);
    // Stores hold password hashes and remembered passwords: values stay out of the log.
    XLog(XLOG_TRACE, 0, "SDK_LOG", "K[%s]V[***]\n", key);
}

void CKeyValue::Clear() {
    XTrace("CKeyValue::Clear");
    for (auto& [k, entry] : m_mapValues) delete entry;
    m_mapValues.clear();
    m_byKey.clear();
}

SKEY_VALUE* CKeyValue::Find(const char* key) {
    auto it = m_byKey.find(key);
    return it == m_byKey.end() ? nullptr : it->second;
}

const char* CKeyValue::GetValue(const char* key, const char* def) {
    SKEY_VALUE* entry = key ? Find(key) : nullptr;
    if (entry) return entry->value.c_str();
    return def ? def : key;
}

int CKeyValue::GetInt(const char* key, int def) {
    char text[16];
    // The default goes in as text, so GetValue does not fall back to the key. A stored value that
    // does not start with a number reads as 0, not as |def|.
    snprintf(text, sizeof text, "%d", def);
    return atoi(GetValue(key, text));
}

int CKeyValue::SetValue(const char* key, const char* value) {
    if (!key) return -1;
    if (SKEY_VALUE* entry = Find(key)) {
        entry->value = value ? value : "";
        return 0;
    }
    SKEY_VALUE* entry = new SKEY_VALUE{key, value ? value : ""};
    // The map key points into the entry's own key text, which must therefore stay unchanged while
    // the entry is held; replacing a value does not touch it.
    m_mapValues[entry->key.c_str()] = entry;
    m_byKey[key] = entry;
    return 0;
}

int CKeyValue::SetInt(const char* key, int value) {
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    return SetValue(key, text);
}

int CKeyValue::Save() {
    if (m_strPath.Length() == 0) return -1;
    int fd = open(m_strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return -1;
    FILE* f = fdopen(fd, "w");
    if (!f) {
        close(fd);
        return -1;
    }
    bool ok = true;
    // Lines are written whole, however long: nothing of an entry is lost.
    for (auto& [k, entry] : m_mapValues)
        ok = ok && fprintf(f, "%s=%s\r\n", entry->key.c_str(), entry->value.c_str()) >= 0;
    // fclose writes out what is still buffered, so a full disk may show only here. It also runs
    // after a failed write, to release the file.
    ok = (fclose(f) == 0) && ok;
    return ok ? 0 : -1;
}
