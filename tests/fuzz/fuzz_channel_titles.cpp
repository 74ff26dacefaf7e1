// A device's answer carrying its channel titles, as the device object takes
// it from its session: the "SystemInfo" answer it read at login (the channel
// counts of the result come from it), then the titles answer to a command a
// screen sent, on the object's own worker. The result goes to a window whose
// sink checks its shape: on success a block of 32 fields of 64 bytes, each
// title cut to its field, and a channel count that is never negative.
//
// Input: byte 0 the device's result code (0 success), then the
// "SystemInfo" text, a NUL, and the titles answer (without a NUL: no
// "SystemInfo", all of it is the answer; an empty answer has no payload).
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "FuzzInput.h"
#include "sdk/device/DeviceMsgIds.h"
#include "sdk/net/DevPtlIds.h"
#include "sdk/net/NetDefs.h"
#include "sdk/runtime/XWndSink.h"
#include "tests/sdk/device/DeviceProbe.h"

namespace {

constexpr int kWnd = 0x5100;
constexpr int kReqNo = 77;
constexpr size_t kBlock = 2048;

struct SResult {
    std::mutex mu;
    int count = 0;
    int param1 = 0;
    size_t bytes = 0;
    std::string block;
};

SResult& Got() {
    static SResult* r = new SResult;
    return *r;
}

CDeviceProbe* Device() {
    static CDeviceProbe* dev = [] {
        fuzz::StartRuntime();
        SetPostMsgToWndSink([](int hWnd, XMSG* msg) {
            if (hWnd == kWnd && msg->id == EMSG_DEV_GET_CHN_NAME) {
                SResult& r = Got();
                std::lock_guard<std::mutex> g(r.mu);
                ++r.count;
                r.param1 = msg->param1;
                const XData* d = msg->Data();
                r.bytes = d ? d->m_nLen : 0;
                r.block = d ? std::string(d->m_pBuf, d->m_nLen) : std::string();
            }
            msg->Release();
            return 0;
        });
        return new CDeviceProbe("fuzz0123456789ab", 0);
    }();
    return dev;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CDeviceProbe* dev = Device();
    if (size < 1) return 0;
    const int result = data[0] < 0x80 ? data[0] : -static_cast<int>(data[0] & 0x7F);
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const size_t n = size - 1;
    const char* nul = static_cast<const char*>(memchr(rest, 0, n));
    const std::string systemInfo = nul ? std::string(rest, nul) : std::string();
    const std::string answer = nul ? std::string(nul + 1, rest + n) : std::string(rest, n);
    {
        SResult& r = Got();
        std::lock_guard<std::mutex> g(r.mu);
        r.count = 0;
        r.param1 = 0;
        r.bytes = 0;
        r.block.clear();
    }
    if (!dev->Run([&](CDeviceProbe& d) {
            d.systemInfo().Parse(systemInfo.c_str());
            SDevPtlCmdInfo& cmd = d.mapCmd()[kReqNo];
            cmd = SDevPtlCmdInfo{};
            cmd.nMsgId = EMSG_DEV_GET_CHN_NAME;
            cmd.hReply = kWnd;
        }))
        abort();
    // As the session hands it over: the answer's bytes copied into the payload.
    XData* payload = answer.empty() ? nullptr : new XData(answer.data(), static_cast<int>(answer.size()));
    auto* msg = new XMSG(-1, ECMD_DEV_PTL, result, DEVPTL_CHANNEL_TITLE_GET_REQ, kReqNo, nullptr,
                         "ChannelTitle", payload, 1);
    msg->AddRef();
    PostMsg(dev->GetHandle(), msg);
    msg->Release();
    // The object's messages run in order: after this one the answer is handled.
    if (!dev->Run([](CDeviceProbe& d) {
            if (!d.mapCmd().empty()) abort();
        }))
        abort();

    SResult& r = Got();
    std::lock_guard<std::mutex> g(r.mu);
    if (r.count != 1) abort();
    if (r.bytes == 0) return 0;  // a failure: no titles
    if (r.bytes != kBlock || r.param1 < 0) abort();
    // Each field: a title cut to 64 bytes, zeros after a shorter one.
    for (size_t f = 0; f < kBlock; f += 64) {
        const size_t len = strnlen(r.block.data() + f, 64);
        if (r.block.find_first_not_of('\0', f + len) < f + 64) abort();
    }
    return 0;
}
