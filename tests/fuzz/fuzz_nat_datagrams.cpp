// Every parser of a NAT-traversal datagram, on the same bytes: the server's
// answers (public address, registration, connect request and answer, server
// lists as the manager and as the NAT-type test take them), peer-to-peer
// data, the UUID server's answer, and the reliable-UDP slice check.
//
// Input: one datagram.
#include "FuzzInput.h"
#include "sdk/net/nat/CConnectManager.h"
#include "sdk/net/nat/CUdpSafeSendHelper.h"
#include "sdk/net/nat/NatDatagram.h"

using namespace NatDgram;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SWanIpRsp wan;
    (void)ParseWanIpRsp(data, size, &wan);
    SRegisterReq reg;
    (void)ParseRegisterReq(data, size, &reg);
    SConnectReq req;
    (void)ParseConnectReq(data, size, &req);
    SConnectRsp rsp;
    (void)ParseConnectRsp(data, size, &rsp);
    SServerList list;
    (void)ParseServerList(data, size, SEVLIST_RSP, &list);
    (void)ParseServerList(data, size, NATTEST_FULLCONE_REQ, &list);
    (void)ReadServerList(data, size, SEVLIST_RSP, &list);
    const uint8_t* payload = nullptr;
    size_t payloadLen = 0;
    (void)ParseP2PData(data, size, &payload, &payloadLen);
    SUuidRsp uuid;
    (void)ParseUuidRsp(data, static_cast<int>(size), &uuid);
    (void)IsZvipSlice(data, static_cast<int>(size));
    (void)WordOf(data, size);
    return 0;
}
