/*
 * Forwards the C calls to the manager returned by CConnectManager::Instance() and adapts arguments
 * and results to the C types. The outcome of initialising and connecting is also kept in
 * g_lastError, which jx_nat_get_last_error turns into text; the other calls leave it alone. That
 * value is shared by the whole process, so a connect on another thread can replace it before the
 * caller has read it.
 */
#include "sdk/net/nat/jx_nat.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "sdk/net/nat/CConnectManager.h"
#include "sdk/net/nat/ezprint.h"

namespace {

// Starts at 1, so asking for the last error before any call reports that everything is ok.
std::atomic<int> g_lastError{1};
std::atomic<int> g_option{0};

struct SErrorText {
    int code;
    const char* en;
    const char* zh;
};

// Codes down to -11 are results of jx_nat_init as they stand; those from -100 on are results of
// jx_nat_connect lowered by 100, which keeps the two ranges apart.
const SErrorText kErrorTexts[] = {
    {-1, "init flag failed!", "初始化标志失败"},
    {-2, "the serveraddr is null!", "服务器地址为空"},
    {-3, "the serveraddr is invalid!", "服务器地址非法"},
    {-4, "the udp port is not 8765!", "端口不是8765"},
    {-9, "query the server list time out", "查询服务器列表超时"},
    {-10, "the client uuid is not null", "客户端的uuid不为空"},
    {-11, "the set-up was stopped", "初始化已被停止"},
    {-100, "query wan IP time out!", "查询外网超时"},
    {-101, "the device is offline", "设备不在线"},
    {-102, "wait for the connection request time out!", "等待服务器的连接应答超时"},
    {-103, "wait for the connection response of device time out!", "等待设备反向连接超时"},
    {-104, "the proxy addr is null!", "代理服务器为空"},
    {-105, "the number of connection in the proxy is full !", "代理服务器连接数满了"},
    {-106, "register for the proxy time out!", "注册代理超时"},
    {-107, "handshake by the proxy time out!", "代理握手超时"},
    {-108, "query the server of uuid time out!", "查询uuid所在的服务器超时"},
};

// Copies |text| with its NUL, at most |size| bytes.
void CopyOut(char* buf, int size, const char* text) {
    size_t n = strlen(text) + 1;
    if (n > static_cast<size_t>(size)) n = static_cast<size_t>(size);
    memcpy(buf, text, n);
}

CConnectManager& Mgr() {
    return CConnectManager::Instance();
}

}  // namespace

extern "C" {

int jx_nat_init(const char* server_ip, int port, const char* uuid, int local_port, const jx_nat_callbacks* cb,
                int client_kind) {
    printf("radovuza Version[$Build in:%s, %s]\n", __DATE__, __TIME__);
    int rc = Mgr().Init(server_ip, port, uuid, local_port, cb, client_kind);
    // The manager reports success as 0, while callers of this interface expect 1.
    if (rc == 0) rc = 1;
    g_lastError.store(rc);
    return rc;
}

int jx_nat_set_option(int option) {
    g_option.store(option);
    Mgr().SetOption(option);
    return 0;
}

int jx_nat_connect(const char* dest_uuid, int) {
    int rc = Mgr().Connect(dest_uuid);
    // A connection id is stored as plain 1, and a failure is moved into the connect range: 0
    // becomes -100, -1 becomes -101 and -8 becomes -108.
    g_lastError.store(rc >= 1 ? 1 : rc - 100);
    return rc;
}

int jx_nat_set_mtu(int mtu) {
    Mgr().SetMtu(mtu);
    return 0;
}

int jx_nat_send(int id, const char* data, int len, int start_flag, int end_flag) {
    return Mgr().SafeSend(id, reinterpret_cast<const uint8_t*>(data), len, start_flag, end_flag);
}

int jx_nat_get_server_status(void) {
    return Mgr().GetServerStatus();
}

int jx_nat_close(int id) {
    return Mgr().Close(id);
}

int jx_nat_deinit(void) {
    return Mgr().DeInit();
}

int jx_nat_get_connect_type(int id, jx_nat_connect_type* out) {
    int status = 0;
    int rc = Mgr().GetConnectType(id, &status);
    if (out) {
        *out = jx_nat_connect_type{};
        if (rc == 1) {
            // Unsigned, so that the right shifts bring in zeros. A status of 0x0001FE83 gives
            // bits_0_6 = 3, bit_7 = 1, bits_8_15 = -2 (0xFE as a signed byte), bits_16_18 = 1 and
            // zeros above.
            auto u = static_cast<uint32_t>(status);
            out->bits_0_6 = static_cast<int>(u & 0x7F);
            out->bit_7 = static_cast<int>((u >> 7) & 0x1);
            out->bits_8_15 = static_cast<int8_t>((u >> 8) & 0xFF);
            out->bits_16_18 = static_cast<int>((u >> 16) & 0x7);
            out->bits_19_23 = static_cast<int>((u >> 19) & 0x1F);
            out->bits_24_26 = static_cast<int>((u >> 24) & 0x7);
            out->bits_27_31 = static_cast<int>((u >> 27) & 0x1F);
        }
    }
    return rc;
}

int jx_nat_query_uuids_online(int timeout_s, jx_nat_uuid_list* list, jx_nat_online_cb cb, int user) {
    return Mgr().QueryUuidsOnline(timeout_s, list, cb, user);
}

int jx_nat_set_uuids_register_info(const jx_nat_register_info* info) {
    return Mgr().SetUuidsRegisterInfo(info);
}

int jx_nat_set_cache_enable(int enable) {
    g_is_cache_enable.store(enable);
    printf("=========g_is_cache_enable[%d]===========\n", enable);
    return 0;
}

int jx_nat_get_last_error(char* buf, int size, int language) {
    if (!buf) return 0;
    if (size < 32) {
        // CopyOut needs a positive size, because its cast to size_t would turn a negative one into
        // a huge limit.
        if (size > 0) CopyOut(buf, size, "size must more than 32 BYTE!");
        return 0;
    }
    int code = g_lastError.load();
    if (code > 0) {
        CopyOut(buf, size, "everything is ok!");
        return 1;
    }
    // A code without an entry leaves buf untouched: a connect result of -100 is stored as -200,
    // which has no text here, so callers should go by the returned code.
    for (const SErrorText& e : kErrorTexts) {
        if (e.code == code) {
            CopyOut(buf, size, language == 0 ? e.en : e.zh);
            break;
        }
    }
    return code;
}

void jx_nat_set_connect_option(int option) {
    Mgr().SetConnectOption(option);
}

}  // extern "C"
