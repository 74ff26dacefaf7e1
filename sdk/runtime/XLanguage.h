// The SDK's table of translated texts.
//
// A language text file holds "key=value" lines: the key is everything before
// the first '=', the value everything after it, neither trimmed; lines end at
// LF, CR or CR LF; lines without '=' are ignored. In a value "\n" and "\t"
// stand for a line feed and a tab, and a run of backslashes stands for one.
#pragma once

#include <utility>
#include <vector>

class CLanguage {
public:
    // The process-wide table, created empty on first use.
    static CLanguage* Instance();
    // Clears and deletes the process-wide table.
    static void Release();

    // Loads the file (1 to 2,097,152 bytes) in place of the current table.
    // 1 when it was loaded, 0 otherwise (the table is then empty).
    int SetLangFile(const char* path);
    void Clear();

    // The value of the first entry with this key; otherwise |def|, or the key
    // itself when |def| is null. Texts stay valid until the next load or Clear.
    const char* GetText(const char* key, const char* def) const;

private:
    CLanguage() = default;
    ~CLanguage();
    CLanguage(const CLanguage&) = delete;
    CLanguage& operator=(const CLanguage&) = delete;

    void Parse();

    char* m_pText = nullptr;
    std::vector<std::pair<const char*, const char*>> m_texts;
};

// Replaces the escapes of a language text value in place; returns |text|.
char* UnescapeText(char* text);
