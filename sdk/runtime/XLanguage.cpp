/*
 * Loads a file of texts into one buffer and cuts it up in place, so the table holds only pointers
 * into that buffer. SetLangFile clears the old table, reads the file and calls Parse; GetText then
 * scans the pairs in file order. The lock covers making and deleting the shared instance, not
 * loading or look-ups.
 */
#include "sdk/runtime/XLanguage.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "sdk/runtime/XFiles.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XStrings.h"

namespace {

constexpr long kMaxFileSize = 2097152;

std::mutex g_instanceLock;
CLanguage* g_instance = nullptr;

// Replaces each backslash-|c| escape whose backslash does not follow another
// backslash with |to|, in one pass: what precedes a character is what has
// been written so far.
void ReplaceEscape(char* text, char c, char to) {
    // Writing cannot overtake reading, since two characters become one. An "n" after two
    // backslashes is left alone: the second backslash finds the first in w[-1].
    char* w = text;
    for (const char* r = text; *r;) {
        if (r[0] == '\\' && r[1] == c && (w == text || w[-1] != '\\')) {
            *w++ = to;
            r += 2;
        } else {
            *w++ = *r++;
        }
    }
    *w = 0;
}

// Reduces every run of backslashes to one.
void CollapseBackslashes(char* text) {
    char* w = text;
    for (const char* r = text; *r; ++r)
        if (!(*r == '\\' && w > text && w[-1] == '\\')) *w++ = *r;
    *w = 0;
}

}  // namespace

char* UnescapeText(char* text) {
    if (!text) return text;
    ReplaceEscape(text, 'n', '\n');
    ReplaceEscape(text, 't', '\t');
    // This comes last because a doubled backslash shields the letter after it; collapsed first,
    // two backslashes and an "n" would turn into a line feed.
    CollapseBackslashes(text);
    return text;
}

CLanguage* CLanguage::Instance() {
    std::lock_guard<std::mutex> lock(g_instanceLock);
    if (!g_instance) g_instance = new CLanguage();
    return g_instance;
}

void CLanguage::Release() {
    std::lock_guard<std::mutex> lock(g_instanceLock);
    if (g_instance) {
        g_instance->Clear();
        delete g_instance;
        g_instance = nullptr;
    }
}

CLanguage::~CLanguage() {
    delete[] m_pText;
}

void CLanguage::Clear() {
    XTrace("CLanguage::Clear");
    m_texts.clear();
    delete[] m_pText;
    m_pText = nullptr;
}

int CLanguage::SetLangFile(const char* path) {
    XTrace("CLanguage::SetLangFile[%s]", path ? path : "");
    Clear();
    std::string text;
    if (!ReadWholeFile(path, text, kMaxFileSize) || text.empty()) return 0;
    m_pText = new char[text.size() + 4];
    memcpy(m_pText, text.data(), text.size());
    m_pText[text.size()] = 0;
    Parse();
    return 1;
}

void CLanguage::Parse() {
    char* line = m_pText;
    while (line && *line) {
        // Found before the line is cut, because the zero written below would hide the rest of the
        // text. That zero also keeps the search for '=' inside this line.
        char* next = const_cast<char*>(NextLine(line));
        if (next) {
            // The line end is "\n", "\r" or "\r\n"; its first character ends the line.
            char* end = next - 1;
            if (*end == '\n' && end > line && end[-1] == '\r') --end;
            *end = 0;
        }
        if (char* eq = strchr(line, '=')) {
            *eq = 0;
            m_texts.emplace_back(line, UnescapeText(eq + 1));
        }
        line = next;
    }
}

const char* CLanguage::GetText(const char* key, const char* def) const {
    if (key) {
        for (const auto& [k, v] : m_texts)
            if (strcmp(k, key) == 0) return v;
    }
    return def ? def : key;
}
