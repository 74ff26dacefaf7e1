/*
 * Runs one session with a remote device as a message-driven state machine: client commands and
 * network events both enter through OnMsg. A typical command handler stores the request in
 * m_mapWait under a sequence number, then builds a packet and posts it to the connection object.
 * An event carrying the same number finds the request again, and the request itself is posted back
 * to its target as the answer. Media streams go through channel objects, kept in one map per media
 * kind. The login state, the keep-alive timer and the firmware file are shared by the handlers, so
 * a lost link resets them together in OnDisconnectResult.
 */
#include "sdk/net/NetDevice.h"

#include <cstring>
#include <string>
#include <vector>

#include "sdk/net/DevPtl.h"
#include "sdk/net/DssChannel.h"
#include "sdk/net/MediaChannel.h"
#include "sdk/net/Net.h"
#include "sdk/net/NetDefs.h"
#include "sdk/net/NetFactory.h"
#include "sdk/runtime/CXTimer.h"
#include "sdk/runtime/XClock.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"

namespace ZIreRUV {

namespace {

constexpr int kDefaultCmdTimeoutMs = 4000;
constexpr int kKeepAliveSendTimeoutMs = 2000;
// Bounds the closes this class starts itself, the quiet close and the keep-alive time-out. A
// logout passes on the caller's own timeout instead.
constexpr int kCloseTimeoutMs = 1000;
constexpr int kUpgradeSendTimeoutMs = 1000;
constexpr int kRestartTimeoutMs = 1000;
constexpr int kPauseResetTimeoutMs = 2000;
constexpr int kDssPauseTimeoutMs = 5000;

// A copy of the message's byte payload, or null.
XData* CopyOfData(const XMSG* pMsg) {
    const XData* d = pMsg->Data();
    return d ? new XData(d->m_pBuf, int(d->m_nLen)) : nullptr;
}

// The key of a media stream in its kind's channel map: the channel number
// for live and DSS media, 0 for the one playback, download and talk stream.
int StreamKey(const SMediaControlInfo* rec) {
    // Key 0 makes a second playback, download or talk request reuse the same channel, whatever
    // channel number its record names. A live request for channel 3 gets key 3, a playback request
    // for channel 3 gets key 0.
    return rec->nMediaType == MEDIA_MONITOR || rec->nMediaType == MEDIA_DSS ? rec->nChannel : 0;
}

// -1 when the file cannot be opened or measured.
int64_t FileSizeOf(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) return -1;
    int64_t size = -1;
    // ftello returns an off_t, which can be wider than the long that ftell gives.
    if (fseeko(f, 0, SEEK_END) == 0) size = int64_t(ftello(f));
    fclose(f);
    return size;
}

// Commands that need a logged-in session (media control checks for itself).
bool NeedsLogin(int id) {
    // A command missing from this list reaches its handler without a session. That is intended for
    // login and logout, and it also lets prepared packets through before login.
    switch (id) {
        case ECMD_DEV_PTL:
        case ECMD_MEDIA_DATA:
        case ECMD_ALARM_GUARD:
        case ECMD_ALARM_UNGUARD:
        case ECMD_UPGRADE_CONTROL:
        case ECMD_SNAP:
        case ECMD_PTZ_CONTROL:
        case ECMD_TUPDATA:
        case ECMD_TRANS_COM:
        case ECMD_TRANS_COM_DATA:
            return true;
        default:
            return false;
    }
}

}  // namespace

CNetDevice::CNetDevice(int hConnection) : m_hConnection(hConnection) {
    AttachChild(hConnection, 0, 0);
}

// The connection handle given to the constructor is owned from then on and is destroyed here.
// Every channel goes too, including the DSS ones that survive a lost link.
CNetDevice::~CNetDevice() {
    Stop();
    StopKeepAlive();
    DestroyChannels(true);
    CloseUpgradeFile();
    if (m_hConnection > 0) PostDestroyObj(m_hConnection);
    m_hConnection = 0;
}

// ---- helpers ----

bool CNetDevice::CanBuild() {
    // Every packet builder call is guarded by this check. Handlers that get false carry on with a
    // null packet, so they have to cope with having nothing to send.
    return DevPtlVariantKnown(GetIntAttr(ENET_ATTR_PROTOCOL));
}

uint32_t CNetDevice::SessionId() {
    return uint32_t(GetIntAttr(ENET_ATTR_SESSION));
}

// Values below 1000 count as not given. With param2 at 500 and the attribute at 3000 the result is
// 3000; with the attribute at 0 it is kDefaultCmdTimeoutMs, 4000.
int CNetDevice::CommandTimeout(XMSG* pMsg) {
    if (pMsg->param2 >= 1000) return pMsg->param2;
    const int dflt = GetIntAttr(ENET_ATTR_CMD_TIMEOUT);
    return dflt >= 1000 ? dflt : kDefaultCmdTimeoutMs;
}

// Takes the request out of the wait map, so a second answer under the same number finds nothing
// and gets null. The caller owns the returned reference and must release it, usually through
// AnswerTaken.
XMSG* CNetDevice::TakeAnswer(int seq, bool upgrade) {
    // Sequence 0 is shared by keep-alives, firmware blocks, a lost link and
    // the device's answer to a stop sent under -1; only the firmware-upgrade
    // request waits under it.
    if (seq == 0 && !upgrade) return nullptr;
    return TakeWait(seq);
}

// The request message doubles as its own answer. With swap, the old param1 moves to param2 before
// the result overwrites it: param1 7, param2 5000 and result 0 leave param1 0 and param2 7.
// Anything still needed from param1 must be read before this call. A null answer leaves the
// request's own payload in place.
void CNetDevice::Answer(XMSG* req, int result, bool swap, IReferable* answer) {
    if (swap) req->param2 = req->param1;
    req->param1 = result;
    if (answer && answer != req->pObject) {
        XData* d = dynamic_cast<XData*>(answer);
        req->SetPayload(answer, d ? d->m_pBuf : nullptr);
    }
    PostMsg(req->target, req);
}

// For requests that came out of the wait map: it also drops the reference TakeWait handed over. A
// handler refusing a message it was just given calls Answer instead, as it holds no such
// reference. The request, and any record pointer into it, must not be used afterwards.
void CNetDevice::AnswerTaken(XMSG* req, int result, bool swap, IReferable* answer) {
    Answer(req, result, swap, answer);
    req->Release();
}

// Returns false and posts nothing for a null packet. The device is named as sender and the packet
// travels as the object, which is how OnAnswer tells a returned send from a real device answer.
bool CNetDevice::SendPacket(XData* pkt, int timeoutMs, int seq, bool front) {
    if (!pkt) return false;
    XMSG* msg = new XMSG(m_hObject, E_NET_SEND, 0, timeoutMs, 0, pkt->m_pBuf, "", pkt, seq);
    if (front)
        PostMsgFront(m_hConnection, msg);
    else
        PostMsg(m_hConnection, msg);
    return true;
}

// The null for an unknown kind also serves OnMediaControl as its check of the media type, so a new
// kind needs a case here before it is accepted.
std::map<int, int>* CNetDevice::ChannelMap(int kind) {
    switch (kind) {
        case MEDIA_MONITOR:
            return &m_mapMonitor;
        case MEDIA_PLAYBACK:
            return &m_mapPlayBack;
        case MEDIA_DOWNLOAD:
            return &m_mapDownload;
        case MEDIA_TALK:
            return &m_mapTalk;
        case MEDIA_DSS:
            return &m_mapDss;
        default:
            return nullptr;
    }
}

// Finds the channel for a stream or, with create set, makes one on first use. An existing channel
// is returned as it is, so its attributes are those set when it was created. The result is 0 for
// an unknown kind, for a missing channel that may not be created, and when no link object can be
// made.
int CNetDevice::GetChannel(int kind, int key, bool create) {
    std::map<int, int>* map = ChannelMap(kind);
    if (!map) return 0;
    auto it = map->find(key);
    if (it != map->end()) return it->second;
    if (!create) return 0;
    const int variant = GetIntAttr(ENET_ATTR_PROTOCOL);
    CMediaChannel* channel = nullptr;
    // A DSS channel is given the address and DSS text and gets no link object from here. The other
    // kinds each get a CNet of their own, separate from the command connection.
    if (kind == MEDIA_DSS) {
        channel = new CDssChannel();
        channel->OnSetStrAttr(ENET_ATTR_ADDRESS, GetStrAttr(ENET_ATTR_ADDRESS));
        channel->OnSetStrAttr(ENET_ATTR_DSS_TEXT, GetStrAttr(ENET_ATTR_DSS_TEXT));
    } else {
        // The session's connect type names the link kind as at creation.
        CNet* net = CreateNet(NetLinkKindOf(GetIntAttr(ENET_ATTR_CONNECT_TYPE), nullptr),
                              GetStrAttr(ENET_ATTR_ADDRESS), GetIntAttr(ENET_ATTR_PORT));
        if (!net) return 0;
        net->OnSetIntAttr(ENET_ATTR_PROTOCOL, variant);
        channel = new CMediaChannel(net->GetHandle());
    }
    channel->OnSetIntAttr(ENET_ATTR_SESSION, int(SessionId()));
    channel->OnSetIntAttr(ENET_ATTR_PROTOCOL, variant);
    (*map)[key] = channel->GetHandle();
    return channel->GetHandle();
}

// DSS media needs no login, so its channels can outlive the session: OnDisconnectResult passes
// false and keeps them, the destructor passes true.
void CNetDevice::DestroyChannels(bool withDss) {
    for (std::map<int, int>* map : {&m_mapMonitor, &m_mapPlayBack, &m_mapDownload, &m_mapTalk, &m_mapDss}) {
        if (map == &m_mapDss && !withDss) continue;
        for (auto& [key, h] : *map) PostDestroyObj(h);
        map->clear();
    }
}

// Remembers the number of this close so that OnDisconnectResult can swallow its result. Without
// that, a close made after a cancelled login would be taken for a lost link and reported to the
// disconnect receiver.
void CNetDevice::CloseQuietly() {
    m_nQuietCloseSeq = NewSeq();
    PostMsg(m_hConnection, new XMSG(m_hObject, E_NET_DISCONNECT, 0, kCloseTimeoutMs, 0, nullptr, "", nullptr,
                                    m_nQuietCloseSeq));
}

void CNetDevice::CloseUpgradeFile() {
    if (m_pUpgradeFile) fclose(m_pUpgradeFile);
    // Null marks that no transfer is running; ReadUpgradeBlock and OnUpgradeProgress test for it,
    // and it makes repeated calls harmless.
    m_pUpgradeFile = nullptr;
}

// ---- dispatch ----

int CNetDevice::OnMsg(XMSG* pMsg) {
    XSEQ_CHECK();
    const int id = pMsg->id;
    // Refusals happen before anything is registered, so no wait entry is left behind. Only
    // ECMD_DEV_PTL gets its param1 handed back in param2 here.
    if (NeedsLogin(id) && !LoggedIn()) {
        Answer(pMsg, NET_ERR_NOT_LOGIN, id == ECMD_DEV_PTL);
        return 0;
    }
    switch (id) {
        case ECMD_LOGIN:
            OnLogin(pMsg);
            return 0;
        case ECMD_LOGOUT:
            OnLogout(pMsg);
            return 0;
        case ECMD_SET_DISCONNECT_RECEIVER:
            // The target of this message is itself the setting: that object gets
            // EMSG_DEV_ON_DISCONNECT when the link is lost.
            m_hDisconnectReceiver = pMsg->target;
            return 0;
        case ECMD_MEDIA_CONTROL:
            OnMediaControl(pMsg);
            return 0;
        case ECMD_DEV_PTL:
            OnDevPtl(pMsg);
            return 0;
        case ECMD_MEDIA_DATA:
            OnTalkData(pMsg);
            return 0;
        case ECMD_ALARM_GUARD:
        case ECMD_ALARM_UNGUARD:
            OnAlarmGuard(pMsg, id == ECMD_ALARM_GUARD);
            return 0;
        case ECMD_UPGRADE_CONTROL:
            OnUpgrade(pMsg);
            return 0;
        case ECMD_SNAP:
            OnSnap(pMsg);
            return 0;
        case ECMD_PTZ_CONTROL:
            OnPTZ(pMsg);
            return 0;
        case ECMD_TUPDATA:
            OnTUpData(pMsg);
            return 0;
        case ECMD_PREPARED:
            OnPrepared(pMsg);
            return 0;
        case ECMD_PREPARED_ANSWER:
            OnPreparedAnswer(pMsg);
            return 0;
        case ECMD_TRANS_COM:
            OnTransCom(pMsg);
            return 0;
        case ECMD_TRANS_COM_DATA:
            OnTransComData(pMsg);
            return 0;

        case E_NET_KEEPALIVE_TICK:
            OnKeepAliveTick();
            return 0;
        case E_NET_KEEPALIVE_ANSWER:
            // Only the arrival time matters. OnKeepAliveTick compares it with the clock to decide
            // whether the link is still alive.
            m_nLastKeepAlive = int64_t(XClock::NowMs());
            return 0;
        case E_NET_ON_CONNECT:
            OnConnectResult(pMsg);
            return 0;
        case E_NET_ON_DISCONNECT:
            OnDisconnectResult(pMsg);
            return 0;
        // Answers, time-outs and failed sends share one path because the request is found by
        // sequence number. The message id matters later only where a success must be genuine, as
        // for login and guard.
        case E_NET_LOGIN_ANSWER:
        case E_NET_MEDIA_ANSWER:
        case E_NET_GUARD_ANSWER:
        case E_NET_UNGUARD_ANSWER:
        case E_NET_LOGOUT_TIMEOUT:
        case E_NET_PTZ_TIMEOUT:
        case E_NET_ANSWER:
            OnAnswer(pMsg);
            return 0;
        case E_NET_MEDIA_CONTROL:
            OnChannelReady(pMsg);
            return 0;
        case E_NET_UPGRADE_ANSWER:
            OnUpgradeAnswer(pMsg);
            return 0;
        case E_NET_UPGRADE_BLOCK:
            OnUpgradeBlock(pMsg);
            return 0;
        case E_NET_UPGRADE_PROGRESS:
            OnUpgradeProgress(pMsg);
            return 0;
        case E_NET_ALARM:
            OnAlarm(pMsg);
            return 0;
        case E_NET_UPLOAD_DATA:
            OnUploadData(pMsg);
            return 0;
        case E_NET_SERIAL_DATA:
            OnSerialData(pMsg);
            return 0;
        default:
            return CWaitMsgObject::OnMsg(pMsg);
    }
}

// ---- login and logout ----

void CNetDevice::OnLogin(XMSG* pMsg) {
    // Login takes two round trips. First the link is connected under m_nLoginSeq, then
    // OnConnectResult registers the same request under a new number and sends the login packet.
    // m_bLoginConnecting tells the two phases apart. After a lost link a new login is accepted, as
    // STATE_LINK_LOST is not refused here.
    if (m_nState == STATE_LOGGING_IN || m_nState == STATE_LOGGED_IN) {
        Answer(pMsg, m_nState == STATE_LOGGING_IN ? NET_ERR_LOGIN_RUNNING : NET_ERR_ALREADY, true);
        return;
    }
    if (!pMsg->Record<SNetLoginInfo>()) {
        Answer(pMsg, NET_ERR_PAYLOAD, true);
        return;
    }
    m_nState = STATE_LOGGING_IN;
    m_nLoginSeq = NewSeq();
    AddWait(m_nLoginSeq, pMsg);
    m_bLoginConnecting = true;
    PostMsg(m_hConnection,
            new XMSG(m_hObject, E_NET_CONNECT, 0, pMsg->param2, 0, nullptr, "", nullptr, m_nLoginSeq));
}

// Second phase of the login: matches the connect result to its login request and sends the login
// packet over the link. Number 0 is ruled out because the firmware upgrade waits under it.
void CNetDevice::OnConnectResult(XMSG* pMsg) {
    XMSG* login = nullptr;
    auto it = m_mapWait.find(pMsg->seq);
    if (pMsg->seq != 0 && it != m_mapWait.end() && it->second->pMsg->id == ECMD_LOGIN) {
        login = TakeWait(pMsg->seq);
    } else if (m_nState == STATE_LOGGING_IN && m_bLoginConnecting) {
        // The link answers one connect at a time: a login that started while
        // an earlier connect was running gets that connect's result.
        auto cur = m_mapWait.find(m_nLoginSeq);
        if (cur != m_mapWait.end() && cur->second->pMsg->id == ECMD_LOGIN) login = TakeWait(m_nLoginSeq);
    }
    if (!login) {
        // A connect whose login was cancelled or timed out: close the link
        // again unless a login or a session uses it.
        if ((m_nState == STATE_IDLE || m_nState == STATE_LINK_LOST) && pMsg->param1 == NET_OK) CloseQuietly();
        return;
    }
    m_bLoginConnecting = false;
    const int result = pMsg->param1;
    // NET_ERR_ALREADY means the link is already up, which is as good as a fresh connect for
    // sending the login.
    if (result != NET_OK && result != NET_ERR_ALREADY) {
        m_nState = STATE_IDLE;
        NewSeq();
        AnswerTaken(login, result, true, nullptr);
        return;
    }
    m_nLoginSeq = NewSeq();
    // The wait map takes its own reference to the request, so the one from TakeWait is released
    // below, after param2 has been read for the send.
    AddWait(m_nLoginSeq, login);
    XData* pkt = nullptr;
    if (CanBuild()) pkt = MakeLoginPacket(uint32_t(m_nLoginSeq), 0, login->Record<SNetLoginInfo>());
    SendPacket(pkt, login->param2, m_nLoginSeq);
    login->Release();
}

void CNetDevice::OnLogout(XMSG* pMsg) {
    switch (m_nState) {
        case STATE_LOGGING_IN: {
            // The running login ends here: it is answered as cancelled, the
            // logout as done, and a link that is already up is closed.
            auto it = m_mapWait.find(m_nLoginSeq);
            if (it != m_mapWait.end() && it->second->pMsg->id == ECMD_LOGIN)
                AnswerTaken(TakeWait(m_nLoginSeq), EE_MSG_CANCELLED, true, nullptr);
            m_nState = STATE_IDLE;
            // While the connect is still running there is no link to close yet. Its result will
            // then find no login in OnConnectResult, which closes the link quietly because the
            // state is idle.
            if (!m_bLoginConnecting) CloseQuietly();
            m_bLoginConnecting = false;
            Answer(pMsg, NET_OK);
            return;
        }
        case STATE_LOGGED_IN: {
            // The answer comes later: OnDisconnectResult finds the logout under this number and
            // only then sets the state to idle. Until that happens the device still counts as
            // logged in.
            const int seq = NewSeq();
            AddWait(seq, pMsg);
            PostMsg(m_hConnection,
                    new XMSG(m_hObject, E_NET_DISCONNECT, 0, pMsg->param2, 0, nullptr, "", nullptr, seq));
            return;
        }
        default:
            Answer(pMsg, NET_OK);
            return;
    }
}

// Handles every close of the link. A quiet close is ignored first, since a newer login may already
// be under way. Otherwise the session's resources are dropped, and the close then ends exactly one
// thing: the logout that asked for it, the running login, or the session itself, which is reported
// as a lost link.
void CNetDevice::OnDisconnectResult(XMSG* pMsg) {
    if (m_nQuietCloseSeq != 0 && pMsg->seq == m_nQuietCloseSeq) {
        m_nQuietCloseSeq = 0;
        return;
    }
    NewSeq();
    StopKeepAlive();
    DestroyChannels(false);
    OnSetIntAttr(ENET_ATTR_TALKING, 0);
    CloseUpgradeFile();
    // An upgrade cannot go on over a closed link.
    OnSetIntAttr(ENET_ATTR_UPGRADING, 0);

    XMSG* logout = nullptr;
    auto it = m_mapWait.find(pMsg->seq);
    if (pMsg->seq != 0 && it != m_mapWait.end() && it->second->pMsg->id == ECMD_LOGOUT)
        logout = TakeWait(pMsg->seq);
    if (logout) {
        m_nState = STATE_IDLE;
        XLog(XLOG_TRACE, 0, "SDK_LOG", "LOGOUT: Dev %d, Result %d", m_hObject, pMsg->param1);
        AnswerTaken(logout, pMsg->param1, false, pMsg->pObject);
        return;
    }
    if (m_nState == STATE_LOGGING_IN) {
        // The link under a running login dropped: the login ends now with
        // the close result (a later login must not race a stale one).
        auto login = m_mapWait.find(m_nLoginSeq);
        if (login != m_mapWait.end() && login->second->pMsg->id == ECMD_LOGIN) {
            m_nState = STATE_IDLE;
            m_bLoginConnecting = false;
            AnswerTaken(TakeWait(m_nLoginSeq), pMsg->param1, true, nullptr);
            return;
        }
    }
    m_nState = STATE_LINK_LOST;
    if (IsObjValid(m_hDisconnectReceiver))
        PostMsg(m_hDisconnectReceiver, new XMSG(m_hObject, EMSG_DEV_ON_DISCONNECT, pMsg->param1));
}

// ---- answers ----

void CNetDevice::OnAnswer(XMSG* pMsg) {
    // Ends the waiting request that the event's number points to. Late answers, and those under
    // number 0, find no request and are dropped.
    XMSG* req = TakeAnswer(pMsg->seq);
    if (!req) return;
    const int result = pMsg->param1;
    // A send that failed comes back with our own packet: no answer body.
    IReferable* body = pMsg->sender == m_hObject ? nullptr : pMsg->pObject;
    switch (req->id) {
        case ECMD_LOGIN:
            FinishLogin(req, pMsg);
            return;
        case ECMD_MEDIA_CONTROL:
            FinishMediaControl(req, pMsg);
            return;
        case ECMD_ALARM_GUARD:
            // On a guard request param1 is the handle that will receive alarms. It is read before
            // AnswerTaken overwrites param1 with the result, and only a genuine guard answer may
            // change the receiver.
            if (pMsg->id == E_NET_GUARD_ANSWER && result == NET_OK) m_hAlarmReceiver = req->param1;
            AnswerTaken(req, result, false, body);
            return;
        case ECMD_ALARM_UNGUARD:
            if (pMsg->id == E_NET_UNGUARD_ANSWER && result == NET_OK) m_hAlarmReceiver = 0;
            AnswerTaken(req, result, false, body);
            return;
        case ECMD_SNAP:
            // OnSnap stopped the keep-alive, so it is restarted whatever the result was. Otherwise
            // a failed snapshot would leave the link unwatched.
            StartKeepAlive();
            AnswerTaken(req, result, true, body);
            return;
        default:
            AnswerTaken(req, result, true, body);
            return;
    }
}

// Settles the login state before the client is answered, so a command sent in reaction to the
// answer already finds the session set.
void CNetDevice::FinishLogin(XMSG* req, XMSG* pMsg) {
    int result = pMsg->param1;
    // Only a login answer logs in; anything else under the login's number
    // (a failed send, a time-out) ends it.
    if (pMsg->id != E_NET_LOGIN_ANSWER && result == NET_OK) result = -1;
    if (result == NET_OK) {
        m_nState = STATE_LOGGED_IN;
        // The session number arrives in param3. SessionId reads ENET_ATTR_SESSION for every later
        // packet, and GetChannel copies it into new channels.
        OnSetIntAttr(ENET_ATTR_SESSION_ID, pMsg->param3);
        OnSetIntAttr(ENET_ATTR_SESSION, pMsg->param3);
        StartKeepAlive();
    } else {
        m_nState = STATE_IDLE;
    }
    m_bLoginConnecting = false;
    IReferable* body = pMsg->sender == m_hObject ? nullptr : pMsg->pObject;
    XData* d = dynamic_cast<XData*>(body);
    XLog(XLOG_TRACE, 0, "SDK_LOG", "LOGIN : dev %ld, result: %d, content: %s", long(m_hObject), result,
         d ? DevPtlLogText(d->m_pBuf, int(d->m_nLen)).c_str() : "");
    AnswerTaken(req, result, true, body);
}

// ---- media ----

void CNetDevice::OnMediaControl(XMSG* pMsg) {
    // A start goes to the stream's channel first. When the channel reports ready, OnChannelReady
    // asks the device under a new number, and FinishMediaControl handles the device's answer.
    // Actions from MEDIA_ACT_CLAIM upwards on other than DSS media go straight to the device,
    // because their channel already exists or needs no preparation.
    auto* rec = pMsg->Record<SMediaControlInfo>(true);
    if (!rec || !ChannelMap(rec->nMediaType)) {
        Answer(pMsg, NET_ERR_PAYLOAD, true);
        return;
    }
    const int kind = rec->nMediaType;
    const int action = rec->nAction;
    if (kind != MEDIA_DSS && !LoggedIn()) {
        Answer(pMsg, NET_ERR_NOT_LOGIN, true);
        return;
    }
    const int seq = NewSeq();
    const int key = StreamKey(rec);
    const int channel = GetChannel(kind, key);
    if (channel == 0) {
        // No link object for the stream (link kind not available).
        Answer(pMsg, NET_ERR_CONNECT, true);
        return;
    }
    // Must run before AddWait. Once registered, a new start would match its own kind and key and
    // be cancelled along with the older ones.
    if (action == MEDIA_ACT_START || action == MEDIA_ACT_STOP) CancelStarts(kind, key);
    AddWait(seq, pMsg);
    XData* record = pMsg->Data();
    if (kind == MEDIA_DSS && (action == MEDIA_ACT_PAUSE || action == MEDIA_ACT_CONTINUE)) {
        // DSS pause and continue are settled by the channel alone, with a fixed timeout in place
        // of the caller's. The channel gets its own copy of the record, apart from the one the
        // waiting request holds.
        XData* copy = CopyOfData(pMsg);
        PostMsg(channel, new XMSG(m_hObject, E_NET_MEDIA_CONTROL, pMsg->param1, kDssPauseTimeoutMs, 0,
                                  copy->m_pBuf, "", copy, seq, pMsg->target));
        return;
    }
    if (action >= MEDIA_ACT_CLAIM) {
        if (kind == MEDIA_DSS) return;
        // The stream type in the caller's record is replaced by the one the channel holds, so that
        // the packet names the stream actually running.
        if (action == MEDIA_ACT_PAUSE || action == MEDIA_ACT_CONTINUE)
            rec->nStreamType = GetObjIntAttr(channel, ENET_ATTR_STREAM);
        XData* pkt = CanBuild() ? MakeMediaControlPacket(uint32_t(seq), SessionId(), rec) : nullptr;
        SendPacket(pkt, pMsg->param2, seq);
        return;
    }
    if (action == MEDIA_ACT_STOP && kind != MEDIA_DSS) {
        // The device is told at once; nothing waits for its answer.
        XData* pkt = CanBuild() ? MakeMediaControlPacket(uint32_t(-1), SessionId(), rec) : nullptr;
        SendPacket(pkt, pMsg->param2, -1);
    }
    // The channel works under the request's own number, so its report leads back to the waiting
    // request. A stop reaches this point too, after the device has been told.
    PostMsg(channel, new XMSG(m_hObject, E_NET_MEDIA_CONTROL, pMsg->param1, pMsg->param2, 0, record->m_pBuf,
                              "", record, seq, pMsg->target));
}

// Ends each waiting start for the same kind and key and answers it as EE_MSG_CANCELLED. Stops and
// other actions stay waiting.
void CNetDevice::CancelStarts(int kind, int key) {
    // Neither a late report of its channel nor a late device answer finds it
    // afterwards, and a start that ends here is never restarted: the stream's
    // newer request owns the channel.
    for (auto it = m_mapWait.begin(); it != m_mapWait.end();) {
        const XMSG* req = it->second->pMsg.get();
        const int seq = it->first;
        // The iterator moves on before TakeWait removes the entry. Erasing from a std::map
        // invalidates only iterators to the erased element, so the loop can go on.
        ++it;
        const auto* rec = req->id == ECMD_MEDIA_CONTROL ? req->Record<SMediaControlInfo>(true) : nullptr;
        if (!rec || rec->nAction != MEDIA_ACT_START || rec->nMediaType != kind || StreamKey(rec) != key)
            continue;
        XLog(XLOG_TRACE, 0, "SDK_LOG", "MediaControl: Dev %ld, start superseded, MediaType %d, Channel %d",
             long(m_hObject), kind, rec->nChannel);
        AnswerTaken(TakeWait(seq), EE_MSG_CANCELLED, true, nullptr);
    }
}

void CNetDevice::OnChannelReady(XMSG* pMsg) {
    // Adopts the reference from TakeAnswer, so each return releases it. AddWait below keeps a
    // reference of its own for the second wait.
    CAutoRelease<XMSG> req(TakeAnswer(pMsg->seq), kAdoptRef);
    if (!req || pMsg->param1 != NET_OK || req->id != ECMD_MEDIA_CONTROL) return;
    // The channel's link is up and claimed: ask the device for the stream.
    const int seq = NewSeq();
    AddWait(seq, req.get());
    auto* rec = req->Record<SMediaControlInfo>(true);
    XData* pkt = CanBuild() && rec ? MakeMediaControlPacket(uint32_t(seq), SessionId(), rec) : nullptr;
    SendPacket(pkt, req->param2, seq);
}

// Closes a media request: updates the talk flag, resets the channel where needed, logs, and
// answers last, because rec points into the request that AnswerTaken releases.
void CNetDevice::FinishMediaControl(XMSG* req, XMSG* pMsg) {
    auto* rec = req->Record<SMediaControlInfo>(true);
    const int result = pMsg->param1;
    if (!rec) {
        AnswerTaken(req, result, true, nullptr);
        return;
    }
    const int kind = rec->nMediaType;
    const int action = rec->nAction;
    const int key = StreamKey(rec);
    if (kind == MEDIA_DOWNLOAD && action == MEDIA_ACT_STOP) {
        // A finished download stop is released here without an answer being posted to its target.
        req->Release();
        return;
    }
    if (action == MEDIA_ACT_START && result != NET_OK) {
        char debug[1024] = {};
        DumpHandleDebugInfo(pMsg->sender, debug, int(sizeof debug));
        req->SetText(debug);
        // The channel starts over; a fresh number keeps its report from
        // taking another request.
        const int channel = GetChannel(kind, key, false);
        // A start refused for any reason but NET_ERR_CONNECT makes the channel start over. The
        // lookup does not create channels, so one that is already gone stays gone.
        if (result != NET_ERR_CONNECT && channel != 0) {
            XData* copy = CopyOfData(req);
            PostMsg(channel, new XMSG(m_hObject, E_NET_MEDIA_CONTROL, 0, kRestartTimeoutMs, 0, copy->m_pBuf,
                                      pMsg->szStr, copy, NewSeq(), pMsg->target));
        }
    }
    if (kind == MEDIA_TALK && result == NET_OK) {
        // This flag gates OnTalkData: audio is forwarded only between a successful talk start and
        // a successful stop or a lost link.
        if (action == MEDIA_ACT_START) OnSetIntAttr(ENET_ATTR_TALKING, 1);
        if (action == MEDIA_ACT_STOP) OnSetIntAttr(ENET_ATTR_TALKING, 0);
    }
    if (action == MEDIA_ACT_PAUSE && result == NET_OK && kind != MEDIA_DSS) {
        // The paused stream's partial input is dropped.
        const int channel = GetChannel(kind, key, false);
        if (channel != 0) {
            XData* copy = CopyOfData(req);
            PostMsg(channel, new XMSG(m_hObject, E_NET_MEDIA_CONTROL, 0, kPauseResetTimeoutMs, 0,
                                      copy->m_pBuf, "", copy, NewSeq()));
        }
    }
    XLog(XLOG_TRACE, 0, "SDK_LOG",
         "MediaControl: Dev %ld, Result %d, MediaType %d, Control %d, Channel %d, StreamType %d, "
         "PlayBackMode %d, "
         "FileName[%s]",
         long(m_hObject), result, kind, action, rec->nChannel, rec->nStreamType, rec->nByTime,
         std::string(rec->szFileName, strnlen(rec->szFileName, sizeof rec->szFileName)).c_str());
    AnswerTaken(req, result, true, nullptr);
}

void CNetDevice::OnTalkData(XMSG* pMsg) {
    // Audio is dropped without an answer when no talk is running. The channel lookup uses key 0
    // and creates nothing, so stray audio cannot open a stream.
    if (!GetIntAttr(ENET_ATTR_TALKING) || !pMsg->pObject) return;
    const int channel = GetChannel(pMsg->param1, 0, false);
    if (channel == 0) return;
    XData* audio = pMsg->Data();
    PostMsg(channel, new XMSG(m_hObject, E_NET_MEDIA_DATA_SEND, pMsg->param1, pMsg->param2, 0,
                              audio ? audio->m_pBuf : nullptr, "", pMsg->pObject));
}

// ---- device commands ----

void CNetDevice::OnDevPtl(XMSG* pMsg) {
    // The effective timeout is written back before the request is registered, so the waiting
    // request and the send carry the same value. A command without a payload goes out with a null
    // body and length 0.
    pMsg->param2 = CommandTimeout(pMsg);
    const int seq = NewSeq();
    AddWait(seq, pMsg);
    XData* body = pMsg->Data();
    int len = body ? int(body->m_nLen) : 0;
    XData* pkt = nullptr;
    if (CanBuild())
        pkt = MakeDevPtlPacket(pMsg->param1, SessionId(), body ? body->m_pBuf : nullptr, &len,
                               pMsg->pData != nullptr ? 1 : 0, uint32_t(seq));
    SendPacket(pkt, pMsg->param2, seq);
}

void CNetDevice::OnAlarmGuard(XMSG* pMsg, bool on) {
    const int seq = NewSeq();
    AddWait(seq, pMsg);
    XData* pkt = nullptr;
    if (CanBuild())
        pkt = on ? MakeAlarmGuardPacket(uint32_t(seq), SessionId())
                 : MakeAlarmUnguardPacket(uint32_t(seq), SessionId());
    SendPacket(pkt, pMsg->param2, seq);
}

void CNetDevice::OnSnap(XMSG* pMsg) {
    // No keep-alive while the device takes the picture.
    StopKeepAlive();
    const int seq = NewSeq();
    AddWait(seq, pMsg);
    XData* pkt = CanBuild() ? MakeSnapPacket(uint32_t(seq), SessionId(), pMsg->param1) : nullptr;
    SendPacket(pkt, pMsg->param2, seq);
}

// Common start of the commands that carry a fixed record. On success the request is waiting under
// *seq and the returned pointer refers to its payload. On null the request has already been
// answered and the caller must simply return.
template <class T>
T* CNetDevice::RegisterRecord(XMSG* pMsg, int* seq) {
    auto* rec = pMsg->Record<T>(true);
    if (!rec) {
        Answer(pMsg, NET_ERR_PAYLOAD, true);
        return nullptr;
    }
    *seq = NewSeq();
    AddWait(*seq, pMsg);
    return rec;
}

// Counterpart of RegisterRecord, to be called only after it succeeded. Without a packet it takes
// the request back out of the wait map and answers NET_ERR_NO_PACKET at once.
bool CNetDevice::SendRegistered(XMSG* pMsg, int seq, XData* pkt) {
    if (!pkt) {
        AnswerTaken(TakeWait(seq), NET_ERR_NO_PACKET, true, nullptr);
        return false;
    }
    SendPacket(pkt, pMsg->param2, seq);
    return true;
}

void CNetDevice::OnPTZ(XMSG* pMsg) {
    int seq = 0;
    auto* rec = RegisterRecord<SPTZControlInfo>(pMsg, &seq);
    if (!rec) return;
    SendRegistered(pMsg, seq, CanBuild() ? MakePTZControlPacket(uint32_t(seq), SessionId(), rec) : nullptr);
}

void CNetDevice::OnTUpData(XMSG* pMsg) {
    int seq = 0;
    auto* rec = RegisterRecord<STransControlInfo>(pMsg, &seq);
    if (!rec) return;
    XData* pkt = CanBuild() ? MakeTUpDataPacket(uint32_t(seq), SessionId(), rec) : nullptr;
    // The receivers are set up before the packet is posted, so the first uploaded data already
    // finds them. If no packet could be built, the existing routing stays untouched. Both maps
    // change together because OnUploadData needs an entry in each.
    if (pkt) {
        if (rec->bStop) {
            m_mapUploadReceiver.erase(rec->nType);
            m_mapUploadTag.erase(rec->nType);
        } else {
            m_mapUploadReceiver[rec->nType] = pMsg->target;
            m_mapUploadTag[rec->nType] = rec->nReceiver;
        }
    }
    SendRegistered(pMsg, seq, pkt);
}

void CNetDevice::OnTransCom(XMSG* pMsg) {
    int seq = 0;
    auto* rec = RegisterRecord<STransControlInfo>(pMsg, &seq);
    if (!rec) return;
    XData* pkt = CanBuild() ? MakeTransPacket(uint32_t(seq), SessionId(), rec) : nullptr;
    if (pkt) {
        if (rec->bStop)
            m_mapSerialReceiver.erase(rec->nType);
        else
            m_mapSerialReceiver[rec->nType] = rec->nReceiver;
    }
    SendRegistered(pMsg, seq, pkt);
}

void CNetDevice::OnTransComData(XMSG* pMsg) {
    XData* data = pMsg->Data();
    if (!data) {
        Answer(pMsg, NET_ERR_PAYLOAD, true);
        return;
    }
    const int seq = NewSeq();
    AddWait(seq, pMsg);
    XData* pkt = nullptr;
    if (CanBuild())
        pkt = MakeTransDataPacket(uint32_t(seq), SessionId(), pMsg->param1, data->m_pBuf, int(data->m_nLen));
    SendPacket(pkt, pMsg->param2, seq);
}

void CNetDevice::OnPrepared(XMSG* pMsg) {
    auto* prepared = dynamic_cast<INetPreparedPacket*>(pMsg->pObject);
    if (!prepared) {
        Answer(pMsg, NET_ERR_PAYLOAD, true);
        return;
    }
    pMsg->param2 = CommandTimeout(pMsg);
    // The packet is ready-made with its number, so the request must wait under that number and not
    // under one from NewSeq.
    const int seq = prepared->GetSeq();
    AddWait(seq, pMsg);
    SendPacket(prepared->GetPacket(), pMsg->param2, seq);
}

void CNetDevice::OnPreparedAnswer(XMSG* pMsg) {
    // An event without an object is ignored and leaves the request waiting. Otherwise that object
    // becomes the answer's payload, and param64 is carried over with it.
    if (!pMsg->pObject) return;
    XMSG* req = TakeAnswer(pMsg->seq);
    if (!req) return;
    req->id = ECMD_PREPARED;
    req->param64 = pMsg->param64;
    AnswerTaken(req, pMsg->param1, false, pMsg->pObject);
}

// ---- alarm, uploaded data, serial data ----

void CNetDevice::OnAlarm(XMSG* pMsg) {
    // Alarms are dropped unless a guard request succeeded and its receiver still exists. The
    // message names -1 as sender, not the device's handle.
    if (!IsObjValid(m_hAlarmReceiver)) return;
    XData* d = pMsg->Data();
    PostMsg(m_hAlarmReceiver,
            new XMSG(-1, EDEV_CMD_ALARM, 0, 0, 0, d ? d->m_pBuf : nullptr, "", pMsg->pObject));
}

void CNetDevice::OnUploadData(XMSG* pMsg) {
    const int type = pMsg->param2;
    auto rcv = m_mapUploadReceiver.find(type);
    auto tag = m_mapUploadTag.find(type);
    // Data of a type that nobody asked for, or whose upload was stopped, is dropped. The type is
    // the map key and is passed on in param2.
    if (rcv == m_mapUploadReceiver.end() || tag == m_mapUploadTag.end()) return;
    XData* d = pMsg->Data();
    PostMsg(rcv->second, new XMSG(m_hObject, EDEV_CMD_ON_TUPDATA, 1, type, 0, d ? d->m_pBuf : nullptr, "",
                                  pMsg->pObject, 0, tag->second));
}

void CNetDevice::OnSerialData(XMSG* pMsg) {
    auto it = m_mapSerialReceiver.find(pMsg->param2);
    if (it == m_mapSerialReceiver.end()) return;
    XData* d = pMsg->Data();
    PostMsg(it->second, new XMSG(-1, EDEV_CMD_ON_TRANSCOM_DATA, 1, pMsg->param2, 0, d ? d->m_pBuf : nullptr,
                                 "", pMsg->pObject));
}

// ---- firmware upgrade ----

void CNetDevice::OnUpgrade(XMSG* pMsg) {
    // Step 1 starts an upgrade. Mode 0 sends a local file in blocks, while modes 1 and 2 only send
    // a request to the device and read no file here.
    const int step = pMsg->param1;
    if (step == 1) m_hUpgradeReceiver = pMsg->target;
    if (GetIntAttr(ENET_ATTR_UPGRADING)) {
        Answer(pMsg, NET_ERR_UPGRADING);
        return;
    }
    auto* rec = pMsg->Record<SUpgradeControlInfo>();
    if (!rec) {
        Answer(pMsg, NET_ERR_PAYLOAD);
        return;
    }
    const std::string path(rec->szFileName, strnlen(rec->szFileName, sizeof rec->szFileName));
    // A missing file is refused before the device is asked to enter its upgrade state.
    if (rec->nMode == 0 && step == 1 && FileSizeOf(path.c_str()) < 0) {
        Answer(pMsg, NET_ERR_FILE);
        return;
    }
    // Upgrade commands and their answers carry request number 0.
    AddWait(0, pMsg);
    if (step == 0) OnSetIntAttr(ENET_ATTR_UPGRADING, 0);
    const bool build = CanBuild();
    switch (rec->nMode) {
        case 0:
            SendPacket(build ? MakeSystemUpgradePacket(0, SessionId(), step == 1) : nullptr, pMsg->param2, 0);
            return;
        case 1:
        case 2:
            if (step == 1) {
                XData* pkt = nullptr;
                if (build)
                    pkt = rec->nMode == 1 ? MakeReqVersionPacket(0, SessionId(), rec, 1)
                                          : MakeStartUpgradeReqPacket(0, SessionId(), rec, 1);
                SendPacket(pkt, pMsg->param2, 0);
            } else {
                OnSetIntAttr(ENET_ATTR_UPGRADING, 0);
                // Nothing is sent to the device for these modes unless step is 1, so the request
                // just registered is taken back and answered here.
                AnswerTaken(TakeWait(0), NET_OK, false, nullptr);
            }
            return;
        default:
            return;
    }
}

void CNetDevice::OnUpgradeAnswer(XMSG* pMsg) {
    // The only caller that may take the request waiting under number 0.
    XMSG* req = TakeAnswer(pMsg->seq, true);
    if (!req) return;
    auto* rec = req->Record<SUpgradeControlInfo>();
    if (req->id != ECMD_UPGRADE_CONTROL || !rec) {
        AnswerTaken(req, pMsg->param1, true, pMsg->pObject);
        return;
    }
    int result = pMsg->param1;
    const int step = req->param1;
    if (result == NET_OK && step == 1) {
        // No keep-alive while the device takes its firmware; an abort keeps it.
        StopKeepAlive();
        if (rec->nMode == 1 || rec->nMode == 2) {
            OnSetIntAttr(ENET_ATTR_UPGRADING, 1);
            m_hUpgradeReceiver = req->target;
        } else if (rec->nMode == 0) {
            // The device accepted the upgrade: the firmware goes out block by block.
            const std::string path(rec->szFileName, strnlen(rec->szFileName, sizeof rec->szFileName));
            // Time has passed since OnUpgrade measured the file, so it is measured and opened
            // again. As the device has already accepted, a failure here also sends it the packet
            // that ends the upgrade.
            const int64_t size = FileSizeOf(path.c_str());
            FILE* f = size >= 0 ? fopen(path.c_str(), "rb") : nullptr;
            if (!f) {
                result = NET_ERR_FILE;
                SendPacket(CanBuild() ? MakeSystemUpgradePacket(0, SessionId(), false) : nullptr,
                           kUpgradeSendTimeoutMs, 0);
            } else {
                OnSetIntAttr(ENET_ATTR_UPGRADING, 1);
                CloseUpgradeFile();
                m_pUpgradeFile = f;
                OnSetIntAttr(ENET_ATTR_UPGRADE_READ, 0);
                OnSetIntAttr(ENET_ATTR_UPGRADE_BLOCK, 0);
                OnSetIntAttr(ENET_ATTR_UPGRADE_SIZE, int(size));
                // Sends only the first block on its way. Each later one is read when the device
                // reports progress, so the device sets the pace.
                ReadUpgradeBlock();
            }
        }
    }
    AnswerTaken(req, result, false, nullptr);
}

// Reads one block and posts it to this object for OnUpgradeBlock to send. The end shows only as a
// read of 0 bytes, so a last, separate message with param1 1 and no data follows the blocks. A
// file of two and a half blocks gives data messages 0, 1 and 2 and the end message 3.
void CNetDevice::ReadUpgradeBlock() {
    if (!m_pUpgradeFile) return;
    std::vector<char> buf(kUpgradeBlockSize);
    const size_t n = fread(buf.data(), 1, buf.size(), m_pUpgradeFile);
    const int blockNo = GetIntAttr(ENET_ATTR_UPGRADE_BLOCK);
    // A read of 0 bytes can mean the end or an error, and ferror decides which. On an error the
    // device is told to stop and the receiver gets NET_ERR_FILE.
    if (n == 0 && ferror(m_pUpgradeFile)) {
        // A firmware that cannot be read to its end must not be finished.
        CloseUpgradeFile();
        OnSetIntAttr(ENET_ATTR_UPGRADING, 0);
        SendPacket(CanBuild() ? MakeSystemUpgradePacket(0, SessionId(), false) : nullptr,
                   kUpgradeSendTimeoutMs, 0);
        PostMsg(m_hUpgradeReceiver, new XMSG(m_hObject, ECMD_UPGRADE_PROCESS, NET_ERR_FILE, 0, 0));
        return;
    }
    XMSG* msg;
    if (n == 0) {
        OnSetIntAttr(ENET_ATTR_UPGRADING, 0);
        CloseUpgradeFile();
        msg = new XMSG(m_hObject, E_NET_UPGRADE_BLOCK, 1, 0, 0, nullptr, "", nullptr, blockNo);
    } else {
        XData* block = new XData(buf.data(), int(n));
        OnSetIntAttr(ENET_ATTR_UPGRADE_READ, GetIntAttr(ENET_ATTR_UPGRADE_READ) + int(n));
        msg = new XMSG(m_hObject, E_NET_UPGRADE_BLOCK, 0, 0, 0, block->m_pBuf, "", block, blockNo);
    }
    OnSetIntAttr(ENET_ATTR_UPGRADE_BLOCK, blockNo + 1);
    PostMsg(m_hObject, msg);
}

// In this message seq is the block number, not a request number. The packet itself is sent under
// request number 0, so OnAnswer ignores what comes back for it.
void CNetDevice::OnUpgradeBlock(XMSG* pMsg) {
    XData* d = pMsg->Data();
    XData* pkt = nullptr;
    if (CanBuild())
        pkt = MakeUpgradeDataPacket(uint32_t(pMsg->seq), SessionId(), d ? d->m_pBuf : nullptr,
                                    d ? int(d->m_nLen) : 0, pMsg->param1 == 1);
    SendPacket(pkt, kUpgradeSendTimeoutMs, 0);
}

void CNetDevice::OnUpgradeProgress(XMSG* pMsg) {
    // param2 packs two 16-bit values, the kind in the upper half and the progress in the lower.
    // 0x00010032 gives kind 1 and progress 50.
    const int kind = int((uint32_t(pMsg->param2) >> 16) & 0xFFFF);
    int progress = pMsg->param2 & 0xFFFF;
    // While the file is open, a good report of kind 0 asks for the next block, and the progress is
    // worked out from the bytes read so far, including the block just queued. After the end of the
    // file the device's own figure is passed on.
    if (kind == 0 && pMsg->param1 == NET_OK && m_pUpgradeFile) {
        ReadUpgradeBlock();
        const int64_t size = GetIntAttr(ENET_ATTR_UPGRADE_SIZE);
        // Widening to 64 bits before the multiplication matters: 50000000 bytes read times 100 is
        // 5000000000, beyond a 32-bit int. The division rounds down, and a size of 0 gives 0.
        progress = size > 0 ? int(int64_t(GetIntAttr(ENET_ATTR_UPGRADE_READ)) * 100 / size) : 0;
    }
    PostMsg(m_hUpgradeReceiver, new XMSG(m_hObject, ECMD_UPGRADE_PROCESS, pMsg->param1, kind, progress));
}

// ---- keep-alive ----

void CNetDevice::StartKeepAlive() {
    // Stopping first keeps it to one timer however often this is called.
    StopKeepAlive();
    m_nKeepAliveTimer =
        XSetTimer(m_hObject, m_nKeepAlivePeriod, new XMSG(-1, E_NET_KEEPALIVE_TICK, int(SessionId())));
    // The silence is counted from now. After a pause for a snapshot the old time could already be
    // past the limit, and the first tick would close a working link.
    m_nLastKeepAlive = int64_t(XClock::NowMs());
}

void CNetDevice::StopKeepAlive() {
    if (m_nKeepAliveTimer != 0) XKillTimer(m_nKeepAliveTimer);
    m_nKeepAliveTimer = 0;
}

void CNetDevice::OnKeepAliveTick() {
    // A tick already queued when the timer was stopped can still arrive, and the zero handle makes
    // it harmless. During an upgrade neither the time-out check nor a keep-alive takes place.
    if (m_nKeepAliveTimer == 0 || GetIntAttr(ENET_ATTR_UPGRADING)) return;
    // The limit itself is still allowed: with a timeout of 30000 and the last answer at 100000, a
    // tick at 130000 sends another keep-alive and one at 130001 closes the link.
    if (int64_t(XClock::NowMs()) - m_nLastKeepAlive > m_nKeepAliveTimeout) {
        // A fresh number: the close must reach the disconnect receiver, not
        // answer whatever request happens to wait under the latest number.
        StopKeepAlive();
        PostMsg(m_hConnection,
                new XMSG(m_hObject, E_NET_DISCONNECT, 0, kCloseTimeoutMs, 0, nullptr, "", nullptr, NewSeq()));
        return;
    }
    XData* pkt = CanBuild() ? MakeKeepAlivePacket(0, SessionId()) : nullptr;
    // Goes to the front of the connection's queue, so that waiting packets do not hold it back.
    SendPacket(pkt, kKeepAliveSendTimeoutMs, 0, true);
}

}  // namespace ZIreRUV
