// CKeyValue: text keys and values in memory and, with a path, in a file of
// "key=value" lines.
//
// Reading is forgiving: lines end at LF, CR or CR LF; lines without '=' are
// skipped; every space is removed from key and value; a value loses one pair
// of surrounding double quotes, then one trailing ',' or ';'; the first of
// duplicate keys wins. Saving writes one "key=value\r\n" line per entry.
// Not locked: owners guard a store with a lock of their own.
#pragma once

#include <map>
#include <string>
#include <unordered_map>

#include "sdk/runtime/XMSG.h"

struct SKEY_VALUE {
    SZString key;
    SZString value;
};

class CKeyValue {
public:
    explicit CKeyValue(const char* path = nullptr);
    CKeyValue(const CKeyValue&) = delete;
    CKeyValue& operator=(const CKeyValue&) = delete;
    virtual ~CKeyValue();

    // Clears the store; with a non-empty path, takes it as the store's file
    // and reads it (1 to 2 MiB). 1 when the file was read, else 0 (a null or
    // empty path keeps the previous one).
    int SetLangFile(const char* path);
    // Adds the entries of a text to those held; 0 for null, else 1.
    int LoadText(const char* text);
    void Clear();

    // The value; when the key is absent, |def|, or the key itself when |def|
    // is null. The text stays owned by the store.
    const char* GetValue(const char* key, const char* def);
    int GetInt(const char* key, int def);
    // Replaces or adds (a null value is stored as ""); nothing is written to
    // the file. 0, or -1 for a null key.
    int SetValue(const char* key, const char* value);
    int SetInt(const char* key, int value);
    // Rewrites the file (owner-only permissions for a new file); 0, or -1
    // without a path or when the file cannot be written.
    int Save();

    const char* GetPath() const { return m_strPath.c_str(); }

protected:
    SKEY_VALUE* Find(const char* key);
    void AddParsed(const char* key, const char* value);

    // Keyed by the address of the entry's own key text (the order Save
    // writes in); look-ups by text go through an index.
    std::map<const char*, SKEY_VALUE*> m_mapValues;
    SZString m_strPath;

private:
    // The same entries by text, so that a file of many keys reads in
    // linear time.
    std::unordered_map<std::string, SKEY_VALUE*> m_byKey;
};
