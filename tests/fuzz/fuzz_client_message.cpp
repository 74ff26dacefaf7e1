// The upgrade server's log notice as the client-message singleton takes it
// (OnLogInfo): its key=value lines are read and merged into the stored
// values, which are saved and read back. Each input starts from an empty
// store in a scratch folder; the video download stays off (and its server
// is loopback).
//
// Input: the notice text.
#include <string>

#include "FuzzInput.h"
#include "sdk/account/ClientMessage.h"
#include "sdk/runtime/XSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartRuntime();
    // Kept until the process ends: the clean-up at exit reads it.
    static const std::string& folder = *[] {
        DeploySettings().upgradeServerHost = "127.0.0.1";
        DeploySettings().clientMessageServerPort = 9;
        auto* f = new std::string(std::string(fuzz::ScratchFile()) + ".cm/");
        atexit([] {
            unlink((folder + "ClientMessage/ClientMessage.txt").c_str());
            rmdir((folder + "ClientMessage").c_str());
            rmdir(folder.c_str());
        });
        return f;
    }();
    const std::string notice(reinterpret_cast<const char*>(data), size);
    XLockObject<CClientMessage> cm = CClientMessage::Instance();
    unlink((folder + "ClientMessage/ClientMessage.txt").c_str());
    cm->SetConfigPath(0, folder.c_str());
    cm->OnLogInfo(notice.c_str());
    (void)cm->GetValue("VideoFile", "");
    // What was saved reads back.
    cm->SetConfigPath(0, folder.c_str());
    (void)cm->GetValue("VideoFile", "");
    return 0;
}
