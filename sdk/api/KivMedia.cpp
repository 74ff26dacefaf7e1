// Player functions of the function API. A play function builds a group of
// objects in a fixed order: the device object (where there is one), a
// decoder, a drawer on the screen's view (or, without a view, the decoder's
// picture receiver), the stream source (where there is one) and the player;
// the player then owns the drawer and the decoder, so it receives their
// messages and destroys them with itself. The player is started with 5501
// and its handle returned. Controls post to the player's handle; a player
// ends by destroying its handle.
#include <cstring>

#include "sdk/api/ApiObjects.h"
#include "sdk/api/ApiPost.h"
#include "sdk/api/KivSDK.h"
#include "sdk/device/DataCenter.h"
#include "sdk/media/AudioPlayer.h"
#include "sdk/media/Decoder.h"
#include "sdk/media/Draw.h"
#include "sdk/media/MediaPlayer.h"
#include "sdk/net/ZIreRUV.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"

namespace {

// Decoder modes.
constexpr int kDecodeLive = 4;
constexpr int kDecodePlayback = 100;

int DeviceHandle(const char* serial) {
    CDataCenter* center = CDataCenter::Instance();
    return center && serial ? center->GetDevice(serial) : 0;
}

// The device object of |serial| after putting its connection first in line.
int PriorityDevice(const char* serial) {
    ZIreRUV_SetPriorityDevice(serial);
    return DeviceHandle(serial);
}

// The drawer for |view|: with a view a new drawer's handle; without one the
// decoder posts its pictures to |hWnd| (5524) and there is no drawer (0).
int CreateDrawForView(int hWnd, int hDecoder, IVideoView* view) {
    if (view) return ApiObjects()->CreateDraw(view);
    SetObjIntAttr(hDecoder, EDEC_ATTR_RAW_RECEIVER, hWnd);
    return 0;
}

// A decoder and its drawer, made in that order.
struct SPlayGroup {
    int hDecoder = 0;
    int hDraw = 0;
};

SPlayGroup NewGroup(int hWnd, int mode, IVideoView* view, bool withDraw = true) {
    SPlayGroup g;
    g.hDecoder = ApiObjects()->CreateDecoder(mode);
    if (withDraw) g.hDraw = CreateDrawForView(hWnd, g.hDecoder, view);
    return g;
}

// Hands the group to the new player and starts it; the player's handle,
// whether the start was posted or not. A player that could not be made
// leaves nothing behind: its decoder, drawer and the source made for it go.
int StartPlayer(int hPlayer, const SPlayGroup& g, int hMadeSource, int replyTarget, int seq) {
    if (hPlayer == 0) {
        XLog(XLOG_ERROR, 0, "SDK_LOG", "KIV_Media: no player of this kind\n");
        if (hMadeSource) DestroyObj(hMadeSource);
        if (g.hDraw) DestroyObj(g.hDraw);
        DestroyObj(g.hDecoder);
        return 0;
    }
    if (g.hDraw) SetObjUser(g.hDraw, hPlayer);
    SetObjUser(g.hDecoder, hPlayer);
    PostApiMsg(hPlayer, NewApiMsg(replyTarget, EMSG_START_PLAY, 0, 0, 0, nullptr, nullptr, seq));
    return hPlayer;
}

int PostToPlayer(int hPlayer, int id, int param1, int param2, const char* text, int seq) {
    return PostApiMsg(hPlayer, NewApiMsg(0, id, param1, param2, 0, text, nullptr, seq));
}

}  // namespace

// ---- creation ----

int KIV_MediaRealPlay(int hWnd, const char* serial, int channel, int streamType, IVideoView* view, int seq) {
    IApiObjects* objects = ApiObjects();
    if (!objects) return 0;
    const int hDevice = PriorityDevice(serial);
    const SPlayGroup g = NewGroup(hWnd, kDecodeLive, view);
    const int hPlayer = objects->CreateRealPlayer(channel, streamType, hWnd, hDevice, g.hDecoder, g.hDraw);
    return StartPlayer(hPlayer, g, 0, 0, seq);
}

int KIV_MediaNetRecordPlay(int hWnd, const char* serial, const D264_AVI_FILE_DATA* file, IVideoView* view,
                           int seq) {
    IApiObjects* objects = ApiObjects();
    if (!objects || !file) return 0;
    const int hDevice = PriorityDevice(serial);
    const SPlayGroup g = NewGroup(hWnd, kDecodePlayback, view);
    return StartPlayer(objects->CreateNetFilePlayer(hWnd, hDevice, g.hDecoder, g.hDraw, file), g, 0, 0, seq);
}

int KIV_MediaNetRecordPlayByTime(int hWnd, const char* serial, D264_AVI_FINDINFO* find, IVideoView* view,
                                 int seq) {
    IApiObjects* objects = ApiObjects();
    if (!objects || !find) return 0;
    const int hDevice = PriorityDevice(serial);
    const SPlayGroup g = NewGroup(hWnd, kDecodePlayback, view);
    find->hWnd = nullptr;
    return StartPlayer(objects->CreateNetFilePlayerByTime(hWnd, hDevice, g.hDecoder, g.hDraw, find), g, 0, 0,
                       seq);
}

int KIV_MediaCloudRecordPlay(int hWnd, const char* serial, int mediaType, time_t startTime, IVideoView* view,
                             int seq) {
    IApiObjects* objects = ApiObjects();
    if (!objects) return 0;
    const SPlayGroup g = NewGroup(hWnd, kDecodePlayback, view);
    const int hFile = objects->CreateCloudMediaFile(g.hDecoder, serial, mediaType, startTime, 0);
    const int hPlayer = hFile ? objects->CreateCloudDateFilePlayer(hWnd, hFile, g.hDecoder, g.hDraw) : 0;
    return StartPlayer(hPlayer, g, hFile, 0, seq);
}

int KIV_MediaPlayByURL(int hWnd, const char* url, IVideoView* view, int seq) {
    IApiObjects* objects = ApiObjects();
    if (!objects) return 0;
    const SPlayGroup g = NewGroup(hWnd, kDecodePlayback, view);
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CMyRtspClientAAAAA::%s\n", url ? url : "");
    const int hClient = objects->CreateRtspClient(g.hDecoder, url);
    const int hPlayer = hClient ? objects->CreateLocalFilePlayer(hWnd, hClient, g.hDecoder, g.hDraw) : 0;
    return StartPlayer(hPlayer, g, hClient, 0, seq);
}

int KIV_MediaPlayBySource(int hWnd, int hSource, IVideoView* view, int seq) {
    IApiObjects* objects = ApiObjects();
    if (!objects) return 0;
    const SPlayGroup g = NewGroup(hWnd, kDecodePlayback, view);
    SetObjUser(hSource, g.hDecoder);
    return StartPlayer(objects->CreateLocalFilePlayer(hWnd, hSource, g.hDecoder, g.hDraw), g, 0, 0, seq);
}

int KIV_DevStartTalk(int hWnd, const char* serial, int seq) {
    IApiObjects* objects = ApiObjects();
    if (!objects) return 0;
    const int hDevice = DeviceHandle(serial);
    const SPlayGroup g = NewGroup(hWnd, kDecodeLive, nullptr, false);
    return StartPlayer(objects->CreateTalkPlayer(hWnd, hDevice, g.hDecoder), g, 0, hWnd, seq);
}

// ---- controls ----

int KIV_MediaPause(int hPlayer, int mode, int value) {
    return PostToPlayer(hPlayer, EMSG_PAUSE_PLAY, mode, value, nullptr, 0);
}

int KIV_MediaSetPlaySpeed(int hPlayer, int step, int seq) {
    return PostToPlayer(hPlayer, EMSG_SET_PLAY_SPEED, step, 0, nullptr, seq);
}

int KIV_MediaStartRecord(int hPlayer, const char* path, int seq) {
    return PostToPlayer(hPlayer, EMSG_START_RECORD, 0, 0, path, seq);
}

int KIV_MediaStopRecord(int hPlayer, int seq) {
    return PostToPlayer(hPlayer, EMSG_STOP_RECORD, 0, 0, nullptr, seq);
}

int KIV_MediaSnapImage(int hPlayer, const char* path, int seq) {
    return PostToPlayer(hPlayer, EMSG_SNAP_IMAGE, 0, 0, path, seq);
}

int KIV_MediaSeekToPos(int hPlayer, int position, int /*seq*/) {
    return PostToPlayer(hPlayer, EMSG_SOURCE_SEEK_POS, position, 0, nullptr, 0);
}

int KIV_MediaSeekToTime(int hPlayer, int time, int ms, int seq) {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "KIV_MediaSeekToTime[%d,%d]\n", time, ms);
    return PostToPlayer(hPlayer, EMSG_SET_PLAY_TIME, time, ms, nullptr, seq);
}

int KIV_MediaSetSound(int hPlayer, int volume, int seq) {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "KIV_MediaSetSound[%d][%d]\n", hPlayer, volume);
    return PostToPlayer(hPlayer, EMSG_SET_VOLUME, volume, 0, nullptr, seq);
}

int KIV_DevSendTalkData(const char* serial, const void* buffer, int length) {
    if (!buffer || length < 0) return -1;
    return PostApiMsg(DeviceHandle(serial), NewApiMsg(0, EMSG_DEV_SEND_MEDIA_DATA, length, 0, 0, nullptr,
                                                      NewApiData(buffer, length), 0));
}

// ---- ending ----

int KIV_MediaStop(int hPlayer, int value) {
    return DestroyObj(hPlayer, value);
}

int KIV_DevStopTalk(int hTalk) {
    return DestroyObj(hTalk, 0);
}
