// The device list kept on the phone (CLocServer) opening its record file, as
// at start and at a hotspot login: records of an older layout are converted,
// a file of any other record size is set aside. What is written back is in
// today's 300-byte layout and never larger than the records the file held.
//
// Input: the first byte's low bit is the mode (0 the phone's list, 1 the
// hotspot device); the rest is the file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "sdk/device/LocServer.h"
#include "sdk/runtime/XObjTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartRuntime();
    if (size < 1) return 0;
    const int mode = data[0] & 1;
    if (!fuzz::WriteScratch(data + 1, size - 1)) return 0;
    const char* path = fuzz::ScratchFile();
    const long long bytes = static_cast<long long>(size - 1);

    auto* server = new CLocServer(path, mode, nullptr);
    const int count = server->GetRecordCount();
    // The smallest layout is 204 bytes a record, after a 56-byte head.
    if (count > 0 && 56 + 204LL * count > bytes) abort();
    SDBDeviceInfo found{};
    (void)server->FindByName("robot_cam_01", &found);
    DestroyObj(server->GetHandle());

    struct stat st {};
    if (stat(path, &st) == 0) {
        // Either the input left as it was, or written in today's layout.
        const long long written = static_cast<long long>(st.st_size);
        if (written != bytes && written != 56 + 300LL * count) abort();
    }
    unlink(path);
    unlink((std::string(path) + ".unreadable").c_str());
    return 0;
}
