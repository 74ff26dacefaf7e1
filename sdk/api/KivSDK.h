// KivSDK's function API: the flat KIV_ functions through which the screens
// drive the SDK, and the result bridge that brings every answer back.
//
// Nearly every function builds one request message, posts it to the SDK
// object that serves it and returns at once: 0 when posted, -1 when the
// target names no live object. The answer arrives later on the main thread,
// through the result bridge, as an SWndMsg with the request's id and the
// caller's sequence number. The first argument of most functions is the
// caller's UI handle (hWnd, from KIV_RegWnd), the last its sequence number.
// Every function that reaches the data centre, the server object or a
// device requires KIV_Init to have run.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// What the functions take and give: the records (KivRecords.h), the ids of
// their answers (KivMsgIds.h), the result bridge with its main-queue hook
// (ResultBridge.h) and the bit rate calculator (BitRate.h). The SDK's own
// objects stay behind the functions.
#include "sdk/api/BitRate.h"
#include "sdk/api/KivMsgIds.h"
#include "sdk/api/KivRecords.h"
#include "sdk/api/ResultBridge.h"

// Attributes of the data centre the application reads and sets (the names
// of sdk/device/DataCenter.h): int 5 automatic firmware download, 6 notice
// receiver, 7 network kind; text 2 configuration folder, 3 firmware folder,
// 9 temporary folder; text 4 (read) the JSON device database.

// ---- result bridge ----

// RegisterWnd with the method "OnKivSDKResult:".
int KIV_RegWnd(IWndReceiver* receiver);
// UnRegisterWnd; 0.
int KIV_UnRegWnd(int hWnd);

// ---- start-up, attributes, language and logging ----

// The application's main queue (a FIFO its main thread drains), handed over
// before KIV_Init, which installs it as the runtime's main-queue hook (at
// once when KIV_Init has already run). Results reach receivers through it.
void SetSdkMainQueue(MainQueueHook hook);

// Once per process: installs every layer's hooks, starts the runtime with 5
// workers and creates the data centre. 0, and 0 at once on later calls.
int KIV_Init(void* reserved, const SInitParam* init, int customerMode, const char* serverHost,
             int serverPort);
// Starts the device network layer again; -1 before KIV_Init.
int KIV_SysInitNet(int customerMode, const char* serverHost, int serverPort);
// Stops the device network layer and clears the cloud directory and the auth
// client's values; the data centre stays. Nothing before KIV_Init.
void KIV_UnInit();
// Configures the log client (flags: 1 forward lines to hWnd and print, 2
// append to the log file, 4 keep them from the server); 0 posted, -1 otherwise.
int KIV_InitLogServer(int hWnd, const char* server, int port, const char* logFile, int flags);
// Accepts a crash report; it is not sent anywhere.
void KIV_SysSendCrashLog(const char* report);
// Loads the language file: 1, or 0 (table empty) when it is missing, empty
// or larger than 2097152 bytes.
int KIV_InitLanguage(const char* path);
// The text of |key|; |def| when absent; the key when |def| is null too.
const char* KIV_TS(const char* key, const char* def);
// An object's integer attribute; -1239510 for a dead handle.
int KIV_GetIntAttr(int hObj, int nAttr);
// Copies an object's text attribute into |buf| (at most size - 1 characters
// and a NUL; nothing written for a null buffer or a size below 1) and
// returns the attribute's full length (0 for a dead handle).
int KIV_GetStrAttr(int hObj, int nAttr, char* buf, int size);
// An object writes a record attribute into |pRecord|; 0, or -1239510 for a dead handle.
int KIV_GetAttrData(int hObj, int nAttr, void* pRecord);
// KIV_GetStrAttr on the data centre.
int KIV_SysGetStrAttr(int nAttr, char* buf, int size);
// Posts the attribute to the data centre (2000 / 2001); -1239510 for a dead handle.
int KIV_SysSetIntAttr(int nAttr, int value);
int KIV_SysSetStrAttr(int nAttr, const char* value);
// Posts 4058 to the data centre: every device logs out and connects again.
int KIV_SysReconnectAll(int hWnd);
// Removes the plain files of |dir| whose status changed more than |nDaysAgo|
// days ago (only those ending in |ending| when it is given); the number removed.
int KIV_DeleteOldFiles(const char* dir, long nDaysAgo, const char* ending);

// ---- login modes and account requests ----

int KIV_SysInitAsCloud(const char* serverList, int port);
int KIV_SysInitAsLocal(const char* dbPath);
int KIV_SysInitAsAP(const char* dbPath);
int KIV_SysGetDevList(int hWnd, const char* user, const char* pwd, int seq);
int KIV_SysAdd_Device(int hWnd, const SDBDeviceInfo* dev, const char* text1, const char* text2, int seq);
int KIV_SysChangeDevInfo(int hWnd, const SDBDeviceInfo* dev, const char* text1, const char* text2, int seq);
int KIV_SysDeleteDev(int hWnd, const char* serial, const char* text1, const char* text2, int seq);
int KIV_SysGetDevState(int hWnd, const char* serial, int seq);
int KIV_SysSendPhoneCode(int hWnd, const char* user, const char* phone, int seq);
int KIV_SysUserRegisterByPhone(int hWnd, const char* user, const char* pwd, const char* code,
                               const char* phone, int seq);
int KIV_SysLoginToZV(int hWnd, const char* user, const char* pwd, int seq);
int KIV_SysChangePwd(int hWnd, const char* user, const char* oldPwd, const char* newPwd, int seq);
int KIV_SysForgetPwdSendCode(int hWnd, const char* phone, int seq);
int KIV_SysForgetPwdCheckCode(int hWnd, const char* phone, const char* code, int seq);
int KIV_SysResetPwd(int hWnd, const char* phone, const char* newPwd, int seq);
int KIV_SysLogout(int hWnd, int seq);
int KIV_SysUserRegister(int hWnd, const char* user, const char* pwd, int seq);
int KIV_SysGetUserInfo(int hWnd, const char* user, const char* pwd, int seq);
int KIV_SysSendBindingPhoneCode(int hWnd, const char* phone, const char* user, const char* pwd, int seq);
int KIV_SysBindingPhone(int hWnd, const char* user, const char* pwd, const char* phone, const char* code,
                        int seq);
int KIV_SysSendBindingEmailCode(int hWnd, const char* email, const char* user, const char* pwd, int seq);
int KIV_SysBindingEmail(int hWnd, const char* user, const char* pwd, const char* email, const char* code,
                        int seq);

// ---- device requests ----

int KIV_DevPTZControl(int hWnd, const char* serial, int channel, int command, int stop, int speed, int seq);
int KIV_DevGetConfigJson(int hWnd, const char* serial, const char* name, int outSize, int channel,
                         int timeoutMs, int seq);
int KIV_DevSetConfigJson(int hWnd, const char* serial, const char* name, const char* json, int jsonLen,
                         int channel, int timeoutMs, int seq);
// The sequence number is not the last argument here.
int KIV_DevSetConfigJsonCmd(int hWnd, const char* serial, const char* name, const char* json, int channel,
                            int cmdId, int seq, int ignored, int timeoutMs);
int KIV_DevCmdGeneral(int hWnd, const char* serial, int cmdId, const char* name, int binary, int timeoutMs,
                      const void* data, int dataLen, int value, int seq);
int KIV_DevSearchPic(int hWnd, const char* serial, int cmdId, int resultSize, int timeoutMs,
                     const char* request, int requestLen, int queueLimit, int value, const char* localPath,
                     int seq);
int KIV_DevStopPic(int hWnd, const char* serial, int seq);
int KIV_DevGetAttr(int hWnd, const char* serial, int attrCmd, int outSize, int channel, int timeoutMs,
                   int seq);
int KIV_DevFindFile(int hWnd, const char* serial, const D264_AVI_FINDINFO* find, int maxCount, int timeoutMs,
                    int seq);
int KIV_DevFindFileByTime(int hWnd, const char* serial, const SDK_SearchByTime* find, int timeoutMs, int seq);
int KIV_DevStartUploadData(int hWnd, const char* serial, int kind, int seq);
int KIV_DevOption(const char* serial, const SDevOption* option);
int KIV_DevOptionArgs(int hWnd, const char* serial, int type, const void* data, int dataLen, int param1,
                      int param2, int param3, const char* text, int seq);
int KIV_DevCheckUpgrade(int hWnd, const char* serial, int seq);
int KIV_DevStartUpgrade(int hWnd, const char* serial, int mode, int seq);
int KIV_SysCheckDevUpgrade(int hWnd, const char* serial, int seq);
int KIV_SysStartDownUpgradeFile(int hWnd, const char* serial, int seq);
int KIV_SysStopDownUpgradeFile(int hWnd, const char* serial, int seq);
int KIV_DevSetWifiConfig(int hWnd, const SDK_NetWifiConfig* wifi, int length, const char* user,
                         const char* pwd, int port, int seq);
int KIV_DevSearchDevice(int hWnd, int timeoutMs, int seq);
int KIV_DevDownloadFile(int hWnd, const char* serial, const D264_AVI_FILE_DATA* file, const char* localPath,
                        int seq);
int KIV_DevDownloadByTime(int hWnd, const char* serial, const D264_AVI_FINDINFO* find, const char* localPath,
                          int seq);
void KIV_DevStopDownload(int hDownload);
int KIV_SysDeleteDevObj(int ignored, const char* serial);
int KIV_DevStartAPConfig(int hWnd, int mode, const char* ssid, const char* text2, const char* text3,
                         const char* text4, int value1, int value2, const uint8_t* mac, int timeoutMs);
void KIV_DevStopAPConfig();

// ---- players ----
// A play function makes a decoder, a drawer on |view| (without a view the
// decoder posts each picture to hWnd as 5524 instead), the stream source and
// the player, hands drawer and decoder to the player, starts it (5501) and
// returns its handle (0 when no player could be made). Controls post to the
// player (0, or -1 for a dead handle); KIV_MediaStop and KIV_DevStopTalk
// destroy it with its decoder and drawer. KIV_DevSendTalkData may be called
// from any thread.

int KIV_MediaRealPlay(int hWnd, const char* serial, int channel, int streamType, IVideoView* view, int seq);
int KIV_MediaNetRecordPlay(int hWnd, const char* serial, const D264_AVI_FILE_DATA* file, IVideoView* view,
                           int seq);
int KIV_MediaNetRecordPlayByTime(int hWnd, const char* serial, D264_AVI_FINDINFO* find, IVideoView* view,
                                 int seq);
int KIV_MediaCloudRecordPlay(int hWnd, const char* serial, int mediaType, time_t startTime, IVideoView* view,
                             int seq);
int KIV_MediaPlayByURL(int hWnd, const char* url, IVideoView* view, int seq);
int KIV_MediaPlayBySource(int hWnd, int hSource, IVideoView* view, int seq);
int KIV_DevStartTalk(int hWnd, const char* serial, int seq);
int KIV_MediaPause(int hPlayer, int mode, int value);
int KIV_MediaSetPlaySpeed(int hPlayer, int step, int seq);
int KIV_MediaStartRecord(int hPlayer, const char* path, int seq);
int KIV_MediaStopRecord(int hPlayer, int seq);
int KIV_MediaSnapImage(int hPlayer, const char* path, int seq);
int KIV_MediaSeekToPos(int hPlayer, int position, int seq);
int KIV_MediaSeekToTime(int hPlayer, int time, int ms, int seq);
int KIV_MediaSetSound(int hPlayer, int volume, int seq);
int KIV_DevSendTalkData(const char* serial, const void* buffer, int length);
int KIV_MediaStop(int hPlayer, int value);
int KIV_DevStopTalk(int hTalk);

// ---- device password ----

// Writes the device login hash of |password| (null hashes as "") to |out|:
// its 8 characters ("0-9A-Za-z") and a NUL. Returns 8, or -1 (nothing
// written) when |out| is null or |size| is below 9. Pure; any thread.
int KIV_DevPasswordHash(const char* password, char* out, int size);

// ---- sharing, albums and uploads ----
// Requests to the current server object (-1 without one); texts that go
// into an XData (a description, the first text of an album, a picture path,
// a photo id, a video title) must be given: null is refused with -1. Every
// video upload goes to a new cloud-storage client of its own.

int KIV_SysGetPublicDevList(int hWnd, int seq);
int KIV_SysGetShareDevList(int hWnd, int seq);
int KIV_SysSetDevPublic(int hWnd, const char* serial, const char* description, int seq);
int KIV_SysShareDevVideo(int hWnd, const char* serial, const char* description, int seq);
int KIV_SysCancelDevPublic(int hWnd, const char* serial, int seq);
int KIV_SysCancelShareDevVideo(int hWnd, const char* serial, int seq);
int KIV_SysGetDevInfoForPlay(int hWnd, const char* serial, int seq);
int KIV_SysGetUserPhotosList(int hWnd, int page, int seq);
int KIV_SysCreateUserPhotos(int hWnd, const char* name, const char* location, const char* description,
                            const char* style, int seq);
int KIV_SysEditUserPhotos(int hWnd, const char* name, const char* location, const char* description,
                          const char* text3, const char* text4, int seq);
int KIV_SysUpLoadPhoto(int hWnd, const char* albumId, const char* title, const char* location,
                       const char* description, const char* picturePath, int cover, int seq);
int KIV_SysEditPhotoInfo(int hWnd, const char* albumId, const char* photoId, const char* title,
                         const char* location, const char* description, int seq);
int KIV_SysGetPhotoList(int hWnd, const char* albumId, int page, int seq);
int KIV_SysDeletePhoto(int hWnd, const char* photoId, int seq);
int KIV_SysGetShortVideoList(int hWnd, int seq);
int KIV_SysEditShortVideoInfo(int hWnd, const char* videoId, const char* title, const char* description,
                              const char* style, int seq);
int KIV_KSSAPIUpLoadVideo(int hWnd, const char* user, const char* pwd, const char* title,
                          const char* description, const char* location, const char* text6,
                          const char* videoPath, const char* picturePath, const char* text9, int seq);

// ---- push client, cloud directory and client messages ----
// Requests to the push client and the cloud directory, made on first use;
// a missing record is refused with -1.

int KIV_MCInit(int hWnd, const SMCInitInfo* info, int seq);
int KIV_MCLinkDev(int hWnd, const char* serial, const char* user, const char* pwd, int seq);
int KIV_MCUnlinkDev(int hWnd, const char* serial, int seq);
int KIV_MCSearchAlarmInfo(int hWnd, const Xpms_Search_AlarmInfo_Req* request, int seq);
int KIV_MCSearchAlarmPic(int hWnd, const char* localPath, const Xpms_Search_AlarmPic_Req* request, int seq);
int KIV_MCIsLinked(const char* serial);
int KIV_CloudGetMediaDates(int hWnd, const char* serial, int channel, int value, int seq);
int KIV_CloudSearchMediaByDay(int hWnd, const char* serial, int channel, int mediaType, int day, int seq);
// Copies of the client-message singleton's texts, taken under its lock (any thread).
std::string KIV_GetClientMsgVideoPath();
std::string KIV_GetClientMsgValue(const char* key, const char* def);
// Logs |length| bytes as upper-case hexadecimal pairs, ten a line, each line
// as "[<line number from 0>][<pairs>]"; nothing for a length below 1.
void LogHexData(const void* bytes, int length);

// ---- MP4 tools and pictures to MP4 ----
// The joiner's list calls run in the caller's thread (-1239510 for a dead
// handle); an output path of the picture encoder longer than 1023
// characters is refused (handle 0).

int KIV_SubMp4_Create(int hWnd, const char* source, const char* dest, int begin, int end, int value);
int KIV_FormateMp4_Create(int hWnd, const char* dest);
int KIV_FormateMp4_InsertFile(int hJoiner, const char* source, int position);
int KIV_FormateMp4_RemoveFile(int hJoiner, const char* source);
int KIV_FormateMp4_MoveFile(int hJoiner, const char* source, int position);
int KIV_FormateMp4_SetDestFile(int hJoiner, const char* dest);
// The joiner's sound file: its sound becomes the written file's sound track,
// repeated to cover the clips and cut at their end (empty or null: none).
int KIV_FormateMp4_SetSoundFile(int hJoiner, const char* path);
int KIV_FormateMp4_Start(int hWork);
int KIV_FormateMp4_Stop(int hWork);
int KIV_FormateMp4_Destroy(int hWork);
int KIV_Jpeg2Mp4_Create(int hWnd, const char* path, int frameRate, int bitRate, int width, int height);
int KIV_Jpeg2Mp4_Add(int hEncoder, const char* picturePath);
int KIV_Jpeg2Mp4_Close(int hEncoder);

// ---- bit rate ----
// KIV_CalcBitRate: sdk/api/BitRate.h (included above).
