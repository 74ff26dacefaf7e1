#include "sdk/runtime/StructDB.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "sdk/runtime/XLog.h"

namespace {

constexpr char kSignature[16] = "StructDB_FILE\r\n";  // 15 characters and a NUL
constexpr int kHeadSize = 16 + static_cast<int>(sizeof(SStructDBInfo));

bool WriteAll(int fd, const void* data, size_t len) {
    const char* p = static_cast<const char*>(data);
    while (len > 0) {
        ssize_t n = write(fd, p, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

CStructDB::CStructDB(const char* path) {
    if (path && *path) {
        m_strPath = path;
        XLog(XLOG_TRACE, 0, "SDK_LOG", "CStructDB file name = %s\n", path);
    }
}

CStructDB::~CStructDB() {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CStructDB Delete %s\n", m_strPath.c_str());
    ReleaseAll();
}

void CStructDB::ReleaseAll() {
    for (XData* rec : m_lstRecords) rec->Release();
    m_lstRecords.clear();
}

std::string CStructDB::AsideName(const char* path) {
    return std::string(path ? path : "") + ".unreadable";
}

int CStructDB::Load(SStructDBInfo* info, const char* path, std::initializer_list<int> olderSizes) {
    ReleaseAll();
    if (path && *path) m_strPath = path;
    const SStructDBInfo templ = info ? *info : m_info;

    FILE* fp = m_strPath.Length() > 0 ? fopen(m_strPath.c_str(), "rb") : nullptr;
    char sig[16] = {};
    bool ok = false;
    long long fileSize = 0;
    if (fp) {
        // A file of 55 bytes or fewer cannot hold the signature and the block.
        struct stat st {};
        ok = fstat(fileno(fp), &st) == 0 && st.st_size >= kHeadSize &&
             fread(sig, 1, sizeof(sig), fp) == sizeof(sig);
        fileSize = st.st_size;
        // The signature is compared as a NUL-terminated text.
        if (ok) ok = strncmp(sig, kSignature, sizeof(sig)) == 0;
    }
    SStructDBInfo block{};
    if (ok) ok = fread(&block, 1, sizeof(block), fp) == sizeof(block);
    if (!ok) {
        if (fp) fclose(fp);
        m_info = templ;
        return 0;
    }

    // The record size comes from the file: it is taken only when it is one
    // the caller knows (or, for a caller that names none, when it fits in
    // the file), never allocated or written back as it stands.
    const int size = block.nRecordSize;
    const long long bodyBytes = fileSize - kHeadSize;
    bool known = false;
    if (size > 0) {
        if (templ.nRecordSize <= 0 && olderSizes.size() == 0) {
            known = size <= bodyBytes;
        } else {
            known = size == templ.nRecordSize;
            for (int older : olderSizes) known = known || size == older;
        }
    }
    if (!known) {
        fclose(fp);
        const std::string aside = AsideName(m_strPath.c_str());
        const bool moved = rename(m_strPath.c_str(), aside.c_str()) == 0;
        XLog(XLOG_ERROR, 0, "SDK_LOG", "CStructDB: record size %d not readable, file %s[%s]\n", size,
             moved ? "set aside as " : "left in place, not read", moved ? aside.c_str() : m_strPath.c_str());
        m_info = templ;
        return 0;
    }
    if (info) *info = block;
    m_info = block;

    int n = 0;
    for (long long left = bodyBytes; left >= size; left -= size) {
        XData* rec = new XData(nullptr, size);
        rec->AddRef();
        if (fread(rec->m_pBuf, 1, static_cast<size_t>(size), fp) != static_cast<size_t>(size)) {
            rec->Release();
            break;
        }
        m_lstRecords.push_back(rec);
        ++n;
    }
    fclose(fp);
    return n;
}

int CStructDB::Save() {
    if (m_strPath.Length() == 0) return EE_STRUCTDB_WRITE;
    const std::string path = m_strPath.c_str();
    if (m_lstRecords.empty()) {
        // An empty database leaves no file behind.
        if (unlink(path.c_str()) != 0 && errno != ENOENT) return EE_STRUCTDB_WRITE;
        return 0;
    }

    // The new content goes to a side file that replaces the old one only
    // when it was written whole, so a failed write never loses the list.
    const std::string tmp = path + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        XLog(XLOG_ERROR, 0, "SDK_LOG", "CStructDB::Save open failed[%s]\n", path.c_str());
        return EE_STRUCTDB_WRITE;
    }
    fchmod(fd, 0600);

    m_info.nRecordCount = static_cast<int32_t>(m_lstRecords.size());
    bool ok = WriteAll(fd, kSignature, sizeof(kSignature)) && WriteAll(fd, &m_info, sizeof(m_info));
    const int recSize = m_info.nRecordSize;
    for (XData* rec : m_lstRecords) {
        if (!ok) break;
        int len = recSize;
        if (len < 0) len = 0;
        if (static_cast<unsigned>(len) <= rec->m_nLen) {
            ok = WriteAll(fd, rec->m_pBuf, static_cast<size_t>(len));
        } else {
            // A record shorter than the record size is padded with zeros.
            ok = WriteAll(fd, rec->m_pBuf, rec->m_nLen);
            std::string pad(static_cast<size_t>(len) - rec->m_nLen, '\0');
            ok = ok && WriteAll(fd, pad.data(), pad.size());
        }
    }
    if (close(fd) != 0) ok = false;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        XLog(XLOG_ERROR, 0, "SDK_LOG", "CStructDB::Save write failed[%s]\n", path.c_str());
        return EE_STRUCTDB_WRITE;
    }
    return 0;
}

int CStructDB::Clear() {
    ReleaseAll();
    return Save();
}

XData* CStructDB::AddRecord(const void* data, int len) {
    XData* rec = new XData(data, len < 0 ? 0 : len);
    rec->AddRef();
    m_lstRecords.push_back(rec);
    return rec;
}

int CStructDB::RemoveRecord(XData* rec) {
    for (auto it = m_lstRecords.begin(); it != m_lstRecords.end();) {
        if (*it == rec) {
            it = m_lstRecords.erase(it);
            rec->Release();
        } else {
            ++it;
        }
    }
    return 0;
}
