// CDeviceV2: the SDK's object for one device, named by its serial number (or
// the address that stands in its place). The registry creates it on the first
// request for the device and keeps its handle; the function API, the media
// players and the registry post it messages. It reaches the device through
// one device network session of the net layer and turns the session's
// answers into results for whoever asked.
//
// It is a message object run by the worker pool: every member is touched only
// by the one worker that runs its current message, so it has no lock; its
// state is private and its handlers check the rule in debug builds. Each
// request family keeps its requests and the handling of their answers in
// one file (DeviceConfigReq.cpp, DeviceFileReq.cpp, DevicePtzTalkReq.cpp,
// DeviceUpgradeReq.cpp, DeviceMediaReq.cpp); DeviceDispatch.cpp and
// DeviceNetResult.cpp hold the {id, handler} tables that reach them.
#pragma once

#include <atomic>

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "sdk/device/DeviceMsgIds.h"
#include "sdk/device/DeviceRecords.h"
#include "sdk/device/DeviceReq.h"
#include "sdk/net/DevPtl.h"
#include "sdk/net/ZIreRUV.h"
#include "sdk/runtime/ConfigSystem.h"
#include "sdk/runtime/XErrors.h"
#include "sdk/runtime/XMSG.h"

struct cJSON;

// SDK error code of a device result index (0 and 100 give 0; unknown EE_FAILED).
int DevResultToError(int devResult);

// A net command waiting for its answer (value of m_mapCmd, keyed by the
// request number ZIreRUV_SendMsg returned). A new entry is all zero with an
// empty name and hSender -1.
struct SDevPtlCmdInfo {
    int nMsgId = 0;   // id of the request that caused the command
    SZString name;    // configuration or command name
    int nParam1 = 0;  // -100 marks the object's own "SystemFunction" read after login
    int nParam2 = 0;
    CAutoRelease<IReferable> pObject;  // data kept for the answer
    int hSender = -1;
    int hReply = 0;
    int nSeq = 0;
    int nAnswerSeq = 0;  // the sequence number the request's own answer carries
};

// A request parked until a net answer (the login answer 11001) arrives.
struct SWaitMsgInfo {
    int nMsgId = 0;
    SZString name;
    CAutoRelease<XMSG> pMsg;
};

// One live stream (40 bytes).
struct SMediaInfo {
    int nMediaType = 0;  // 0 live
    int nChannel = 0;
    int nStream = 0;       // 0 main, 1 extra
    int nReqNo = 0;        // request number of the start that owns the entry: answers of others are ignored
    int64_t nStarted = 0;  // 1 once the device confirmed the start
    int nPlaying = 0;      // 0 while the player has the stream paused
    int hPlayer = 0;
    int nReqParam = 0;   // first parameter of the start request, sent again at a restart
    int nMediaCode = 0;  // media kind carried in SMediaControlInfo: 0, or 4 through DSS
};
static_assert(sizeof(SMediaInfo) == 40);

// One playback or download of a device recording (32 bytes).
struct SNetFileSender {
    int hReceiver = 0;  // told when the device is logged out
    int hPlayer = 0;
    int hDevice = 0;
    int nStarted = 0;
    int nChannel = 0;
    int nReqNo = 0;      // request number of the start that owns the entry: answers of others are ignored
    int64_t nState = 0;  // 0 new, 1 running, 2 a restart was requested
};
static_assert(sizeof(SNetFileSender) == 32);

// No members of its own: the serial number lives in string attribute 10000.
class CDeviceBase : public CMSGObject {
public:
    explicit CDeviceBase(const char* serial);
    ~CDeviceBase() override;
};

class CDeviceV2 : public CDeviceBase {
public:
    // saveDevInfo: store what the device reports about itself in the
    // on-phone device database (registry devices 1, download devices 0).
    // downloadDevice: the registry's download device of the serial, which
    // serves record downloads only.
    CDeviceV2(const char* serial, int saveDevInfo, bool downloadDevice = false);
    // Run by the manager (or DestroyObj), never directly.
    ~CDeviceV2() override;

    // Ids 11000-11025 go to OnNetResult, every other id to OnUserMsg(msg, 1). 0.
    int OnMsg(XMSG* pMsg) override;

    // Fills the leading fields of a zeroed SMediaControlInfo. A null file name
    // gives the placeholder name; a time of 0 or less gives 1 January 2015 day 0.
    static void InitMediaControl(ZIreRUV::SMediaControlInfo* info, int channel, int action, int media,
                                 int stream, int extra, const char* fileName, int64_t beginTime,
                                 int64_t endTime);

    const char* GetSerial() { return GetStrAttr(EDEV_ATTR_SERIAL); }

    // EDEV_ATTR_DEVINFO (any thread): the registry's record of the device
    // was added or changed; a logged-out device may log in with it at the
    // next request, however recent its last failed login. Others: the base.
    int SetAttr(int nKey, void* pData) override;

    // A request of the function API that the object is destroyed before it
    // ran is answered to its reply handle as cancelled (EE_MSG_CANCELLED),
    // if it is one that gets an answer.
    void OnDropMsg(XMSG* pMsg) override;

protected:
    // Answers of the device network session (DeviceNetResult.cpp).
    virtual void OnNetResult(XMSG* pMsg);
    // Requests of the function API, the players and the registry
    // (DeviceDispatch.cpp).
    virtual int OnUserMsg(XMSG* pMsg, int autoLogin);

private:
    // The tests' probe (tests/sdk/device/DeviceProbe.h): it reads and sets
    // the state below only on the object's own worker.
    friend class CDeviceProbe;

    // Every member function below runs on the worker that runs the object's
    // current message (or before its first message, or in its destructor);
    // the entry points check it with XSEQ_CHECK (CMSGObject.h).

    // ---- the frame of every request (DeviceDispatch.cpp) ----

    // At destruction: every request still owed an answer, parked for the
    // login or sent to the device and not answered yet, is answered as
    // cancelled, so that no caller waits for an object that is gone.
    void AnswerOwedAsCancelled();
    // Logged in -> logged out: forgets the streams, tells every playback
    // receiver (5513) and every download receiver (4019), drops the parked
    // picture requests. The session is not told.
    void Logout();
    // Answers the playback start of |requester| that a seek took over, if
    // one is owed: with |result|, or as started when |result| is 0.
    void AnswerOwedStart(uint64_t requester, int result);
    // Every owed start, answered with |result|.
    void AnswerOwedStarts(int result);
    // What a request that needs the session answers while the object is
    // logged out: the last login's error (-100000 before any login answer),
    // or no connection when that login had succeeded (the link was lost
    // since). Never 0: a logged-out object has done nothing it was asked.
    int LoggedOutResult() const;
    // Parks a request until the net answer |netMsgId| (11001: the login) with
    // the name |name| (null: ""); adds one reference. 0.
    int AddWaitMsg(XMSG* pMsg, int netMsgId, const char* name);
    // Hands the requests parked for |netMsgId| and |name| back to OnUserMsg
    // (without automatic login) when |answer| is null, in arrival order, and
    // drops them from the list.
    void FinishWaitMsgs(int netMsgId, const char* name, XMSG* answer);
    // Requests of the families (configuration and commands, file and picture
    // searches, PTZ/talk/options, upgrade, media streams), after the automatic
    // login: 1 when |pMsg| is one of theirs (they answer it), 0 otherwise.
    int OnDevRequest(XMSG* pMsg);
    // Device-protocol answers (11005) of the commands those requests sent:
    // the command-map entry names the family's answer handler.
    void OnDevPtlResult(XMSG* pMsg);
    // Writes the command-map entry of a sent command; when the send failed
    // (no request number) the reply handle gets |nMsgId| with EE_NO_CONNECT at once
    // and the entry's object is released.
    void AddCmd(int reqNo, int nMsgId, const char* name, int nParam1, IReferable* pObject, int hReply,
                int nSeq, int failSeq);
    // The command-map entry of a request number, taken out of the map; false
    // when there is none.
    bool TakeCmd(int reqNo, SDevPtlCmdInfo* out);
    // As TakeCmd, releasing the entry's object: for answers that keep none.
    bool DropCmd(int reqNo, SDevPtlCmdInfo* out);
    // Sends a device-protocol command to the session; its request number.
    int SendDevPtl(int devMsgId, const char* body, int timeoutMs, const char* name, int seq);
    // Sends a media-control command (11004) for the request |req| and writes
    // its entry (the request's id and sequence, no reply handle; |owner|, the
    // request number of the start a stop ends, as nParam2). Its request number.
    int SendMediaControl(const XMSG* req, const ZIreRUV::SMediaControlInfo& info, int param1, int timeoutMs,
                         int seq, int owner = 0);

    // ---- login and session (DeviceDispatch.cpp, DeviceLogin.cpp, DeviceNetResult.cpp) ----

    // Starts a login (reason 1: a forced re-login, a logged-in device is
    // logged out first). 0 when a login was started or one is running, 1 when
    // the device is logged in and |reason| is not 1. The answer comes as 11001.
    int LoginDevice(int reason, int timeoutMs);
    // Steps of the login: the registry's record (credentials, address
    // without its port, the port); the link for the address kind (the time-out
    // to use); the time-outs; the session for the link (a new one when the
    // link changed); the login command and its guard.
    int ReadLoginRecord(const std::string& serial, char* addr, size_t addrSize);
    int ChooseLoginLink(const std::string& serial, const char* addr, int addrType, int port, int timeoutMs,
                        SNetConnectInfo* conn);
    void SetLoginTimeouts(int t);
    void UseSessionFor(const SNetConnectInfo& conn);
    void SendLogin(int reason, int t, const char* addr, const ZIreRUV::SNetLoginInfo& login);
    // Tells the notice and upgrade receivers that the device is connected
    // again (5104) and restarts what the session must carry after a login:
    // live streams that were cut, the transparent serial channel.
    void OnReconnect();
    // 4065: the LAN search saw the device; an idle device logged in over
    // another link logs in again so that the next session goes over the LAN.
    void CheckLanRelogin();
    void OnReconnectCycle(XMSG* pMsg);     // 4034
    void OnLoginRequest(XMSG* pMsg);       // 4055
    void OnUserReconnect(XMSG* pMsg);      // 4058
    void OnLanSeen(XMSG* pMsg);            // 4065
    void OnLoginStateRequest(XMSG* pMsg);  // 4080
    void OnLoginGuard(XMSG* pMsg);         // 4095
    void OnLoginAnswer(XMSG* pMsg);        // 11001
    void OnLogoutAnswer(XMSG* pMsg);       // 11002
    void OnDisconnect(XMSG* pMsg);         // the session lost the device
    // Login answer handling shared by 11001 and the login guard.
    void OnLoginResult(int result, const char* text, XMSG* answer);
    // What a successful login answer tells of the device (channel counts, kind).
    void ReadLoginAnswer(const XMSG* answer);

    // ---- configuration and commands (DeviceConfigReq.cpp) ----

    // Attribute block of |type| (4: SDeviceInfoRecord, 1: 276 bytes) in *out
    // (its size is the block's length); 0, EE_PARAM when answerSize is 1 to
    // below the length, EE_FAILED for other types (*out then empty).
    int GetDevAttr(int type, int answerSize, std::vector<char>* out, int* netType);
    void OnGetConfigJson(XMSG* pMsg);    // 5128
    void OnSetConfigJson(XMSG* pMsg);    // 5129
    void OnDevCmdEn(XMSG* pMsg);         // 5131
    void OnGetDevAttr(XMSG* pMsg);       // 5109
    void OnStartUploadData(XMSG* pMsg);  // 5135
    // Device-protocol answers.
    void OnChnNameAnswer(XMSG* pMsg, const SDevPtlCmdInfo& cmd);    // 5100
    void OnGetConfigAnswer(XMSG* pMsg, const SDevPtlCmdInfo& cmd);  // 5128
    void OnSetConfigAnswer(XMSG* pMsg, const SDevPtlCmdInfo& cmd);  // 5129, 5131
    // Session answers of the upload subscription.
    void OnUploadAnswer(XMSG* pMsg);  // 11018
    void OnUploadData(XMSG* pMsg);    // data pushed by the device
    // Hands what the device reported about itself to the registry (4032).
    void SaveDevInfo();

    // ---- files and pictures (DeviceFileReq.cpp) ----

    void OnFindFile(XMSG* pMsg);        // 5101
    void OnFindFileByTime(XMSG* pMsg);  // 5102
    void OnSearchPicReq(XMSG* pMsg);    // 5133
    void OnStopSearchPic(XMSG* pMsg);   // 5134
    // Parks a picture request (5133) and serves it.
    void QueueSearchPic(XMSG* pMsg);
    // Serves the first parked picture request.
    void SearchPic();
    // Releases the parked picture requests.
    void ClearSearchPic();
    void OnFindFileAnswer(XMSG* pMsg, const SDevPtlCmdInfo& cmd);        // 5101, page by page
    void OnFindFileByTimeAnswer(XMSG* pMsg, const SDevPtlCmdInfo& cmd);  // 5102
    void OnSearchPicAnswer(XMSG* pMsg, const SDevPtlCmdInfo& cmd);       // 5133

    // ---- PTZ, talk and options (DevicePtzTalkReq.cpp) ----

    void OnPTZControl(XMSG* pMsg);    // 5105
    void OnStartTalk(XMSG* pMsg);     // 5111
    void OnSendTalkData(XMSG* pMsg);  // 5112
    void OnStopTalk(XMSG* pMsg);      // 5113
    void OnDevOption(XMSG* pMsg);     // 5122, by option type:
    // An option handler: true when it answered |pMsg| itself, false when the
    // request goes back to the screen as it stands.
    bool OnOptionSnap(XMSG* pMsg, const SDevOption& opt, const std::string& data);         // 3
    bool OnOptionOpenSerial(XMSG* pMsg, const SDevOption& opt, const std::string& data);   // 5
    bool OnOptionCloseSerial(XMSG* pMsg, const SDevOption& opt, const std::string& data);  // 6
    bool OnOptionWriteSerial(XMSG* pMsg, const SDevOption& opt, const std::string& data);  // 8
    bool OnOptionDevCommand(XMSG* pMsg, const SDevOption& opt, const std::string& data);   // 9, 10
    bool OnOptionStorage(XMSG* pMsg, const SDevOption& opt, const std::string& data);      // 1
    void OnOptionPtlAnswer(XMSG* pMsg, const SDevPtlCmdInfo& cmd);                         // 9, 10
    void OnPtzAnswer(XMSG* pMsg);                                                          // 11008
    void OnSnapResult(XMSG* pMsg);                                                         // 11012
    void OnTransComResult(XMSG* pMsg);                                                     // 11022
    void OnSerialWriteResult(XMSG* pMsg);                                                  // 11023
    void OnSerialData(XMSG* pMsg);  // data from the serial channel
    // Talk start and stop answers (media-control answers of kind talk).
    void OnTalkControlResult(XMSG* pMsg, const ZIreRUV::SMediaControlInfo& rec, int result,
                             const SDevPtlCmdInfo& cmd);

    // ---- firmware check and upgrade (DeviceUpgradeReq.cpp) ----

    void OnCheckUpgrade(XMSG* pMsg);      // 5125
    void OnStartUpgrade(XMSG* pMsg);      // 5119
    void OnUpgradeFileState(XMSG* pMsg);  // 4041
    // Hands a firmware check (5125) to the firmware-upgrade object.
    void CheckUpgradeByObj(XMSG* pMsg);
    // Upgrade record of mode 0, 1 or 2 sent as net command 11011.
    void SendUpgradeControl(int mode, const char* path);
    // The answer to a firmware check ("OPVersionList" or "OPVersionReq").
    void OnCheckUpgradeAnswer(XMSG* pMsg, const SDevPtlCmdInfo& cmd);
    // The newer firmware of an answer, kept for the upgrade; false when none.
    bool KeepVersionListAnswer(const cJSON* root);
    bool KeepVersionRepAnswer(const cJSON* root);
    void OnUpgradeResult(XMSG* pMsg);    // 11011
    void OnUpgradeProgress(XMSG* pMsg);  // 11013

    // ---- media streams (DeviceMediaReq.cpp) ----

    void OnRealPlay(XMSG* pMsg);       // 4002
    void OnStopRealPlay(XMSG* pMsg);   // 4003
    void OnPauseRealPlay(XMSG* pMsg);  // 4004
    void OnNetFilePlay(XMSG* pMsg);    // 4005, 4006
    void OnStopFilePlay(XMSG* pMsg);   // 4007, 4008
    void OnPlayPos(XMSG* pMsg);        // 4020
    void OnPausePlayBack(XMSG* pMsg);  // 4045
    void OnSeekPlayBack(XMSG* pMsg);   // 4048
    void OnSetPlayTime(XMSG* pMsg);    // 4050
    void OnSetPlaySpeed(XMSG* pMsg);   // 5500
    void OnFileDownload(XMSG* pMsg);   // 4035
    void OnStopDownload(XMSG* pMsg);   // 4036
    // Media-control answers (11004), by media kind.
    void OnMediaControlResult(XMSG* pMsg);
    // |cmd| is the command's entry. An answer to a start changes a player's
    // entry only when that start still owns it; a stop ends the entry only
    // when it was sent for the entry's owner.
    void OnLiveControlResult(XMSG* pMsg, const ZIreRUV::SMediaControlInfo& rec, int result,
                             const SDevPtlCmdInfo& cmd);
    void OnPlaybackControlResult(XMSG* pMsg, const ZIreRUV::SMediaControlInfo& rec, int result,
                                 const SDevPtlCmdInfo& cmd);
    void OnDownloadControlResult(XMSG* pMsg, const ZIreRUV::SMediaControlInfo& rec, int result,
                                 const SDevPtlCmdInfo& cmd);

    // ---- state ----

    SZString m_strUserName;
    SZString m_strPassword;
    int64_t m_nLastLoginTime = 0;  // SDK-clock ms of the last login answer; 0: none (a login may start)
    int64_t m_hLogin = 0;          // session handle while logged in, 0 when logged out
    int m_nNetType = 0;            // 0 peer-to-peer, 1 relay, 2 direct, 6 20-character id
    SDBDeviceInfo* m_pDevInfo;     // owned copy of the device record
    int m_nLoginResult = EE_FAILED;
    SZString m_strLoginDebug;
    std::map<uint64_t, SMediaInfo> m_mapMedia;
    std::map<uint64_t, SNetFileSender*> m_mapPlayBack;
    // Playback starts whose answer a seek took over (the seek stopped the
    // stream before the device answered): requester -> the start's sequence.
    // The start is answered just before the seek, by the seek's restart.
    std::map<uint64_t, int> m_mapOwedStart;
    std::map<uint64_t, SNetFileSender*> m_mapDownload;
    int64_t m_nTalking = 0;          // 255 while a talk session is open
    std::vector<uint8_t> m_talkBuf;  // a talk frame being sent
    int m_hUpgradeUser = 0;
    int64_t m_nUpgradePos = 0;
    std::vector<uint8_t> m_upgradeFile;  // 144-byte record of the firmware the device offers; empty: none
    int m_bTransCom = 0;
    int m_nTransComParam = 0;
    std::vector<uint8_t> m_sysFunction;  // 138-byte record of the device's abilities; empty: not read yet
    std::vector<uint8_t>
        m_cloudUpgrade;  // 197-byte record of the newer firmware found by a check; empty: none
    SystemInfo m_systemInfo;
    SZString m_strSystemInfo;
    int m_hNetDevice = 0;
    std::list<SWaitMsgInfo> m_listWaitMsg;
    int m_bLogining = 0;
    int m_bDssCapable = 0;
    int m_bMediaByDss = 0;
    int m_nLoginTimeout = 20000;
    int m_nCmdTimeout = 20000;
    std::map<int, SDevPtlCmdInfo> m_mapCmd;
    int m_nDevType = 0;
    SZString m_strSessionID;
    int m_nSessionID = 0;
    std::list<CAutoRelease<XMSG>> m_listSearchPic;
    int m_nMaxSearchPic = 40;
    SNetConnectInfo m_lastConnect{};
    std::list<D264_AVI_FILE_DATA*> m_listFileData;
    uint8_t m_bReconnecting = 0;
    int m_bSaveDevInfo;
    const bool m_bDownloadDevice;
    int m_nLoginNo = 0;  // number of the current login, matched by EMSG_DEV_LOGIN_GUARD
    // Set by EDEV_ATTR_DEVINFO from any thread, taken by the next request.
    std::atomic<bool> m_bRecordChanged{false};
    // Counts the record changes; a login keeps the count its record was
    // read at, so that a refusal of an older record is known as such.
    std::atomic<int> m_nRecordGen{0};
    int m_nLoginRecordGen = 0;
    int m_nLoginTimeoutAsked = 0;  // the time-out the current login was asked with
};
