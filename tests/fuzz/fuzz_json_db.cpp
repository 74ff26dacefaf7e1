// Record databases kept as one JSON object in a file (CJSONDB: the device
// and firmware records), as the SDK reads and writes them: the bytes are the
// file; every member is read as a device and as a firmware record, one
// record is added, the database saved and read again, and reads back the
// same text. A file that does not read is set aside, never written over.
//
// Input: the file.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzInput.h"
#include "sdk/runtime/XJSONDB.h"

namespace {

// The database with its members in view.
class Db : public CJSONDB {
public:
    using CJSONDB::CJSONDB;
    const cJSON* Root() const { return m_pRoot; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!fuzz::WriteScratch(data, size)) return 0;
    const char* path = fuzz::ScratchFile();
    const std::string aside = std::string(path) + ".unreadable";
    {
        Db db(path);
        if (!cJSON_IsObject(db.Root())) abort();
        const bool setAside = access(aside.c_str(), F_OK) == 0;
        if (setAside && access(path, F_OK) == 0) abort();
        for (const cJSON* m = db.Root()->child; m; m = m->next) {
            if (!m->string) continue;
            SDeviceDB dev;
            (void)db.GetNode(m->string, &dev);
            (void)dev.GetBuildTime();
            SUpgradeInfo info;
            (void)db.GetNode(m->string, &info);
            (void)info.GetDate();
            (void)info.GetLocalFileName("/nowhere/");
        }
        SDeviceDB added;
        added.m_strName = "cam";
        added.m_strBuildTime = "2016-07-05 13:26:16";
        if (db.SetNode("fuzz-added", &added) != 0) abort();
        if (db.Save() != 0) abort();
        const std::string text = db.ToText();
        Db again(path);
        if (access(aside.c_str(), F_OK) == 0 && !setAside) abort();  // what we wrote reads
        SDeviceDB back;
        if (again.GetNode("fuzz-added", &back) != 0 || strcmp(back.m_strName.c_str(), "cam") != 0) abort();
        if (text != again.ToText()) abort();
    }
    unlink(path);
    unlink(aside.c_str());
    return 0;
}
