// Sharing, album and upload requests; the push client, cloud-directory and
// client-message functions of the function API.
//
// The sharing and album requests go to the data centre's current server
// object; the video upload to a new cloud-storage client of its own; the
// push and directory requests to their singletons, made on first use.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "sdk/account/AccountMsgIds.h"
#include "sdk/account/ClientMessage.h"
#include "sdk/api/ApiObjects.h"
#include "sdk/api/ApiPost.h"
#include "sdk/api/KivSDK.h"
#include "sdk/cloud/CssClient.h"
#include "sdk/cloud/MpsClientV2.h"
#include "sdk/cloud/NetDirectory.h"
#include "sdk/device/DataCenter.h"
#include "sdk/runtime/XLog.h"

namespace {

// Bytes per line of LogHexData.
constexpr int kHexBytesPerLine = 10;

// Looked up anew for each request, so a change of login mode takes effect with the next one.
// Without a data centre the result is 0, and the post then fails with -1.
int ServerHandle() {
    CDataCenter* center = CDataCenter::Instance();
    return center ? center->GetServerHandle() : 0;
}

// The message takes a reference on |payload|, so callers pass a fresh object and need no clean-up:
// a refused post frees it along with the message.
int PostToServer(int hWnd, int id, int param1, const char* text, IReferable* payload, int seq) {
    return PostApiMsg(ServerHandle(), NewApiMsg(hWnd, id, param1, 0, 0, text, payload, seq));
}

// A copy of a text without its NUL (the copy keeps one after its bytes).
XData* TextData(const char* text) {
    // strlen needs a real text, so callers must rule out null first.
    return NewApiData(text, static_cast<int>(strlen(text)));
}

// The bundle of the album rows: the XData text first, then the other texts.
IReferable* TextBundle(const char* dataText, XString* texts) {
    // The XData has to be the first member: NewApiMsg takes the message's data pointer from member
    // 0, and with the order swapped that pointer would be null.
    return new XRefObjS(TextData(dataText), texts);
}

// 5019 and 5020: the serial as text, a copy of the description.
int PostDescription(int hWnd, int id, const char* serial, const char* description, int seq) {
    // Refused before anything is allocated. An empty description passes this check and is still
    // posted.
    if (!description) return -1;
    XData* data = TextData(description);
    // The byte count travels in the first parameter, without the NUL: 4 for "door". It is read
    // before the post, while |data| is certain to exist, since a refused post frees the payload.
    return PostToServer(hWnd, id, static_cast<int>(data->m_nLen), serial, data, seq);
}

// Keeps null away from %s in the log lines, where it would be undefined, and from the text list of
// the upload.
const char* OrEmpty(const char* text) {
    return text ? text : "";
}

// 0 until creators are installed; a request posted to it then returns -1 like one without a
// server.
int PushClientHandle() {
    IApiObjects* objects = ApiObjects();
    return objects ? objects->PushClient() : 0;
}

int PostToPushClient(int hWnd, int id, int param1, const char* text, IReferable* payload, int seq) {
    return PostApiMsg(PushClientHandle(), NewApiMsg(hWnd, id, param1, 0, 0, text, payload, seq));
}

// These requests carry no payload: the serial is the message text and the three numbers fill the
// parameters.
int PostToDirectory(int hWnd, int id, const char* serial, int param1, int param2, int param3, int seq) {
    IApiObjects* objects = ApiObjects();
    const int hDirectory = objects ? objects->CloudDirectory() : 0;
    return PostApiMsg(hDirectory, NewApiMsg(hWnd, id, param1, param2, param3, serial, nullptr, seq));
}

}  // namespace

void LogHexData(const void* bytes, int length) {
    if (!bytes || length < 1) return;
    const auto* p = static_cast<const uint8_t*>(bytes);
    // Room for a full line: the first byte takes 2 characters, the other nine take 3 each, which
    // makes 29 plus the NUL, within the 31 available.
    char line[kHexBytesPerLine * 3 + 1];
    for (int start = 0, number = 0; start < length; start += kHexBytesPerLine, ++number) {
        const int count = length - start < kHexBytesPerLine ? length - start : kHexBytesPerLine;
        char* out = line;
        // The limit of 4 fits a space, two digits and the NUL. Each call overwrites the NUL of the
        // one before, so a short last line ends at its own last byte and shows nothing left from
        // the previous line.
        for (int i = 0; i < count; ++i) out += snprintf(out, 4, i ? " %02X" : "%02X", p[start + i]);
        XLog(XLOG_TRACE, 0, "SDK_LOG", "[%d][%s]\n", number, line);
    }
}

// ---- sharing and albums ----

int KIV_SysGetPublicDevList(int hWnd, int seq) {
    return PostToServer(hWnd, EMSG_SYS_GET_PUBLIC_DEV_LIST, 0, nullptr, nullptr, seq);
}

int KIV_SysGetShareDevList(int hWnd, int seq) {
    return PostToServer(hWnd, EMSG_SYS_GET_SHARE_DEV_LIST, 0, nullptr, nullptr, seq);
}

int KIV_SysSetDevPublic(int hWnd, const char* serial, const char* description, int seq) {
    return PostDescription(hWnd, EMSG_SYS_PUBLIC_DEV, serial, description, seq);
}

int KIV_SysShareDevVideo(int hWnd, const char* serial, const char* description, int seq) {
    return PostDescription(hWnd, EMSG_SYS_SHARE_DEV_VIDEO, serial, description, seq);
}

int KIV_SysCancelDevPublic(int hWnd, const char* serial, int seq) {
    return PostToServer(hWnd, EMSG_SYS_CANCEL_DEV_PUBLIC, 0, serial, nullptr, seq);
}

int KIV_SysCancelShareDevVideo(int hWnd, const char* serial, int seq) {
    return PostToServer(hWnd, EMSG_SYS_CANCEL_SHARE_DEV_VIDEO, 0, serial, nullptr, seq);
}

int KIV_SysGetDevInfoForPlay(int hWnd, const char* serial, int seq) {
    return PostToServer(hWnd, EMSG_SYS_GET_DEV_INFO_FOR_PLAY, 0, serial, nullptr, seq);
}

int KIV_SysGetUserPhotosList(int hWnd, int page, int seq) {
    return PostToServer(hWnd, EMSG_SYS_GET_USER_PHOTOS_LIST, page, nullptr, nullptr, seq);
}

int KIV_SysCreateUserPhotos(int hWnd, const char* name, const char* location, const char* description,
                            const char* style, int seq) {
    // The name becomes the XData, whose length is taken with strlen, so it must not be null. The
    // remaining texts go to XString unchecked.
    if (!name) return -1;
    return PostToServer(hWnd, EMSG_SYS_CREATE_USER_PHOTOS, 0, nullptr,
                        TextBundle(name, new XString(location, description, style)), seq);
}

int KIV_SysEditUserPhotos(int hWnd, const char* name, const char* location, const char* description,
                          const char* text3, const char* text4, int seq) {
    if (!name) return -1;
    return PostToServer(hWnd, EMSG_SYS_EDIT_USER_PHOTOS, 0, nullptr,
                        TextBundle(name, new XString(location, description, text3, text4)), seq);
}

int KIV_SysUpLoadPhoto(int hWnd, const char* albumId, const char* title, const char* location,
                       const char* description, const char* picturePath, int cover, int seq) {
    if (!picturePath) return -1;
    // The message text is the album id and the data pointer names the path of the picture, not its
    // contents; |cover| goes in the first parameter.
    return PostToServer(hWnd, EMSG_SYS_UPLOAD_PHOTO, cover, albumId,
                        TextBundle(picturePath, new XString(title, location, description)), seq);
}

int KIV_SysEditPhotoInfo(int hWnd, const char* albumId, const char* photoId, const char* title,
                         const char* location, const char* description, int seq) {
    if (!photoId) return -1;
    // Here the photo id takes the data place, and the new title is the first of the bundled texts.
    return PostToServer(hWnd, EMSG_SYS_EDIT_PHOTO_INFO, 0, albumId,
                        TextBundle(photoId, new XString(title, location, description)), seq);
}

int KIV_SysGetPhotoList(int hWnd, const char* albumId, int page, int seq) {
    return PostToServer(hWnd, EMSG_SYS_GET_PHOTO_LIST, page, albumId, nullptr, seq);
}

int KIV_SysDeletePhoto(int hWnd, const char* photoId, int seq) {
    return PostToServer(hWnd, EMSG_SYS_DELETE_PHOTO, 0, photoId, nullptr, seq);
}

int KIV_SysGetShortVideoList(int hWnd, int seq) {
    return PostToServer(hWnd, EMSG_SYS_GET_SHORT_VIDEO_LIST, 0, nullptr, nullptr, seq);
}

int KIV_SysEditShortVideoInfo(int hWnd, const char* videoId, const char* title, const char* description,
                              const char* style, int seq) {
    if (!title) return -1;
    // The reverse of the photo edit: the title is the data and the video id leads the bundled
    // texts, so it is the title that must not be null.
    return PostToServer(hWnd, EMSG_SYS_EDIT_SHORT_VIDEO_INFO, 0, nullptr,
                        TextBundle(title, new XString(videoId, description, style)), seq);
}

// ---- video upload ----

int KIV_KSSAPIUpLoadVideo(int hWnd, const char* user, const char* pwd, const char* title,
                          const char* description, const char* location, const char* text6,
                          const char* videoPath, const char* picturePath, const char* text9, int seq) {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "KIV_KSSAPIUpLoadVideo000000000000000000000000000\n");
    IApiObjects* objects = ApiObjects();
    // Both checks come before the first allocation, so this return leaves nothing to free.
    if (!picturePath || !objects) return -1;
    // The receiver can tell these seven texts apart just by position, and the order differs from
    // the parameter list: user and password come fifth and sixth.
    auto* texts = new XString(OrEmpty(title), OrEmpty(description), OrEmpty(location), OrEmpty(text6),
                              OrEmpty(user), OrEmpty(pwd), OrEmpty(text9));
    IReferable* payload = new XRefObjS(TextData(picturePath), texts);
    XMSG* msg = NewApiMsg(hWnd, EMSG_KSS_API_UP_LOAD_VIDEO, 0, 0, 0, videoPath, payload, seq);
    // Each upload gets a client of its own, made once the message is complete. Should creation
    // yield 0, the post below frees the message and returns -1.
    const int hClient = objects->CreateCssClient();
    // Account name and password are left out of this line. |picturePath| needs no OrEmpty because
    // null was refused above.
    XLog(XLOG_TRACE, 0, "SDK_LOG", "KIV_KSSAPIUpLoadVideo[%s][%s][%s][%s][%s][%s]\n", OrEmpty(title),
         OrEmpty(description), OrEmpty(location), OrEmpty(text6), OrEmpty(videoPath), picturePath);
    return PostApiMsg(hClient, msg);
}

// ---- push client ----

int KIV_MCInit(int hWnd, const SMCInitInfo* info, int seq) {
    if (!info) return -1;
    // The record is copied whole, and its size in bytes goes along in the first parameter.
    return PostToPushClient(hWnd, EMSG_MC_INIT_INFO, sizeof(SMCInitInfo), nullptr,
                            NewApiData(info, sizeof(SMCInitInfo)), seq);
}

int KIV_MCLinkDev(int hWnd, const char* serial, const char* user, const char* pwd, int seq) {
    return PostToPushClient(hWnd, EMSG_MC_LinkDev, 0, serial, new XString(user, pwd), seq);
}

int KIV_MCUnlinkDev(int hWnd, const char* serial, int seq) {
    return PostToPushClient(hWnd, EMSG_MC_UnlinkDev, 0, serial, nullptr, seq);
}

int KIV_MCSearchAlarmInfo(int hWnd, const Xpms_Search_AlarmInfo_Req* request, int seq) {
    if (!request) return -1;
    return PostToPushClient(hWnd, EMSG_MC_SearchAlarmInfo, 0, nullptr,
                            NewApiData(request, sizeof(Xpms_Search_AlarmInfo_Req)), seq);
}

int KIV_MCSearchAlarmPic(int hWnd, const char* localPath, const Xpms_Search_AlarmPic_Req* request, int seq) {
    XData* data = nullptr;
    // Unlike the alarm search above, a null request is not refused: the message is posted with the
    // path alone, its payload and data pointer null.
    if (request) {
        // Bounded by the size of the field, so a serial that fills it without a NUL is not read
        // past its end.
        const std::string serial(request->ObjSn, strnlen(request->ObjSn, sizeof request->ObjSn));
        XLog(XLOG_TRACE, 0, "SDK_LOG", "KIV_MCSearchAlarmPic[%s][%" PRIu64 "]\n", serial.c_str(),
             static_cast<uint64_t>(request->ID));
        LogHexData(request, sizeof(Xpms_Search_AlarmPic_Req));
        data = NewApiData(request, sizeof(Xpms_Search_AlarmPic_Req));
    }
    return PostToPushClient(hWnd, EMSG_MC_SearchAlarmPic, 0, localPath, data, seq);
}

int KIV_MCIsLinked(const char* serial) {
    IApiObjects* objects = ApiObjects();
    // Answers at once, without a message. A null serial or missing creators give 0, the same as a
    // device that is not linked.
    return objects && serial ? objects->IsDevLinked(serial) : 0;
}

// ---- cloud directory ----

int KIV_CloudGetMediaDates(int hWnd, const char* serial, int channel, int value, int seq) {
    return PostToDirectory(hWnd, EMSG_CD_Media_Dates, serial, channel, value, 0, seq);
}

int KIV_CloudSearchMediaByDay(int hWnd, const char* serial, int channel, int mediaType, int day, int seq) {
    return PostToDirectory(hWnd, EMSG_CD_Media_Day, serial, channel, mediaType, day, seq);
}

// ---- client messages ----

std::string KIV_GetClientMsgVideoPath() {
    // The wait comes before the lock object is made, so this function does not hold the message
    // object while waiting.
    CClientMessage::WaitForFolder();
    XLockObject<CClientMessage> message = CClientMessage::Instance();
    const char* path = message->GetVideoPath();
    // The returned string is built before |message| is destroyed, so the text is copied while the
    // object is still held; null becomes an empty string.
    return path ? path : "";
}

std::string KIV_GetClientMsgValue(const char* key, const char* def) {
    CClientMessage::WaitForFolder();
    XLockObject<CClientMessage> message = CClientMessage::Instance();
    const char* value = message->GetValue(key, def);
    // As above, the copy is made under the lock object. A null result, whatever |def| was, reaches
    // the caller as an empty string, so the two cannot be told apart.
    return value ? value : "";
}
