// Record files (CStructDB) as the stores read and write them: the bytes are a
// file that Load reads with a template size and older sizes (or, for a
// reader that names none, any size that fits), a record is added, the list
// saved and read again. What is read never holds more than the file did, and
// what is written reads back with the same records.
//
// Input: the first byte picks the template (0: 300 bytes with the older
// sizes 204, 236 and 268; 1: 8 bytes; 2: none); the rest is the file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzInput.h"
#include "sdk/runtime/StructDB.h"

namespace {

long long FileSize(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartRuntime();
    if (size < 1) return 0;
    const int mode = data[0] % 3;
    if (!fuzz::WriteScratch(data + 1, size - 1)) return 0;
    const char* path = fuzz::ScratchFile();
    const std::string aside = CStructDB::AsideName(path);
    const long long bytes = static_cast<long long>(size - 1);

    SStructDBInfo info{};
    info.nRecordSize = mode == 0 ? 300 : mode == 1 ? 8 : -1;
    int n;
    {
        CStructDB db(path);
        n = mode == 0 ? db.Load(&info, nullptr, {204, 236, 268}) : db.Load(&info);
        const int recSize = db.GetInfo().nRecordSize;
        long long held = 0;
        for (XData* rec : db.GetRecordList()) held += rec->m_nLen;
        // Nothing read beyond what the file holds.
        if (held > bytes) abort();
        if (n > 0 && (recSize <= 0 || recSize > bytes)) abort();
        if (mode != 2 && n > 0 && recSize != 300 && recSize != 8 && recSize != 204 && recSize != 236 &&
            recSize != 268)
            abort();

        // A record of the size in force, then written and read again.
        if (recSize > 0) {
            std::string rec(static_cast<size_t>(recSize), 'n');
            db.AddRecord(rec.data(), recSize);
            if (db.Save() != 0) abort();
            const long long written = FileSize(path);
            if (written != 56 + static_cast<long long>(recSize) * (n + 1)) abort();
            CStructDB again(path);
            SStructDBInfo t{};
            t.nRecordSize = recSize;
            if (again.Load(&t) != n + 1) abort();
        }
    }
    unlink(path);
    unlink(aside.c_str());
    return 0;
}
