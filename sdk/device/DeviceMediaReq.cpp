// Media stream requests of a device object: live video (4002-4004),
// playback of device recordings (4005-4008, 4020, 4045, 4048, 4050, 5500)
// and downloads (4035, 4036). Each becomes a media-control command (11004);
// its answer comes back here and goes to the handler of its media kind (the
// talk answers to DevicePtzTalkReq.cpp).
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>

#include "sdk/device/DataCenter.h"
#include "sdk/device/DeviceHooks.h"
#include "sdk/device/DeviceReq.h"
#include "sdk/device/DeviceReqUtil.h"
#include "sdk/device/DeviceV2.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XStrings.h"
#include "sdk/runtime/XTime.h"

using namespace devreq;

namespace {

using ZIreRUV::SMediaControlInfo;

// These two are compared with m_nNetType. On a direct link live video stays off DSS even when the
// device supports it, and on a relay link stream 0 is refused unless DSS carries it.
constexpr int kNetTypeRelay = 1;
constexpr int kNetTypeDirect = 2;
constexpr int kServerTypeDss = 1;

// Attribute of a player set by the answers: the DSS device id of a live
// player.
constexpr int kPlayerAttrDssId = 10001;

const char* PlayMode(int byTime) {
    return byTime ? "ByTime" : "ByFile";
}

// 4022 to a media object: a refusal.
void StartAnswer(int hTo, int result, const char* text = nullptr, int seq = 0) {
    // The live refusals leave seq at 0, while playback and download pass the request's own seq so
    // that the requester can match the refusal to its request.
    PostMsg(hTo, new XMSG(-1, EMSG_ON_MEDIA_START, result, 0, 0, nullptr, text, nullptr, seq));
}

// Begin and end of a device file from its name
// "/ide<letter><n>/<date>/<folder>/hh.mm.ss-hh.mm.ss...", in local time.
bool FileNameTimes(const char* name, int64_t* begin, int64_t* end) {
    char disk = 0;
    int n = 0, y = 0, mo = 0, d = 0, folder = 0, h1 = 0, m1 = 0, s1 = 0, h2 = 0, m2 = 0, s2 = 0;
    // All twelve fields must convert, otherwise the outputs stay untouched and the caller keeps
    // the times it had. For example "/idea0/2024-03-05/001/10.20.30-10.25.00.x" gives disk a, n 0
    // and folder 1, a begin of 10:20:30 and an end of 10:25:00 on 2024-03-05. Text after the last
    // second is ignored.
    if (sscanf(name, "/ide%c%d/%04d-%02d-%02d/%03d/%02d.%02d.%02d-%02d.%02d.%02d", &disk, &n, &y, &mo, &d,
               &folder, &h1, &m1, &s1, &h2, &m2, &s2) != 12)
        return false;
    *begin = static_cast<int64_t>(MakeTime(y, mo, d, h1, m1, s1));
    *end = static_cast<int64_t>(MakeTime(y, mo, d, h2, m2, s2));
    return true;
}

// Keeps |sender| as the requester's entry, freeing one it replaces.
void KeepSender(std::map<uint64_t, SNetFileSender*>& map, int requester, SNetFileSender* sender) {
    // The map owns its senders. A first use creates a null slot, for which the delete does
    // nothing. The pointer comparison matters for OnSetPlayTime, which hands back the sender
    // already stored here; without it that live object would be freed.
    SNetFileSender*& slot = map[static_cast<uint64_t>(requester)];
    if (slot != sender) delete slot;
    slot = sender;
}

}  // namespace

// A playback start's answer, given for the restart of a seek that took it
// over (param2 1: started).
void CDeviceV2::AnswerOwedStart(uint64_t requester, int result) {
    auto it = m_mapOwedStart.find(requester);
    // With nothing owed this does nothing, so callers need not check first.
    if (it == m_mapOwedStart.end()) return;
    // The map's value is the seq of the original start request. It is copied before the erase, and
    // the answer carries it so that the requester sees a reply to its own start.
    const int seq = it->second;
    m_mapOwedStart.erase(it);
    PostNew(static_cast<int>(requester), -1, EMSG_ON_MEDIA_START, result, result == 0 ? 1 : 0, 0, seq);
}

// Every owed playback start, answered with |result| (the link or the login
// ended under them).
void CDeviceV2::AnswerOwedStarts(int result) {
    // The iterator moves on before the call, because AnswerOwedStart erases the entry whose key it
    // gets. Erasing from a std::map leaves the iterators to other entries valid.
    for (auto it = m_mapOwedStart.begin(); it != m_mapOwedStart.end();)
        AnswerOwedStart((it++)->first, result);
}

// ---- live ----

void CDeviceV2::OnRealPlay(XMSG* pMsg) {
    const char* serial = GetSerial();
    IDevCloudServices* cloud = DevCloudServices();
    m_bDssCapable = cloud && cloud->GetDssStatus(serial) > 0 ? 1 : 0;
    XLog(XLOG_TRACE, 0, kTag, "EMSG_REAL_PLAY:%s--%d,%d\n", serial, m_bDssCapable, m_nNetType);
    // DSS carries the video when the device supports it and the link is not direct. A capable
    // device on net type 1 gives 1, the same device on net type 2 gives 0 and is asked directly.
    m_bMediaByDss = m_bDssCapable && m_nNetType != kNetTypeDirect ? 1 : 0;
    const int requester = pMsg->sender;
    // Only the path without DSS needs a device login, so a logged-out device can still be played
    // through DSS.
    if (!m_bMediaByDss && m_hLogin == 0) {
        XLog(XLOG_TRACE, 0, kTag, "EMSG_REAL_PLAY2:%s--%d,%d\n", serial, m_bMediaByDss, m_nNetType);
        StartAnswer(requester, LoggedOutResult());
        return;
    }
    XLog(XLOG_TRACE, 0, kTag, "EMSG_REAL_PLAY3:%s--%d,%d\n", serial, m_bMediaByDss, m_nNetType);
    SDevPlayRequest req{};
    pMsg->ReadRecord(&req);
    // Only stream 0 is restricted: over DSS its channel must be reported up by the cloud services,
    // and without DSS it is refused on a relay link. Other streams skip both checks.
    if (req.nStream == 0) {
        if (m_bMediaByDss && !(cloud && cloud->GetDssChannelStatus(serial, req.nChannel))) {
            StartAnswer(requester, EE_DSS_CHANNEL_DOWN);
            return;
        }
        if (!m_bMediaByDss && m_nNetType == kNetTypeRelay) {
            StartAnswer(requester, EE_RELAY_MAIN_STREAM);
            return;
        }
    }
    // The chosen kind is also saved in the media entry, so that later stop and pause commands name
    // the kind the stream was started with, even if m_bMediaByDss has changed since.
    const int code = m_bMediaByDss ? ZIreRUV::MEDIA_DSS : ZIreRUV::MEDIA_MONITOR;
    ZIreRUV::SMediaControlInfo info{};
    info.nMediaType = code;
    info.nAction = ZIreRUV::MEDIA_ACT_START;
    info.nChannel = req.nChannel;
    info.nStreamType = req.nStream;
    // This tests the device's capability and not the chosen path, so the DSS code goes along with
    // a direct MEDIA_MONITOR start too. Without account services or a code the field stays zeroed
    // and the start is sent all the same.
    if (m_bDssCapable) {
        XLog(XLOG_TRACE, 0, kTag, "Media By DSS\n");
        SZString auth;
        IDevAccountServices* account = DevAccountServices();
        if (account && account->GetDevAuthCode(serial, kServerTypeDss, &auth))
            StrCopyN(info.szDssText, auth.c_str(), 64);
    }
    XLog(XLOG_TRACE, 0, kTag, "EMSG_REAL_PLAY Channel[%d] nTimeOut[%d]", req.nChannel, m_nLoginTimeout);
    SMediaInfo media{};
    media.nChannel = req.nChannel;
    media.nStream = req.nStream;
    media.hPlayer = requester;
    media.nReqParam = pMsg->param1;
    media.nMediaCode = code;
    // The player wants the stream playing until it pauses it.
    media.nPlaying = 1;
    // The request number ties the entry to this start. OnLiveControlResult compares it with the
    // number in each start answer and drops an answer that belongs to an earlier start.
    media.nReqNo = SendMediaControl(pMsg, info, pMsg->param1, m_nLoginTimeout, requester);
    // There is one live entry per requester, so a second start from the same player overwrites the
    // first entry together with its request number.
    m_mapMedia[static_cast<uint64_t>(requester)] = media;
    if (m_bMediaByDss) {
        CDataCenter* dc = CDataCenter::Instance();
        if (dc) PostMsg(dc->GetHandle(), new XMSG(-1, EMSG_ADD_DSS_DEV, 0, 0, 0, nullptr, serial));
    }
}

void CDeviceV2::OnStopRealPlay(XMSG* pMsg) {
    // A player without an entry gets no answer. Otherwise the entry stays in the map until the
    // device has answered the stop.
    auto it = m_mapMedia.find(static_cast<uint64_t>(pMsg->sender));
    if (it == m_mapMedia.end()) return;
    ZIreRUV::SMediaControlInfo info{};
    info.nMediaType = it->second.nMediaCode;
    info.nAction = ZIreRUV::MEDIA_ACT_STOP;
    info.nChannel = it->second.nChannel;
    info.nStreamType = it->second.nStream;
    // The last argument is the number of the start being stopped. It comes back as cmd.nParam2 and
    // lets the answer tell whether the entry still belongs to that start.
    SendMediaControl(pMsg, info, 0, m_nCmdTimeout, pMsg->sender, it->second.nReqNo);
}

void CDeviceV2::OnPauseRealPlay(XMSG* pMsg) {
    auto it = m_mapMedia.find(static_cast<uint64_t>(pMsg->sender));
    if (it == m_mapMedia.end()) return;
    // This remembers what the player wants, apart from what the device does. After a reconnect
    // OnLiveControlResult reads it and sends the pause again when it is 0.
    it->second.nPlaying = pMsg->param2 == 1 ? 0 : 1;
    CCallWatch watch("ENET_MEDIA_REALPALY - ENET_MEDIA_CONTROL_PAUSE(CDeviceV2:EMSG_PAUSE_REAL_PLAY)",
                     "bPause = %d", pMsg->param2);
    ZIreRUV::SMediaControlInfo info{};
    info.nMediaType = it->second.nMediaCode;
    info.nAction = pMsg->param2 ? ZIreRUV::MEDIA_ACT_PAUSE : ZIreRUV::MEDIA_ACT_CONTINUE;
    info.nChannel = it->second.nChannel;
    info.nStreamType = it->second.nStream;
    SendMediaControl(pMsg, info, 0, m_nCmdTimeout, pMsg->sender);
}

// ---- playback ----

void CDeviceV2::OnPlayPos(XMSG* pMsg) {
    // The playback is found by the requester handle in param2, not by the message's sender. An
    // unknown handle is ignored.
    if (auto it = m_mapPlayBack.find(static_cast<uint64_t>(pMsg->param2)); it != m_mapPlayBack.end())
        it->second->nStarted = pMsg->param1;
}

void CDeviceV2::OnSeekPlayBack(XMSG* pMsg) {
    // Nothing is sent to the device; the sender gets EE_FAILED at once with its param1 handed
    // back. Moving within a playback is done by OnSetPlayTime, which restarts the stream at a new
    // time.
    PostMsg(pMsg->sender, new XMSG(-1, EMSG_SOURCE_ON_SEEK_POS, EE_FAILED, pMsg->param1));
}

void CDeviceV2::OnSetPlaySpeed(XMSG* pMsg) {
    // Speed changes are refused in the same way, without a command to the device.
    PostMsg(pMsg->sender, new XMSG(-1, EMSG_ON_SET_PLAY_SPEED, EE_FAILED, pMsg->param1));
}

void CDeviceV2::OnNetFilePlay(XMSG* pMsg) {
    const int requester = pMsg->sender;
    if (m_hLogin == 0) {
        StartAnswer(requester, LoggedOutResult(), m_strLoginDebug.c_str(), pMsg->seq);
        return;
    }
    // Two requests share this handler. EMSG_NET_FILE_PLAY carries a file record, the other one a
    // time span, and the wrong record type must not be read.
    const bool byFile = pMsg->id == EMSG_NET_FILE_PLAY;
    D264_AVI_FILE_DATA file{};
    D264_AVI_FINDINFO span{};
    const bool have = byFile ? pMsg->ReadRecord(&file) : pMsg->ReadRecord(&span);
    const int channel = byFile ? file.ch : span.nChannelN0;
    if (byFile && have) {
        const SDK_SYSTEM_TIME& b = file.stBeginTime;
        const SDK_SYSTEM_TIME& e = file.stEndTime;
        XLog(XLOG_TRACE, 0, kTag,
             "EMSG_NET_FILE_PLAY[%d][chn:%04d-%02d-%02d %02d:%02d:%02d~%04d-%02d-%02d %02d:%02d:%02d]\n",
             channel, b.year, b.month, b.day, b.hour, b.minute, b.second, e.year, e.month, e.day, e.hour,
             e.minute, e.second);
    }
    // This comes before the maps are touched, so a request without a readable record leaves a
    // running playback alone.
    if (!have) return;

    // A newer playback of the same channel replaces the running one.
    for (auto it = m_mapPlayBack.begin(); it != m_mapPlayBack.end(); ++it) {
        if (it->second->nChannel != channel) continue;
        // Another requester loses its playback here, so a start still owed to it is answered as
        // cancelled. The same requester is left out because its new start will bring the answer.
        if (it->first != static_cast<uint64_t>(requester)) AnswerOwedStart(it->first, EE_MSG_CANCELLED);
        PostMsg(it->second->hReceiver, new XMSG(-1, EMSG_SOURCE_DATA_END));
        delete it->second;
        m_mapPlayBack.erase(it);
        // The erase has invalidated the iterator, so the loop must end here and not advance.
        break;
    }
    // The requester's newer start owns its playback now: its answer is the
    // one the requester hears.
    m_mapOwedStart.erase(static_cast<uint64_t>(requester));
    auto* sender = new SNetFileSender{pMsg->param2, pMsg->param1, GetHandle(), 0, channel, 0, 0};

    ZIreRUV::SMediaControlInfo info{};
    // By file, the command carries the name and zero times. By time, it carries no name but the
    // begin and end converted to seconds.
    if (byFile) {
        const std::string name = DevFieldText(file.sFileName);
        InitMediaControl(&info, channel, ZIreRUV::MEDIA_ACT_START, ZIreRUV::MEDIA_PLAYBACK, file.StreamType,
                         0, name.c_str(), 0, 0);
        XLog(XLOG_TRACE, 0, kTag,
             "KivSDK PlayBack_ByFile Start ChannelNo %d, nPlayMode: %s, Control %d, StreamType %d, FileName "
             "%s",
             channel, PlayMode(0), ZIreRUV::MEDIA_ACT_START, file.StreamType, info.szFileName);
    } else {
        InitMediaControl(&info, channel, ZIreRUV::MEDIA_ACT_START, ZIreRUV::MEDIA_PLAYBACK, span.StreamType,
                         1, nullptr, DateTimeToSeconds(&span.startTime), DateTimeToSeconds(&span.endTime));
    }
    // The requester goes in the last argument and comes back as the seq of the answer, which is
    // where OnPlaybackControlResult looks for the entry's key.
    sender->nReqNo = SendMediaControl(pMsg, info, pMsg->param1, m_nCmdTimeout, requester);
    // State 1 marks an ordinary start and 2 the restart of a seek; 0 is an entry for which nothing
    // has been sent yet. The answer handler uses the state to choose which message the requester
    // gets.
    sender->nState = 1;
    // The loop above only looks at the same channel. If this requester was playing another
    // channel, its old entry is freed here.
    KeepSender(m_mapPlayBack, requester, sender);
}

void CDeviceV2::OnStopFilePlay(XMSG* pMsg) {
    auto it = m_mapPlayBack.find(static_cast<uint64_t>(pMsg->sender));
    if (it == m_mapPlayBack.end()) return;
    // With state 1, a start answer still on its way is handled as an ordinary start and no longer
    // as the restart of a seek.
    it->second->nState = 1;
    const int byTime = pMsg->id == EMSG_STOP_TIME_PLAY ? 1 : 0;
    ZIreRUV::SMediaControlInfo info{};
    InitMediaControl(&info, pMsg->param2, ZIreRUV::MEDIA_ACT_STOP, ZIreRUV::MEDIA_PLAYBACK, pMsg->param3,
                     byTime, nullptr, 0, 0);
    XLog(XLOG_TRACE, 0, kTag,
         "KivSDK PlayBack Stop ChannelNo %d, nPlayMode: %s, Control %d, StreamType %d, FileName %s",
         info.nChannel, PlayMode(byTime), info.nAction, info.nStreamType, info.szFileName);
    // Here the requester goes in the third argument, which comes back as param2, unlike in a
    // start. The entry is kept until the answer, which frees it only if no newer start has changed
    // its request number.
    SendMediaControl(pMsg, info, pMsg->sender, m_nCmdTimeout, 0, it->second->nReqNo);
}

void CDeviceV2::OnPausePlayBack(XMSG* pMsg) {
    auto it = m_mapPlayBack.find(static_cast<uint64_t>(pMsg->sender));
    if (it == m_mapPlayBack.end()) {
        // The refusal hands back param1, the state asked for, in the same place where the device's
        // answer puts it.
        PostMsg(pMsg->sender, new XMSG(-1, EMSG_ON_PAUSE_PLAYBACK, pMsg->param1, EE_FAILED));
        return;
    }
    // The requester names its kind of playback by the id of the matching stop message in param2.
    const int byTime = pMsg->param2 == EMSG_STOP_TIME_PLAY ? 1 : 0;
    ZIreRUV::SMediaControlInfo info{};
    // A nonzero param1 resumes and zero pauses, the reverse of OnPauseRealPlay, where a nonzero
    // param2 pauses.
    InitMediaControl(&info, it->second->nChannel,
                     pMsg->param1 ? ZIreRUV::MEDIA_ACT_CONTINUE : ZIreRUV::MEDIA_ACT_PAUSE,
                     ZIreRUV::MEDIA_PLAYBACK, pMsg->param3, byTime, nullptr, 0, 0);
    XLog(XLOG_TRACE, 0, kTag,
         "KivSDK PlayBack_Control ChannelNo %d, nPlayMode: %s, Control %d, StreamType %d, FileName %s",
         info.nChannel, PlayMode(byTime), info.nAction, info.nStreamType, info.szFileName);
    SendMediaControl(pMsg, info, 0, m_nCmdTimeout, pMsg->sender);
}

void CDeviceV2::OnSetPlayTime(XMSG* pMsg) {
    D264_AVI_FINDINFO span{};
    if (!pMsg->ReadRecord(&span)) return;
    const int requester = pMsg->sender;
    SNetFileSender* sender;
    auto it = m_mapPlayBack.find(static_cast<uint64_t>(requester));
    if (it == m_mapPlayBack.end()) {
        // A seek without a playback makes a new entry in state 0. No stop is sent for it, and the
        // start below is still answered as a seek.
        sender = new SNetFileSender{pMsg->param2, pMsg->param1, GetHandle(), 0, span.nChannelN0, 0, 0};
    } else {
        sender = it->second;
    }
    if (it != m_mapPlayBack.end()) {
        // The playback's start is still out: the stop below ends its stream
        // before the device answered, and the restart's answer becomes its
        // answer too (given first, then the seek's).
        auto cmd = m_mapCmd.find(sender->nReqNo);
        // Only an ordinary start counts. If the pending command is the restart of an earlier seek,
        // its message id differs and the start already owed stays in the map with its own seq.
        if (cmd != m_mapCmd.end() &&
            (cmd->second.nMsgId == EMSG_NET_FILE_PLAY || cmd->second.nMsgId == EMSG_NET_TIME_PLAY))
            m_mapOwedStart[static_cast<uint64_t>(requester)] = cmd->second.nSeq;
    }
    if (sender->nState != 0) {
        ZIreRUV::SMediaControlInfo stop{};
        InitMediaControl(&stop, span.nChannelN0, ZIreRUV::MEDIA_ACT_STOP, ZIreRUV::MEDIA_PLAYBACK,
                         span.StreamType, 1, nullptr, 0, 0);
        XLog(
            XLOG_TRACE, 0, kTag,
            "EMSG_SET_PLAY_TIME KivSDK PlayBack Stop ChannelNo %d, nPlayMode: %s, Control %d, StreamType %d, "
            "FileName %s",
            stop.nChannel, PlayMode(1), stop.nAction, stop.nStreamType, stop.szFileName);
        // The stop must go out while nReqNo is still the old number. If the old start was 7 and
        // the restart becomes 9, the stop's answer brings back 7, does not match 9 and leaves the
        // entry in place. Sent with 9, its answer would delete the restarted playback.
        SendMediaControl(pMsg, stop, requester, m_nCmdTimeout, 0, sender->nReqNo);
        sender->nState = 2;
    }
    sender->nStarted = 1;
    const SDateTimeFields& b = span.startTime;
    XLog(XLOG_TRACE, 0, kTag, "D264_AVI_PlayBackByTime:%d-%d-%d %d:%d:%d\n", b.dwYear, b.dwMonth, b.dwDay,
         b.dwHour, b.dwMinute, b.dwSecond);
    ZIreRUV::SMediaControlInfo info{};
    InitMediaControl(&info, span.nChannelN0, ZIreRUV::MEDIA_ACT_START, ZIreRUV::MEDIA_PLAYBACK,
                     span.StreamType, 1, nullptr, DateTimeToSeconds(&span.startTime),
                     DateTimeToSeconds(&span.endTime));
    sender->nReqNo = SendMediaControl(pMsg, info, sender->hPlayer, m_nCmdTimeout, requester);
    // State 2 makes the start's answer go out as EMSG_SOURCE_ON_SET_TIME, after any owed start has
    // been answered.
    sender->nState = 2;
    // For a running playback this stores the same pointer again, which KeepSender recognises and
    // does not free.
    KeepSender(m_mapPlayBack, requester, sender);
}

// ---- download ----

void CDeviceV2::OnFileDownload(XMSG* pMsg) {
    XLog(XLOG_TRACE, 0, kTag, "EMSG_FILE_DWONLOAD   Enter\n");
    const int requester = pMsg->sender;
    if (m_hLogin == 0) {
        // Not logged in: the download tries again rather than waits for
        // data that will not come.
        StartAnswer(requester, LoggedOutResult(), m_strLoginDebug.c_str(), pMsg->seq);
        return;
    }
    // A nonzero param2 means the request holds a time span, zero a file record.
    const bool byTime = pMsg->param2 != 0;
    D264_AVI_FILE_DATA file{};
    D264_AVI_FINDINFO span{};
    if (!(byTime ? pMsg->ReadRecord(&span) : pMsg->ReadRecord(&file))) {
        // Nothing names what to download.
        StartAnswer(requester, EE_PARAM, nullptr, pMsg->seq);
        return;
    }
    auto* sender = new SNetFileSender{requester, requester, GetHandle(), 0, pMsg->param1, 0, 0};
    ZIreRUV::SMediaControlInfo info{};
    if (byTime) {
        InitMediaControl(&info, span.nChannelN0, ZIreRUV::MEDIA_ACT_START, ZIreRUV::MEDIA_DOWNLOAD,
                         span.StreamType, 1, nullptr, DateTimeToSeconds(&span.startTime),
                         DateTimeToSeconds(&span.endTime));
        const SDateTimeFields& b = span.startTime;
        const SDateTimeFields& e = span.endTime;
        XLog(XLOG_TRACE, 0, kTag,
             "KivSDK DownLoad_ByTime Start BeginTime[%04d-%02d-%02d %02d:%02d:%02d],EndTime[%04d-%02d-%02d "
             "%02d:%02d:%02d],ChannelNo %d,nPlayMode: %s, Control %d, StreamType %d, FileName %s",
             b.dwYear, b.dwMonth, b.dwDay, b.dwHour, b.dwMinute, b.dwSecond, e.dwYear, e.dwMonth, e.dwDay,
             e.dwHour, e.dwMinute, e.dwSecond, info.nChannel, PlayMode(1), info.nAction, info.nStreamType,
             info.szFileName);
    } else {
        const std::string name = DevFieldText(file.sFileName);
        InitMediaControl(&info, file.ch, ZIreRUV::MEDIA_ACT_START, ZIreRUV::MEDIA_DOWNLOAD, file.StreamType,
                         0, name.c_str(), 0, 0);
        XLog(XLOG_TRACE, 0, kTag,
             "KivSDK DownLoad_ByFile Start ChannelNo %d, nPlayMode: %s, Control %d, StreamType %d, FileName "
             "%s",
             info.nChannel, PlayMode(0), info.nAction, info.nStreamType, info.szFileName);
        // A download by file also tells the device the times found in the file name. If the name
        // has another form, the result is ignored and the times stay at the zeros given above.
        FileNameTimes(info.szFileName, &info.nStartTime, &info.nEndTime);
    }
    // Unlike in playback, the requester goes in the third argument and the request's seq in the
    // last. The answer thus finds its entry by param2 and replies with pMsg->seq.
    sender->nReqNo = SendMediaControl(pMsg, info, requester, m_nCmdTimeout, pMsg->seq);
    sender->nState = 1;
    // A requester has one download entry; a newer download frees the older one, whose late answer
    // is then dropped by its request number.
    KeepSender(m_mapDownload, requester, sender);
}

void CDeviceV2::OnStopDownload(XMSG* pMsg) {
    auto it = m_mapDownload.find(static_cast<uint64_t>(pMsg->sender));
    if (it == m_mapDownload.end()) return;
    ZIreRUV::SMediaControlInfo info{};
    D264_AVI_FILE_DATA file{};
    D264_AVI_FINDINFO span{};
    // Only a param2 of 0 with a readable file record stops by file. Everything else is sent as a
    // stop by time, with stream 0 unless param2 is 1 and the span can be read.
    if (pMsg->param2 == 0 && pMsg->ReadRecord(&file)) {
        const std::string name = DevFieldText(file.sFileName);
        InitMediaControl(&info, it->second->nChannel, ZIreRUV::MEDIA_ACT_STOP, ZIreRUV::MEDIA_DOWNLOAD,
                         file.StreamType, 0, name.c_str(), 0, 0);
    } else {
        const int stream = pMsg->param2 == 1 && pMsg->ReadRecord(&span) ? span.StreamType : 0;
        InitMediaControl(&info, it->second->nChannel, ZIreRUV::MEDIA_ACT_STOP, ZIreRUV::MEDIA_DOWNLOAD,
                         stream, 1, nullptr, 0, 0);
    }
    XLog(XLOG_TRACE, 0, kTag,
         "KivSDK DownLoad  Stop ChannelNo %d,nPlayMode: %s, Control %d, StreamType %d, FileName %s",
         info.nChannel, PlayMode(info.nByTime), info.nAction, info.nStreamType, info.szFileName);
    FileNameTimes(info.szFileName, &info.nStartTime, &info.nEndTime);
    // As with playback, the number of the start lets the answer spare the entry of a newer
    // download.
    SendMediaControl(pMsg, info, pMsg->sender, m_nCmdTimeout, 0, it->second->nReqNo);
}

// ---- answers (11004), by media kind ----

void CDeviceV2::OnMediaControlResult(XMSG* pMsg) {
    SDevPtlCmdInfo cmd;
    // The pending command is taken out before the record is checked, so an answer without a record
    // still closes it. The handlers need its nSeq to reply and its nParam2, the number of the
    // start that a stop was meant for.
    DropCmd(pMsg->param3, &cmd);
    const SMediaControlInfo* rec = pMsg->Record<SMediaControlInfo>();
    if (!rec) return;
    XLog(XLOG_TRACE, 0, kTag,
         "ON ECMD_MEDIA_CONTROL media= %d, control=%d, channel=%d, stream=%d, result=%d\n", rec->nMediaType,
         rec->nAction, rec->nChannel, rec->nStreamType, pMsg->param1);
    // Zero stays zero; other device results are translated, so the handlers and requesters below
    // work with the error codes used in this program.
    const int r = pMsg->param1 == 0 ? 0 : DevResultToError(pMsg->param1);
    struct SEntry {
        int media;
        void (CDeviceV2::*fn)(XMSG*, const SMediaControlInfo&, int, const SDevPtlCmdInfo&);
    };
    // Both live kinds share one handler. An answer of a kind that has no row here is dropped
    // without a message, so a new media kind needs its own row.
    static constexpr SEntry kKinds[] = {
        {ZIreRUV::MEDIA_MONITOR, &CDeviceV2::OnLiveControlResult},
        {ZIreRUV::MEDIA_DSS, &CDeviceV2::OnLiveControlResult},
        {ZIreRUV::MEDIA_PLAYBACK, &CDeviceV2::OnPlaybackControlResult},
        {ZIreRUV::MEDIA_DOWNLOAD, &CDeviceV2::OnDownloadControlResult},
        {ZIreRUV::MEDIA_TALK, &CDeviceV2::OnTalkControlResult},
    };
    for (const SEntry& e : kKinds) {
        if (e.media == rec->nMediaType) {
            (this->*e.fn)(pMsg, *rec, r, cmd);
            return;
        }
    }
}

void CDeviceV2::OnLiveControlResult(XMSG* pMsg, const SMediaControlInfo& rec, int result,
                                    const SDevPtlCmdInfo& cmd) {
    const int self = GetHandle();
    const int nSeq = cmd.nSeq;
    // Live commands, stop included, send the player's handle in the argument that comes back as
    // seq.
    auto it = m_mapMedia.find(static_cast<uint64_t>(static_cast<uint32_t>(pMsg->seq)));
    // A failed stop leaves the entry in place, so the player can ask for the stop again.
    if (rec.nAction == ZIreRUV::MEDIA_ACT_STOP) {
        // A newer start of the player's owns the entry now: the stop ended
        // only the stream before it. The player hears of its stop either way.
        if (it != m_mapMedia.end() && result == 0 && it->second.nReqNo == cmd.nParam2) m_mapMedia.erase(it);
        PostNew(pMsg->seq, -1, EMSG_ON_MEDIA_STOP, result, 0, 0, nSeq);
        return;
    }
    if (it == m_mapMedia.end()) return;
    SMediaInfo& media = it->second;
    const int hPlayer = media.hPlayer;
    // Answers to pause and continue match neither action, so they end here and the player gets no
    // message for them.
    if (rec.nAction == ZIreRUV::MEDIA_ACT_START) {
        // The answer of a start a newer one (the player's or a restart) took over.
        if (pMsg->param3 != media.nReqNo) return;
        // The player is told the error together with the channel, and the entry goes, so a later
        // stop or pause from it finds nothing until it starts again.
        if (result != 0) {
            PostNew(hPlayer, self, EMSG_ON_MEDIA_START, result, rec.nChannel, m_nNetType, nSeq, pMsg->szStr);
            m_mapMedia.erase(it);
            return;
        }
        media.nStarted = 1;
        // The text "Reconnect" marks a stream that came back by itself. Then nPlaying is left as
        // the player set it, while the answer to a fresh start sets it to 1.
        if (strcmp(pMsg->szStr, "Reconnect") != 0) {
            media.nPlaying = 1;
        } else {
            PostNew(hPlayer, -1, EMSG_ON_PLAY_RESTARTED, 0, 1, 0, nSeq);
            if (media.nPlaying == 0) {
                // The player had paused the stream: pause it again.
                SMediaControlInfo pause{};
                pause.nMediaType = ZIreRUV::MEDIA_MONITOR;
                pause.nAction = ZIreRUV::MEDIA_ACT_PAUSE;
                pause.nChannel = media.nChannel;
                pause.nStreamType = media.nStream;
                ZIreRUV_SendMsg(m_hNetDevice, self, ECMD_MEDIA_CONTROL, media.nReqParam, m_nCmdTimeout, "",
                                &pause, sizeof(pause), 0);
            }
        }
        // The player learns the path of its stream from this value: the net type of the link, or 3
        // when DSS carries it.
        int linkKind = m_nNetType;
        if (media.nMediaCode == ZIreRUV::MEDIA_DSS) {
            linkKind = 3;
            // The attribute is set before the start message is posted, so the player can already
            // read the DSS id when it handles that message.
            SetObjStrAttr(hPlayer, kPlayerAttrDssId, DevFieldText(m_pDevInfo->Devmac).c_str());
        }
        // After a reconnect this goes out too, following EMSG_ON_PLAY_RESTARTED.
        PostNew(hPlayer, self, EMSG_ON_MEDIA_START, 0, rec.nChannel, linkKind, nSeq, pMsg->szStr);
        if (linkKind == 3) PostNew(hPlayer, self, EMSG_DEC_BUFFER_MODE, 6, 0, 0, nSeq);
    }
}

void CDeviceV2::OnPlaybackControlResult(XMSG* pMsg, const SMediaControlInfo& rec, int result,
                                        const SDevPtlCmdInfo& cmd) {
    const int nSeq = cmd.nSeq;
    if (rec.nAction == ZIreRUV::MEDIA_ACT_STOP) {
        XLog(XLOG_TRACE, 0, kTag, "PlayBack stop reutrn %d", result);
        // The stop of a seek, or one a newer start came after, leaves the
        // newer start's entry.
        auto it = m_mapPlayBack.find(static_cast<uint64_t>(static_cast<uint32_t>(pMsg->param2)));
        if (it != m_mapPlayBack.end() && it->second->nReqNo == cmd.nParam2) {
            // A start still owed can no longer succeed once its playback is stopped. It is
            // answered as cancelled here, ahead of the stop message, and while the iterator is
            // still valid.
            AnswerOwedStart(it->first, EE_MSG_CANCELLED);
            delete it->second;
            m_mapPlayBack.erase(it);
        }
        // The requester is told of the stop with result 0 whatever the device returned, and also
        // when the entry was kept or was already gone.
        PostNew(pMsg->param2, -1, EMSG_ON_MEDIA_STOP, 0, 0, 0, nSeq);
    } else if (rec.nAction == ZIreRUV::MEDIA_ACT_START) {
        // A start brings the requester back in seq, a stop in param2, because the senders of these
        // commands fill the arguments differently.
        auto it = m_mapPlayBack.find(static_cast<uint64_t>(static_cast<uint32_t>(pMsg->seq)));
        // No entry, or a newer start (a seek, the player's next start) owns it.
        if (it == m_mapPlayBack.end() || it->second->nReqNo != pMsg->param3) return;
        SNetFileSender* sender = it->second;
        if (sender->nState == 2) {
            XLog(XLOG_TRACE, 0, kTag, "PlayBack Restart result %d", result);
            // The requester waits for two answers, so the start's comes first and the seek's
            // result after it. Both get the same result.
            AnswerOwedStart(it->first, result);
            if (result != 0) {
                sender->nState = 0;
                delete sender;
                m_mapPlayBack.erase(it);
                PostNew(pMsg->seq, -1, EMSG_SOURCE_ON_SET_TIME, result, 0, 0, nSeq);
            } else {
                // The receiver's queued data is not dropped here: the restarted
                // stream's data comes on its own link and may be ahead of this
                // answer. The media channel marks where it begins in the data
                // itself (ECMD_MEDIA_BEGIN), which is where the receiver lets
                // go of the old stream.
                PostNew(pMsg->seq, -1, EMSG_SOURCE_ON_SET_TIME, 0, 2, 0, nSeq);
            }
        } else {
            XLog(XLOG_TRACE, 0, kTag, "PlayBack start result %d", result);
            // A failed start removes the entry, so a later pause is refused and a later stop is
            // ignored.
            if (result != 0) {
                delete sender;
                m_mapPlayBack.erase(it);
                PostNew(pMsg->seq, -1, EMSG_ON_MEDIA_START, result, 0, 0, nSeq);
            } else {
                sender->nState = 1;
                PostNew(pMsg->seq, -1, EMSG_ON_MEDIA_START, 0, 1, 0, nSeq);
                sender->nStarted = 1;
            }
        }
    } else if (rec.nAction == ZIreRUV::MEDIA_ACT_PAUSE || rec.nAction == ZIreRUV::MEDIA_ACT_CONTINUE) {
        const bool resume = rec.nAction == ZIreRUV::MEDIA_ACT_CONTINUE;
        XLog(XLOG_TRACE, 0, kTag, "PlayBack  %s return %d", resume ? "Continue" : "Pause", result);
        // The reply does not need the entry. Its param1 repeats the request's meaning, 1 for
        // resume and 0 for pause, and the device's result is in param2.
        PostNew(pMsg->seq, -1, EMSG_ON_PAUSE_PLAYBACK, resume ? 1 : 0, result, 0, nSeq);
    }
}

void CDeviceV2::OnDownloadControlResult(XMSG* pMsg, const SMediaControlInfo& rec, int result,
                                        const SDevPtlCmdInfo& cmd) {
    auto it = m_mapDownload.find(static_cast<uint64_t>(static_cast<uint32_t>(pMsg->param2)));
    // Download starts and stops both bring the requester back in param2. Without an entry not even
    // a stop is reported, unlike in playback.
    if (it == m_mapDownload.end()) return;
    SNetFileSender* sender = it->second;
    if (rec.nAction == ZIreRUV::MEDIA_ACT_STOP) {
        if (result == 0) XLog(XLOG_TRACE, 0, kTag, "Media DownLoad Stop");
        // The entry is freed even when the device reports a failed stop. Only a newer download,
        // which has changed the request number, keeps it.
        if (sender->nReqNo == cmd.nParam2) {
            delete sender;
            m_mapDownload.erase(it);
        }
        PostNew(pMsg->param2, -1, EMSG_ON_MEDIA_STOP, 0, 0, 0, cmd.nSeq);
    } else if (rec.nAction == ZIreRUV::MEDIA_ACT_START) {
        // The answer of a download the requester's newer one replaced.
        if (pMsg->param3 != sender->nReqNo) return;
        if (result != 0) {
            delete sender;
            m_mapDownload.erase(it);
            // The requester gets EE_START_FAILED whatever the device's own error was. The reply
            // uses pMsg->seq because OnFileDownload sent the request's seq there; the stop above
            // sent 0 in that place and must take cmd.nSeq.
            PostNew(pMsg->param2, -1, EMSG_ON_MEDIA_START, EE_START_FAILED, 0, 0, pMsg->seq);
        } else {
            sender->nState = 1;
            PostNew(pMsg->param2, -1, EMSG_ON_MEDIA_START, 0, 1, 0, pMsg->seq);
            sender->nStarted = 1;
        }
    }
}
