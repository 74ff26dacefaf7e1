// What the account server object reads from outside besides the replies
// its request functions parse: the web login's reply (5012), cleaned
// (CleanReply) and searched for the four web links (FillLinks), and the
// app-update test's records (5007) from a request's payload with its
// picture count (ReadUpdateRecords), whose texts must end within their
// fields.
//
// Input: byte 0 the picture count of the records (param2, from -8), then
// the bytes (the reply text, and the payload).
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "sdk/account/ServerPayload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string cleaned = server_payload::CleanReply(text.c_str());
    std::vector<char> links(server_payload::kLinkSlot * server_payload::kLinkSlots + 1, '\0');
    links.back() = 'G';  // a guard byte past the slots
    server_payload::FillLinks(cleaned, links.data());
    for (int k = 0; k < server_payload::kLinkSlots; ++k)
        if (links[static_cast<size_t>(server_payload::kLinkSlot * (k + 1) - 1)] != '\0') abort();
    if (links.back() != 'G') abort();

    auto* payload = new XData(text.data(), static_cast<int>(text.size()));
    XMSG* m = new XMSG(-1, 5007, 0, static_cast<int>(data[0]) - 8);
    m->SetPayload(payload);
    m->AddRef();
    std::vector<char> records;
    if (server_payload::ReadUpdateRecords(m, &records)) {
        const int pics = m->param2 < 1 ? 0 : m->param2;
        if (records.size() !=
            static_cast<size_t>(server_payload::kAppRecord + pics * server_payload::kPicRecord))
            abort();
        const auto* app = reinterpret_cast<const SInfoAppUpdate*>(records.data());
        if (strnlen(app->AppUpdateTip, sizeof app->AppUpdateTip) == sizeof app->AppUpdateTip) abort();
        for (int i = 0; i < pics; ++i) {
            const auto* pic = reinterpret_cast<const SInfoPicUpdate*>(
                records.data() + server_payload::kAppRecord + i * server_payload::kPicRecord);
            if (strnlen(pic->PicDownPath, sizeof pic->PicDownPath) == sizeof pic->PicDownPath) abort();
        }
    }
    m->Release();
    return 0;
}
