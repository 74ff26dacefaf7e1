// MP4 tools and pictures to MP4: the cutter (created already started; it
// destroys itself when done), the joiner (its source list is built through
// synchronous attribute calls; the screen destroys it) and the picture
// encoder (fed picture by picture; it destroys itself after its last answer).
#include <cstring>

#include "sdk/api/ApiPost.h"
#include "sdk/api/KivSDK.h"
#include "sdk/media/FFMPEGFile.h"
#include "sdk/media/FormateMp4File.h"
#include "sdk/media/JPEGToMp4.h"
#include "sdk/runtime/XErrors.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XObjTable.h"
#include "sdk/runtime/XWorkBase.h"

namespace {

// The record CJPEGToMp4::Create takes: frame rate, bit rate, width, height, path.
using SJpeg2Mp4Param = SMediaEncodeParam;

// Runs a list command of the joiner in the caller's thread.
int JoinerCommand(int hJoiner, int command, const char* path, int position) {
    XMSG request(-1, command, position, 0, 0, nullptr, path);
    return SetObjAttr(hJoiner, FORMATE_MP4_ATTR_CMD, &request);
}

}  // namespace

// ---- cutter and joiner ----

int KIV_SubMp4_Create(int hWnd, const char* source, const char* dest, int begin, int end, int value) {
    const int hCutter = (new CSubMp4File(hWnd, source, dest, begin, end, value))->GetHandle();
    StartWorkObj(hCutter, nullptr);
    return hCutter;
}

int KIV_FormateMp4_Create(int hWnd, const char* dest) {
    return (new CFormateMp4File(hWnd, dest))->GetHandle();
}

int KIV_FormateMp4_InsertFile(int hJoiner, const char* source, int position) {
    return JoinerCommand(hJoiner, FORMATE_MP4_INSERT, source, position);
}

int KIV_FormateMp4_RemoveFile(int hJoiner, const char* source) {
    return JoinerCommand(hJoiner, FORMATE_MP4_REMOVE, source, 0);
}

int KIV_FormateMp4_MoveFile(int hJoiner, const char* source, int position) {
    return JoinerCommand(hJoiner, FORMATE_MP4_MOVE, source, position);
}

int KIV_FormateMp4_SetDestFile(int hJoiner, const char* dest) {
    return JoinerCommand(hJoiner, FORMATE_MP4_DEST, dest, 0);
}

int KIV_FormateMp4_SetSoundFile(int hJoiner, const char* path) {
    return JoinerCommand(hJoiner, FORMATE_MP4_MUSIC, path ? path : "", 0);
}

int KIV_FormateMp4_Start(int hWork) {
    return StartWorkObj(hWork, nullptr);
}

int KIV_FormateMp4_Stop(int hWork) {
    return StopWorkObj(&hWork, nullptr);
}

int KIV_FormateMp4_Destroy(int hWork) {
    ReleaseObjHandle(&hWork, 0);
    return 0;
}

// ---- pictures to MP4 ----

int KIV_Jpeg2Mp4_Create(int hWnd, const char* path, int frameRate, int bitRate, int width, int height) {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "KIV_Jpeg2Mp4_Create[%s]\n", path ? path : "");
    SJpeg2Mp4Param param{};
    // A path that does not fit the record would be cut into another file's name.
    if (!path || strlen(path) >= sizeof(param.szPath)) {
        XLog(XLOG_WARN, 0, "SDK_LOG", "KIV_Jpeg2Mp4_Create: no output path of at most %zu characters\n",
             sizeof(param.szPath) - 1);
        return 0;
    }
    param.nFrameRate = frameRate;
    param.nBitRate = bitRate;
    param.nWidth = width;
    param.nHeight = height;
    memcpy(param.szPath, path, strlen(path) + 1);
    return CJPEGToMp4::Create(hWnd, &param);
}

int KIV_Jpeg2Mp4_Add(int hEncoder, const char* picturePath) {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "KIV_Jpeg2Mp4_Add[%s]\n", picturePath ? picturePath : "");
    return PostApiMsg(hEncoder, NewApiMsg(0, EMSG_JPEG_TO_MP4_ADD_FILE, 0, 0, 0, picturePath, nullptr, 0));
}

int KIV_Jpeg2Mp4_Close(int hEncoder) {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "KIV_Jpeg2Mp4_Close\n");
    return PostApiMsg(hEncoder, NewApiMsg(0, EMSG_JPEG_TO_MP4_CLOSE, 0, 0, 0, nullptr, nullptr, 0));
}
