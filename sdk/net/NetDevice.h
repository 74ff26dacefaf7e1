// CNetDevice: the device network session, one per device link.
//
// Created by ZIreRUV_CreateDevice over one link object and driven by the
// device object through the net commands of sdk/net/NetDefs.h. It logs in
// with the device protocol, keeps the link alive (1006 every 10 s; the link
// is dropped once more than 20 s have passed without a 1007), sends device
// commands and matches their answers by request number, opens media channels
// for live video, playback, download and talk, and runs firmware upgrades,
// alarm guarding and the uploaded-data and serial-data subscriptions.
//
// Every request is answered by posting the request message itself back to
// its reply target with the result in param1. The session runs on the worker
// pool one message at a time; its members are touched only from there.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>

#include "sdk/net/WaitMsgObject.h"

namespace ZIreRUV {

// Payload of ECMD_PREPARED: a request that brings its own request number and
// packet bytes. Its answer (ECMD_PREPARED_ANSWER from the link) returns the
// request as ECMD_PREPARED with param1 = result, param64 = the answer's
// extra value and the answer's object.
class INetPreparedPacket : public IReferable {
public:
    // Request number the answer will carry.
    virtual int GetSeq() = 0;
    // A new packet (count 0), or null.
    virtual XData* GetPacket() = 0;
};

class CNetDevice : public CWaitMsgObject {
public:
    // Over the link object |hConnection|, which becomes the session's child
    // and is destroyed with it.
    explicit CNetDevice(int hConnection);
    ~CNetDevice() override;

    int OnMsg(XMSG* pMsg) override;

    enum { STATE_IDLE = 0, STATE_LOGGING_IN = 1, STATE_LOGGED_IN = 2, STATE_LINK_LOST = 3 };

    // Keep-alive period and the silence after which the link is dropped (ms).
    static constexpr int kKeepAlivePeriodMs = 10000;
    static constexpr int kKeepAliveTimeoutMs = 20000;
    // Firmware block size.
    static constexpr int kUpgradeBlockSize = 32768;

private:
    // ---- net commands ----
    void OnLogin(XMSG* pMsg);
    void OnLogout(XMSG* pMsg);
    void OnDevPtl(XMSG* pMsg);
    void OnMediaControl(XMSG* pMsg);
    void OnTalkData(XMSG* pMsg);
    void OnAlarmGuard(XMSG* pMsg, bool on);
    void OnSnap(XMSG* pMsg);
    void OnPTZ(XMSG* pMsg);
    void OnTUpData(XMSG* pMsg);
    void OnTransCom(XMSG* pMsg);
    void OnTransComData(XMSG* pMsg);
    void OnUpgrade(XMSG* pMsg);
    void OnPrepared(XMSG* pMsg);

    // ---- link and device answers ----
    void OnConnectResult(XMSG* pMsg);
    void OnDisconnectResult(XMSG* pMsg);
    // Device answers and time-out answers: the waiting request is taken by
    // the answer's sequence and finished by its own kind.
    void OnAnswer(XMSG* pMsg);
    void FinishLogin(XMSG* req, XMSG* pMsg);
    void FinishMediaControl(XMSG* req, XMSG* pMsg);
    // 20018 from a media channel: its link is up and the stream claimed.
    void OnChannelReady(XMSG* pMsg);
    void OnUpgradeAnswer(XMSG* pMsg);
    void OnUpgradeProgress(XMSG* pMsg);
    void OnUpgradeBlock(XMSG* pMsg);
    void OnAlarm(XMSG* pMsg);
    void OnUploadData(XMSG* pMsg);
    void OnSerialData(XMSG* pMsg);
    void OnPreparedAnswer(XMSG* pMsg);

    // ---- keep-alive ----
    void StartKeepAlive();
    void StopKeepAlive();
    void OnKeepAliveTick();

    // ---- helpers ----
    // The request waiting under |seq| (one reference for the caller), or
    // null. Sequence 0 belongs to the firmware-upgrade request alone.
    XMSG* TakeAnswer(int seq, bool upgrade = false);
    // Posts the request back to its reply target with |result| in param1.
    // |swap|: param2 takes the old param1 first. A non-null |answer|
    // replaces the request's object (the answer body).
    void Answer(XMSG* req, int result, bool swap = false, IReferable* answer = nullptr);
    // Answers a request taken from the waiting table and releases it.
    void AnswerTaken(XMSG* req, int result, bool swap, IReferable* answer);
    // The request's record of exactly sizeof(T) bytes, with the request
    // registered under a new number (*seq); null, answered 13, without one.
    template <class T>
    T* RegisterRecord(XMSG* pMsg, int* seq);
    // Sends the packet of the request registered under |seq|; without a
    // packet the request is answered 14 at once.
    bool SendRegistered(XMSG* pMsg, int seq, XData* pkt);
    // Sends a built packet on the session's link (20022); |front| puts it at
    // the head of the link's queue. False when there is no packet.
    bool SendPacket(XData* pkt, int timeoutMs, int seq, bool front = false);
    // True when packets of the session's protocol variant can be built.
    bool CanBuild();
    uint32_t SessionId();
    // The time-out of a command: param2, or attribute 1, or 4000.
    int CommandTimeout(XMSG* pMsg);
    bool LoggedIn() const { return m_nState == STATE_LOGGED_IN; }
    // The channel for (kind, key), created when absent; 0 when none can be made.
    int GetChannel(int kind, int key, bool create = true);
    std::map<int, int>* ChannelMap(int kind);
    // Answers every start of the stream (kind, key) still waiting, for its
    // channel or for the device, as cancelled: a newer start or stop of the
    // same stream supersedes it.
    void CancelStarts(int kind, int key);
    void DestroyChannels(bool withDss);
    // Closes the link without telling the disconnect receiver.
    void CloseQuietly();
    void CloseUpgradeFile();
    // Reads the next firmware block and posts it to the session as 20026.
    void ReadUpgradeBlock();

    int m_hConnection;
    std::map<int, int> m_mapMonitor;   // live channels by channel number
    std::map<int, int> m_mapPlayBack;  // key 0
    std::map<int, int> m_mapDownload;  // key 0
    std::map<int, int> m_mapTalk;      // key 0
    std::map<int, int> m_mapDss;       // DSS channels by channel number
    int m_nKeepAliveTimer = 0;
    int m_nKeepAlivePeriod = kKeepAlivePeriodMs;
    int m_nKeepAliveTimeout = kKeepAliveTimeoutMs;
    int64_t m_nLastKeepAlive = 0;  // SDK clock, ms
    int m_hDisconnectReceiver = 0;
    int m_hAlarmReceiver = 0;
    int m_hUpgradeReceiver = 0;
    FILE* m_pUpgradeFile = nullptr;
    int m_nState = STATE_IDLE;
    std::map<int, int> m_mapUploadReceiver;  // data type -> handle
    std::map<int, int> m_mapUploadTag;       // data type -> tag
    std::map<int, int> m_mapSerialReceiver;  // port -> handle
    int m_nLoginSeq = 0;
    // The login waits for its link (20011) rather than for its answer.
    bool m_bLoginConnecting = false;
    // Sequence of a close the session made itself; its result tells nobody.
    int m_nQuietCloseSeq = 0;
};

}  // namespace ZIreRUV
