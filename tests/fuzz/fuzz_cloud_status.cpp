// Replies of the cloud's status servers, DNS service and upgrade server as
// the SDK reads them: ParseStatusReply into a query's records (and the DSS
// record's channel states), ParseDNSReply into a domain's list, and
// ReadUpgradeAnswer into the firmware record whose local file must stay in
// the firmware folder.
//
// Input: byte 0 the reader (0 status, 1 DNS, 2 upgrade answer), then the body.
#include <cstdlib>
#include <cstring>
#include <string>

#include <strings.h>

#include "FuzzInput.h"
#include "sdk/cloud/DevUpgradeFileV2.h"
#include "sdk/cloud/ZVCloudAPI.h"

using namespace ZVCloudAPI;

namespace {

SStatusQueryItem Item(const char* serial) {
    SStatusQueryItem item{};
    strncpy(item.SerialNumber, serial, sizeof item.SerialNumber - 1);
    return item;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartRuntime();
    if (size < 1) return 0;
    const char* body = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    switch (data[0] % 3) {
        case 0: {
            const SStatusQueryItem items[4] = {Item("0123456789abcdef"), Item("1111222233334444"),
                                               Item("5555666677778888"), Item("0123456789abcdef")};
            SDevP2PStatus p2p;
            SDevDSSStatus dss;
            SDevStatusInfo info;
            SDevStatus plain;
            SDevStatus guard;  // past the count: no answer may reach it
            SDevStatus* records[5] = {&p2p, &dss, &info, &plain, &guard};
            const int r = ParseStatusReply(body, length, items, records, 4);
            if (r == 0 && guard.Status != DEV_STATUS_UNKNOWN) abort();
            if (plain.Status != DEV_STATUS_UNKNOWN) abort();  // the serial's first item takes it
            for (int c = -1; c <= dss.ChannelCount; ++c) {
                const int online = dss.IsChannelOnline(c);
                if (online != 0 && online != 1) abort();
                if ((c < 0 || c >= dss.ChannelCount) && online != 0) abort();
            }
            break;
        }
        case 1: {
            DNSList list;
            ParseDNSReply(body, length, list);
            for (const SDevDNSInfo& d : list)
                if (strcasecmp(d.ServerIP.c_str(), "Not Found") == 0) abort();
            break;
        }
        default: {
            const std::string text(body, length);
            SUpgradeInfo info("key");
            if (!ReadUpgradeAnswer(text.c_str(), "key", &info)) break;
            const char folder[] = "/tmp/firmware/";
            const SZString local = info.GetLocalFileName(folder);
            if (strncmp(local.c_str(), folder, strlen(folder)) != 0) abort();
            if (strpbrk(local.c_str() + strlen(folder), "/\\") != nullptr) abort();
            break;
        }
    }
    return 0;
}
