// Client of the legacy info server: an older account service that speaks XML
// documents over plain TCP. It logs users in and lists their devices,
// registers users, checks user names, changes and restores passwords, adds,
// changes and deletes a user's devices and asks for application and picture
// updates.
//
// One exchange is one TCP connection: connect, send one message, read one
// reply, close. A message is a 16-byte header of four little-endian 32-bit
// words {101, message id, XML length, 0 (requests) / result (replies)}
// followed by the XML document as TinyXML prints it; every request but the
// update query carries one NUL after the XML. A reply is complete once 16 +
// its length field bytes are in (16 when the field is negative).
//
// Every call blocks until the answer is in or the time-out has passed; the
// time-out (10,000 ms when not positive) bounds a whole exchange from its
// start, and failover tries the listed servers one after the other. The
// current server and the last error text are shared by all callers and
// guarded by a lock that is never held across an exchange.
#pragma once

#include <cstdint>
#include <string>

// Result codes of the info-server calls (beside 1 for success and the login's
// device count).
enum {
    INFO_ERR_SOCKET = -3,         // no socket could be made ("ERROR_SOCKET[%d]")
    INFO_ERR_SEND = -5,           // the request did not go out whole in time
    INFO_ERR_MSGID = -6,          // the reply's id is not an expected reply id
    INFO_ERR_CONNECT = -9,        // no connection within the time-out
    INFO_ERR_RECV = -10,          // the reply did not come whole in time
    INFO_ERR_DOMAIN = -11,        // the server name does not resolve
    INFO_ERR_USER_CHECK = -20,    // user check: result -1
    INFO_ERR_RESULT_1 = -21,      // result -1; login: result 1
    INFO_ERR_RESULT_2 = -22,      // result -2; login: result 2
    INFO_ERR_RESULT_3 = -23,      // result -3
    INFO_ERR_RESULT_5 = -25,      // result -5
    INFO_ERR_RESULT_OTHER = -26,  // any other result
    INFO_ERR_NO_LIST = -100,      // Init without a server list
};

// Message ids (a reply's id is the request's + 1).
enum {
    INFO_MSG_LOGIN = 5030,
    INFO_MSG_REGISTER = 5050,
    INFO_MSG_CHANGE_PSW = 5060,
    INFO_MSG_ADD_DEVICE = 5070,
    INFO_MSG_CHANGE_DEVICE = 5090,
    INFO_MSG_DELETE_DEVICE = 5100,
    INFO_MSG_UPDATE = 5110,
    INFO_MSG_RESTORE_PSW = 5120,
    INFO_MSG_CHECK_USER = 5130,
};

// A device of a login reply (368 bytes). Each text is copied from the child
// element of the same name with at most the field's size: a text that fills
// its field has no terminating NUL.
struct SInfoDevice {
    char DeviceID[64];
    char Alias[128];
    char LoginName[16];
    char LoginPsw[16];
    char DeviceIP[96];
    char TcpPort[32];
    char DeviceType[16];
};
static_assert(sizeof(SInfoDevice) == 368, "login reply record layout");

// The device record that AddDevice sends (304 bytes), each field under the
// element of the same name.
struct SInfoAddDevice {
    char Devmac[64];
    char Devname[64];
    char Devip[96];
    char devPort[32];
    char loginName[16];
    char loginPsw[16];
    char DeviceType[16];
};
static_assert(sizeof(SInfoAddDevice) == 304, "add-device record layout");

// Application record of the update query (1192 bytes): AppVision goes out;
// the reply sets the flag and, when set, the three texts.
struct SInfoAppUpdate {
    int32_t flag;
    char AppVision[32];
    char AppDownPath[128];
    char AppUpdateTip[1028];
};
static_assert(sizeof(SInfoAppUpdate) == 1192, "application update record layout");

// Picture record of the update query (1124 bytes): PicName and PicTime go
// out; the reply sets the flag and PicName, and for a set flag PicTime and
// PicDownPath.
struct SInfoPicUpdate {
    int32_t flag;
    char PicName[64];
    char PicTime[32];
    char PicDownPath[1024];
};
static_assert(sizeof(SInfoPicUpdate) == 1124, "picture update record layout");

class CGetInfoManager {
public:
    // At most this many servers in the list, and devices in a login reply.
    static constexpr int kMaxServers = 5;
    static constexpr int kMaxDevices = 100;

    // Takes the list of servers (names or IPv4 addresses separated by ';'; at
    // most five, 127 characters), the TCP port of all of them and an integer
    // that is kept. The first name becomes current. 1, or -100 for a null list.
    static int Init(const char* serverList, int port, int value);

    // Logs |user| in and fills up to 100 records of |devices| (cleared first,
    // room for 100) from the reply: their count, 0 (result 3, or a reply
    // without XML), or a negative code.
    static int Login(SInfoDevice* devices, const char* user, const char* password, int timeoutMs);

    // The simple messages: 1 on success, or a negative code.
    static int Register(const char* user, const char* password, const char* email, int timeoutMs);
    static int CheckUser(const char* user, int timeoutMs);
    static int ChangePassword(const char* user, const char* oldPassword, const char* newPassword,
                              int timeoutMs);
    static int RestorePassword(const char* user, const char* newPassword, int timeoutMs);
    static int AddDevice(const SInfoAddDevice* device, const char* user, const char* password, int timeoutMs);
    static int ChangeDevice(const SInfoDevice* device, const char* user, const char* password, int timeoutMs);
    static int DeleteDevice(const char* serial, const char* user, const char* password, int timeoutMs);

    // Asks whether a new application version or new pictures exist and
    // updates the records in place: 1 after a good reply, or a negative code.
    // At most |picCount| picture records are written, whatever the server says.
    static int TestUpdate(SInfoAppUpdate* app, SInfoPicUpdate* pics, int picCount, int timeoutMs);

    // Copies the last error text (NUL-terminated, cut to |size|); 0.
    static int GetErrorText(char* buf, int size);

    // One exchange with the current server: sends |msg| (|len| bytes) and
    // reads the reply into |reply| (|size| bytes, one kept for a NUL after the
    // data). The reply's byte count, or a negative code.
    static int connServerWork(const char* msg, int len, char* reply, int size, int timeoutMs);
    // The exchange with failover: the current server, then every other listed
    // server in list order until one answers; the last one tried stays current.
    static int SendWithFallback(const char* msg, int len, char* reply, int size, int timeoutMs);

    // The server the next exchange goes to ("" when none).
    static void GetCurrentServer(char* buf, int size);
};

// The XML text with the texts of password elements (any element whose name
// holds "password" or "psw" in any letter case: Password, OldPassword,
// NewPassword, loginPsw, LoginPsw) replaced by "***", for the log.
std::string MaskInfoXml(const std::string& xml);
