// CStructDB: a list of fixed-size binary records kept in memory and stored as
// one file: a 16-byte signature, a 40-byte information block, then the
// records one after another.
//
// The class knows nothing about what a record holds. The caller passes a
// template information block with the record size it expects to Load (always
// the first call), and the record sizes of older layouts it can convert;
// afterwards the block holds the file's values, so a caller can see that a
// file was written with another record size and convert it.
//
// A file whose record size is none of those sizes (a damaged or foreign
// header) is never believed: it is set aside under the name "<path>.unreadable"
// and the list starts empty with the template, so what a header claims is
// never allocated nor written back.
//
// The file is written owner-only (0600): the one store kept in it, the
// on-phone device list, holds device passwords.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <list>
#include <string>
#include <vector>

#include "sdk/runtime/XErrors.h"
#include "sdk/runtime/XMSG.h"

// The 40-byte information block, stored as is (platform byte order).
struct SStructDBInfo {
    int32_t nReserved0;
    int32_t nRecordSize;
    int32_t nRecordCount;  // written by Save; not trusted by Load
    int32_t reserved[7];
};
static_assert(sizeof(SStructDBInfo) == 40);

// Result of Save when the file cannot be opened for writing.
constexpr int EE_STRUCTDB_WRITE = EE_WRITE_FILE;

class CStructDB {
public:
    // Keeps a copy of a non-empty path; nothing is read yet.
    explicit CStructDB(const char* path);
    CStructDB(const CStructDB&) = delete;
    CStructDB& operator=(const CStructDB&) = delete;
    virtual ~CStructDB();

    // Reloads the list from the file; a non-empty path replaces the stored
    // one first. A missing, short or foreign file keeps |info| unchanged and
    // makes it the block in force; otherwise |info| receives the file's
    // block. The file's record size must be the template's or one of
    // |olderSizes|; when the template names no size (0 or less) and no older
    // size is given, any size that fits in the file is taken. A file with
    // any other record size is set aside (see above) and read as missing.
    // Returns the number of records read (a short last record is dropped).
    int Load(SStructDBInfo* info, const char* path = nullptr, std::initializer_list<int> olderSizes = {});
    // Writes the whole file; an empty list removes it. 0 or EE_STRUCTDB_WRITE.
    int Save();
    // Releases every record and saves (so the file goes away).
    int Clear();
    // Appends a copy of |len| bytes (the caller gives exactly the record
    // size) and returns it; the list keeps one reference.
    XData* AddRecord(const void* data, int len);
    // Removes every entry that is |rec| and releases one reference each; 0.
    int RemoveRecord(XData* rec);
    // The records in file order; callers may change record bytes in place.
    std::list<XData*>& GetRecordList() { return m_lstRecords; }

    const SStructDBInfo& GetInfo() const { return m_info; }
    const char* GetPath() const { return m_strPath.c_str(); }
    // The name a refused file is moved to.
    static std::string AsideName(const char* path);

private:
    void ReleaseAll();

    SStructDBInfo m_info{};
    SZString m_strPath;
    std::list<XData*> m_lstRecords;
};
