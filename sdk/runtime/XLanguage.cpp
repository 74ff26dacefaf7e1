#include "sdk/runtime/XLanguage.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "sdk/runtime/XRunUtils.h"
#include "sdk/runtime/XSmallUtils.h"

namespace {

constexpr long kMaxFileSize = 2097152;

std::mutex g_instanceLock;
CLanguage* g_instance = nullptr;

// Replaces each backslash-|c| escape whose backslash does not follow another
// backslash with |to|.
void ReplaceEscape(char* text, char c, char to) {
    for (char* p = text; *p; ++p) {
        if (p[0] == '\\' && p[1] == c && (p == text || p[-1] != '\\')) {
            *p = to;
            memmove(p + 1, p + 2, strlen(p + 2) + 1);
        }
    }
}

}  // namespace

char* UnescapeText(char* text) {
    if (!text) return text;
    ReplaceEscape(text, 'n', '\n');
    ReplaceEscape(text, 't', '\t');
    for (char* p = text; (p = strstr(p, "\\\\")) != nullptr;) memmove(p, p + 1, strlen(p + 1) + 1);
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
    printf("CLanguage::Clear");
    m_texts.clear();
    delete[] m_pText;
    m_pText = nullptr;
}

int CLanguage::SetLangFile(const char* path) {
    printf("CLanguage::SetLangFile[%s]", path ? path : "");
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
