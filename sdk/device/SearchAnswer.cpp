/*
 * Fills an SSearchDevInfo from a JSON text. ParseSearchAnswer first mends one malformed number in
 * the caller's buffer, then parses it and copies the fields of one object, with a default for
 * each. HexAddr and MonModeFromName convert the values that come as text.
 */
#include "sdk/device/SearchAnswer.h"

#include <cjson/cJSON.h>

#include <cstring>

#include "sdk/runtime/JsonNode.h"
#include "sdk/runtime/XStrings.h"

namespace {

// Addresses come as hex texts "0x%x" (first octet in the lowest byte).
uint32_t HexAddr(const cJSON* net, const char* key) {
    return static_cast<uint32_t>(JsonTextToInt(JsonGetStr(net, key, "0").c_str()));
}

}  // namespace

int MonModeFromName(const char* text) {
    if (!text) return 0;
    if (strcmp(text, "UDP") == 0) return 1;
    if (strcmp(text, "MCAST") == 0) return 2;
    return 0;
}

int ParseSearchAnswer(char* jsonText, SSearchDevInfo* out) {
    if (!jsonText || !out) return 0;
    static const char kBadType[] = "\"DeviceType\" : 00,";
    if (char* p = strstr(jsonText, kBadType)) {
        // JSON allows no leading zero, so "00" would make the whole parse fail. Blanking the first
        // zero leaves " 0" without moving any text, but it means |jsonText| must be writable.
        char* zero = strchr(p + strlen("\"DeviceType\""), '0');
        if (zero) *zero = ' ';
    }
    cJSON* root = cJSON_Parse(jsonText);
    // |out| is still untouched here; a text that parses returns 1.
    if (!root) return 0;
    // The dot is part of a single key, not a path through nested objects.
    const cJSON* net = cJSON_GetObjectItem(root, "NetWork.NetCommon");
    StrCopyN(out->HostName, JsonGetStr(net, "HostName", "").c_str(), sizeof(out->HostName));
    out->HostIP = HexAddr(net, "HostIP");
    out->Submask = HexAddr(net, "Submask");
    out->GateWay = HexAddr(net, "GateWay");
    out->HttpPort = JsonGetInt(net, "HttpPort", 0);
    out->TCPPort = JsonGetInt(net, "TCPPort", 0);
    out->SSLPort = JsonGetInt(net, "SSLPort", 0);
    out->UDPPort = JsonGetInt(net, "UDPPort", 0);
    out->TCPMaxConn = JsonGetInt(net, "TCPMaxConn", 0);
    out->MonMode = MonModeFromName(JsonGetStr(net, "MonMode", "").c_str());
    out->MaxBps = JsonGetInt(net, "MaxBps", 0);
    out->UseHSDownLoad = JsonGetInt(net, "UseHSDownLoad", 0) != 0 ? 1 : 0;
    StrCopyN(out->MAC, JsonGetStr(net, "MAC", "").c_str(), sizeof(out->MAC));
    StrCopyN(out->SN, JsonGetStr(net, "SN", "").c_str(), sizeof(out->SN));
    out->DeviceType = JsonGetInt(net, "DeviceType", 0);
    out->ChannelNum = JsonGetInt(net, "ChannelNum", 0);
    cJSON_Delete(root);
    return 1;
}
