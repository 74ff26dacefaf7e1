// Device-list requests to the device-list server (settings key "MI_SERVER"):
// the cloud account's device list, adding, changing and removing a device,
// and the password recovery by e-mail.
//
// Each is one blocking, signed POST under "/webservice/" with the absolute
// URL in its request line; the reply is the Base64 text of a JSON text.
// The account user name passed in is percent-encoded by the caller; the
// password is signed but never sent.
#pragma once

#include "sdk/account/ZVAccountAPI.h"
#include "sdk/runtime/XMSG.h"

// One device of the account, as the list returns it.
struct SAccountDevInfo {
    char mac[64];
    char name[128];
    char username[16];
    char password[16];
    char ip[96];
    char port[32];
    char type[16];
};
static_assert(sizeof(SAccountDevInfo) == 368, "SAccountDevInfo is 368 bytes");

// A device to add.
struct SAccountAddDevInfo {
    char serial[64];
    char name[64];
    char ip[96];
    char port[32];
    char loginName[16];
    char password[16];
    char kind[16];
};
static_assert(sizeof(SAccountAddDevInfo) == 304, "SAccountAddDevInfo is 304 bytes");

// The result of a device-list server code: 0 for 10001, 40002, 103, 106
// and 108; the mapped failures of the server's table; -100000 for any other.
int MiServerResult(int code);

// "c928": fills up to |maxCount| records of both arrays and returns their
// number, or a negative result (-99993 for an empty reply, -100000 for one
// that is not JSON). On success the reply's "USERID" goes to |userId| and
// becomes the account user id (AccountUserId).
int GetDevList_ByUserName_Http(SAccountDevInfo* devices, ZVAccountAPI::SDevAuthCodeInfo* codes, int maxCount,
                               const char* user, const char* password, SZString& userId, int timeoutMs);
// Reads a device-list reply body (the Base64 text of the list's JSON) as
// GetDevList_ByUserName_Http does after its exchange: the same results and
// outputs, without the exchange.
int ParseDevListReply(const char* body, SAccountDevInfo* devices, ZVAccountAPI::SDevAuthCodeInfo* codes,
                      int maxCount, SZString& userId);
// "c925".
int Add_Device_Http(const SAccountAddDevInfo* device, const char* user, const char* password,
                    const char* userId, int timeoutMs);
// "c927"; server code 10002 gives -213612.
int ChangeDevInfo_Http(const SAccountDevInfo* device, const char* user, const char* password,
                       const char* userId, int timeoutMs);
// "c926".
int Delete_Dev_Http(const char* serial, const char* user, const char* password, const char* userId);
// "c932" with the percent-encoded e-mail text: 12 gives 0, 13 -213001,
// 41001 -213000, 50000 -213630, any other code -100000.
int GetPassWordByEmail(const char* email);

// The account user id of the last successful device list ("" before the
// first); a copy, taken under a lock, so any thread may ask.
SZString AccountUserId();
// Replaces it (the device-list request does).
void SetAccountUserId(const char* userId);
