/*
 * Builds the packets sent to a device and takes apart the ones it sends back. Each packet is a
 * binary little-endian head followed by a JSON or raw body. The Make functions for JSON requests
 * build a cJSON tree and pass it through BuildJson to MakeDevPtlPacket, while raw audio, serial
 * and upgrade data go to MakeDevPtlPacket directly. On the way in, ParseDevPtlHead tells how long
 * a packet is, and ParseDevPtlPacket then copies its body and turns the message id and JSON fields
 * into an answer id, a result and a sub-kind. The one piece of shared state is the customer mode,
 * which changes the login password text.
 */
#include "sdk/net/DevPtl.h"

#include <cjson/cJSON.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "sdk/net/DevPassword.h"
#include "sdk/net/NetDefs.h"
#include "sdk/runtime/JsonNode.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XSettings.h"

namespace ZIreRUV {

namespace {

// Read by MakeLoginPacket, where only the value 1 has an effect. It is atomic so that one thread
// may set it while another builds a login.
std::atomic<int> g_customerMode{0};

// Writes the low byte first whatever the host's byte order: 0x12345678 is stored as 78 56 34 12.
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint32_t Get32(const uint8_t* p) {
    // Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Prints |root| (formatted), frees it and builds the packet with the fix-up.
XData* BuildJson(int msgId, uint32_t sessionId, cJSON* root, uint32_t seq, uint8_t byte12 = 0) {
    // The tree belongs to this function from here on, so callers must not touch |root| afterwards,
    // even when printing fails and they get null.
    char* text = cJSON_Print(root);
    cJSON_Delete(root);
    if (!text) return nullptr;
    // The terminating NUL is counted, so it travels as the last byte of the body.
    int len = int(strlen(text)) + 1;
    // The fix-up parses this text again and adds SessionID, which is why no builder puts that
    // field in itself. It also updates |len| to the reprinted text.
    XData* pkt = MakeDevPtlPacket(msgId, sessionId, text, &len, 1, seq, byte12);
    cJSON_free(text);
    return pkt;
}

// {"Name": name, name: inner} (inner may be null: only "Name").
cJSON* NamedRoot(const char* name, cJSON* inner) {
    cJSON* root = cJSON_CreateObject();
    cJSON_AddStringToObject(root, "Name", name);
    // The root takes ownership of |inner|, so deleting the root frees both.
    if (inner) cJSON_AddItemToObject(root, name, inner);
    return root;
}

// The date in the machine's local time zone, or "" when the time can't be broken down. localtime_r
// fills a local struct, so threads building packets don't share a buffer.
std::string LocalDate(int64_t seconds) {
    time_t t = time_t(seconds);
    struct tm tm {};
    if (!localtime_r(&t, &tm)) return "";
    char buf[32];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

// Like LocalDate with the time of day added, as in "2024-03-05 07:08:09"; also local time, and ""
// on failure.
std::string LocalDateTime(int64_t seconds) {
    time_t t = time_t(seconds);
    struct tm tm {};
    if (!localtime_r(&t, &tm)) return "";
    char buf[64];
    snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
             tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// Field text of a fixed-size record field that may lack its NUL.
std::string Field(const char* f, size_t size) {
    // strnlen stops at |size|, so a field filled to its last byte is taken whole without reading
    // into the next member.
    return std::string(f, strnlen(f, size));
}

// The action number indexes the table, from 0 "Stop" to 7 "Locate". Downloads have words of their
// own for four actions and use the table for the rest. A number outside 0 to 7 gives "".
const char* MediaActionText(int kind, int action) {
    static const char* const kActions[] = {"Stop",     "Start", "Claim", "Pause",
                                           "Continue", "Fast",  "Slow",  "Locate"};
    if (kind == MEDIA_DOWNLOAD) {
        switch (action) {
            case MEDIA_ACT_STOP:
                return "DownloadStop";
            case MEDIA_ACT_START:
                return "DownloadStart";
            case MEDIA_ACT_PAUSE:
                return "DownloadPause";
            case MEDIA_ACT_CONTINUE:
                return "DownloadContinue";
            default:
                break;
        }
    }
    return action >= 0 && action <= 7 ? kActions[action] : "";
}

// Anything outside 0 to 2 becomes 1, which a monitor request sends as "Extra1". The result can
// therefore index the stream name table directly.
int StreamIndex(int s) {
    return s >= 0 && s <= 2 ? s : 1;
}

// Device message id -> answer id, sub-kind, and whether the body is JSON.
struct AnswerMap {
    int answerId;
    int subKind;  // -1: not set
    bool json;
};

// Decides how ParseDevPtlPacket treats a body. An id not listed here counts as JSON with the
// general answer id, so a new message with a raw body needs its own case or its bytes go to the
// JSON parser.
AnswerMap MapMsgId(int msgId) {
    switch (msgId) {
        case DEVPTL_LOGIN_RSP:
            return {E_NET_LOGIN_ANSWER, -1, true};
        case DEVPTL_KEEPALIVE_RSP:
            return {E_NET_KEEPALIVE_ANSWER, -1, true};
        // A claim's answer looks the same to the caller as that of the plain request; only the
        // kind of media is kept.
        case DEVPTL_MONITOR_RSP:
        case DEVPTL_MONITOR_CLAIM_RSP:
            return {E_NET_MEDIA_ANSWER, MEDIA_MONITOR, true};
        case DEVPTL_PLAY_RSP:
        case DEVPTL_PLAY_CLAIM_RSP:
            return {E_NET_MEDIA_ANSWER, MEDIA_PLAYBACK, true};
        case DEVPTL_TALK_RSP:
        case DEVPTL_TALK_CLAIM_RSP:
            return {E_NET_MEDIA_ANSWER, MEDIA_TALK, true};
        case DEVPTL_MONITOR_DATA:
            return {E_NET_MEDIA_DATA, MEDIA_MONITOR, false};
        // Both ids give the same answer, so ParseDevPtlPacket goes back to the message id to
        // signal the end of the playback.
        case DEVPTL_PLAY_DATA:
        case DEVPTL_PLAY_EOF:
            return {E_NET_MEDIA_DATA, MEDIA_PLAYBACK, false};
        case DEVPTL_DOWNLOAD_DATA:
            return {E_NET_MEDIA_DATA, MEDIA_DOWNLOAD, false};
        case DEVPTL_TALK_PU_CU_DATA:
            return {E_NET_MEDIA_DATA, MEDIA_TALK, false};
        case DEVPTL_GUARD_RSP:
            return {E_NET_GUARD_ANSWER, -1, true};
        case DEVPTL_UNGUARD_RSP:
            return {E_NET_UNGUARD_ANSWER, -1, true};
        case DEVPTL_ALARM_REPORT:
            return {E_NET_ALARM, -1, true};
        case DEVPTL_UPGRADE_RSP:
        case DEVPTL_REQ_VERSION_RSP:
        case DEVPTL_UPGRADE_ASK_RSP:
        case DEVPTL_START_UPGRADE_RSP:
            return {E_NET_UPGRADE_ANSWER, -1, true};
        // Sub-kind 0 marks answers to sent upgrade blocks and 1 the other progress messages.
        // ParseDevPtlPacket later moves this number into the upper half of the sub-kind value.
        case DEVPTL_UPGRADE_DATA_RSP:
            return {E_NET_UPGRADE_PROGRESS, 0, true};
        case DEVPTL_UPGRADE_PROGRESS:
        case DEVPTL_UPGRADE_REPORT:
            return {E_NET_UPGRADE_PROGRESS, 1, true};
        case DEVPTL_TRANS_IN_PORT1:
            return {E_NET_SERIAL_DATA, 1, false};
        case DEVPTL_TRANS_IN_PORT0:
            return {E_NET_SERIAL_DATA, 0, false};
        case DEVPTL_TUPDATA_0:
            return {E_NET_UPLOAD_DATA, 0, false};
        case DEVPTL_TUPDATA_1:
            return {E_NET_UPLOAD_DATA, 1, false};
        case DEVPTL_TUPDATA_2:
            return {E_NET_UPLOAD_DATA, 2, false};
        case DEVPTL_TUPDATA_3:
            return {E_NET_UPLOAD_DATA, 3, false};
        case DEVPTL_TUPDATA_4:
            return {E_NET_UPLOAD_DATA, 4, false};
        case DEVPTL_TUPDATA_5:
        case DEVPTL_TUPDATA_5B:
            return {E_NET_UPLOAD_DATA, 5, false};
        default:
            return {E_NET_ANSWER, -1, true};
    }
}

}  // namespace

// ---- logging ----

std::string DevPtlLogText(const char* body, int len) {
    // Makes the text that goes to the log for a body. Only text that starts like a JSON object or
    // array is shown, after JsonMaskSecrets; other bodies appear by size alone, so audio or serial
    // bytes never reach the log.
    if (!body || len <= 0) return "";
    // Trailing NULs are dropped for the text, but |len| stays as given for the size message: two
    // zero bytes are logged as "<2 bytes>".
    int n = len;
    while (n > 0 && body[n - 1] == '\0') --n;
    // Leading white space is skipped just for the test below; the logged text keeps it. The cast
    // matters because isspace is undefined for negative char values.
    int i = 0;
    while (i < n && isspace(uint8_t(body[i]))) ++i;
    if (i < n && (body[i] == '{' || body[i] == '['))
        return JsonMaskSecrets(std::string(body, n).c_str()).c_str();
    char buf[48];
    snprintf(buf, sizeof buf, "<%d bytes>", len);
    return buf;
}

// ---- maker ----

XData* MakeDevPtlPacket(int msgId, uint32_t sessionId, const char* body, int* bodyLen, int fixup,
                        uint32_t seq, uint8_t byte12, uint8_t byte13, uint16_t reserved) {
    // |bodyLen| is both input and output: it gives the body's size and receives the size really
    // sent, which the fix-up may change. A null body or a negative size counts as empty.
    int len = bodyLen && body ? *bodyLen : 0;
    if (len < 0) len = 0;
    const char* src = body;
    char* printed = nullptr;
    // With |fixup| the body must end in NUL, since cJSON_Parse reads up to it and ignores |len|.
    // Raw data must come with |fixup| 0. Text that doesn't parse is sent as it stands.
    if (fixup && body && body[0]) {
        cJSON* root = cJSON_Parse(body);
        if (root) {
            // Login requests carry no SessionID, and a top-level array has no place for a named
            // field; both are merely reprinted.
            if (msgId != DEVPTL_LOGIN_REQ && cJSON_IsObject(root)) {
                // An old field is removed first, because cJSON adds without looking for duplicates
                // and the object would end up with two.
                cJSON_DeleteItemFromObjectCaseSensitive(root, "SessionID");
                char sid[16];
                // Ten hex digits after the prefix: session 31 becomes "0x000000001f". That takes
                // 13 bytes with the NUL, which fits |sid|.
                snprintf(sid, sizeof sid, "0x%010x", sessionId);
                cJSON_AddStringToObject(root, "SessionID", sid);
            }
            printed = cJSON_Print(root);
            cJSON_Delete(root);
            // If printing failed, |src| and |len| still describe the caller's body, which is then
            // sent without the change.
            if (printed) {
                src = printed;
                len = int(strlen(printed)) + 1;
            }
        }
    }
    // Done before the packet is filled so that the caller sees the final length, including the NUL
    // of a reprinted text.
    if (bodyLen) *bodyLen = len;
    XData* pkt = new XData(nullptr, kDevPtlHeadSize + len);
    uint8_t* p = reinterpret_cast<uint8_t*>(pkt->m_pBuf);
    // The start marker; both parse functions reject data that doesn't begin with it.
    p[0] = 0xFF;
    p[1] = 1;
    p[2] = uint8_t(reserved & 0xFF);
    p[3] = uint8_t(reserved >> 8);
    Put32(p + 4, sessionId);
    Put32(p + 8, seq);
    p[12] = byte12;
    p[13] = byte13;
    // Only the low 16 bits of the id travel, low byte first, as ParseDevPtlPacket reads them back.
    p[14] = uint8_t(msgId & 0xFF);
    p[15] = uint8_t((msgId >> 8) & 0xFF);
    Put32(p + 16, uint32_t(len));
    if (len > 0) memcpy(p + kDevPtlHeadSize, src, size_t(len));
    XLog(XLOG_TRACE, 0, "SDK_LOG", "MsgId[%d], InitMsg: %s\n", msgId, DevPtlLogText(src, len).c_str());
    // Freed last, because |src| may point into this text while the body is copied and logged.
    cJSON_free(printed);
    return pkt;
}

// ---- parser ----

int ParseDevPtlHead(const uint8_t* data, int avail, int* seq, int* headSize, int* bodyLen) {
    // Return values for a stream reader: 0 asks for more bytes, -1 means the data doesn't start
    // with a packet, and a positive number is the size of the whole packet, head included.
    if (!data || avail < kDevPtlHeadSize) return 0;
    if (data[0] != 0xFF) return -1;
    uint32_t body = Get32(data + 16);
    if (seq) *seq = RoundDevPtlSeq(Get32(data + 8));
    if (headSize) *headSize = kDevPtlHeadSize;
    // The length field is unsigned and may exceed an int. The cap leaves room for the head: a
    // field of 0xFFFFFFFF is reported as INT32_MAX minus the head size.
    if (bodyLen)
        *bodyLen = int(body > uint32_t(INT32_MAX - kDevPtlHeadSize) ? INT32_MAX - kDevPtlHeadSize : body);
    // Added in 64 bits, since head plus body could wrap in 32.
    int64_t total = int64_t(kDevPtlHeadSize) + body;
    // A packet over the limit returns its size at once, without waiting for its body, so the
    // caller must compare the result with kDevPtlMaxPacket and with |avail| before using the data.
    if (total > kDevPtlMaxPacket) return total > INT32_MAX ? INT32_MAX : int(total);
    // The outputs above are already filled at this point, so a caller that gets 0 here can still
    // learn the expected body length.
    if (avail < total) return 0;
    return int(total);
}

// Splits one packet that has fully arrived. Unlike ParseDevPtlHead it returns the body's length
// without the head, so an empty body gives 0, the same as too few bytes. Every output pointer may
// be null, and outputs that the packet has no value for keep what the caller put there.
int ParseDevPtlPacket(const uint8_t* data, int avail, int* seq, int* aux, uint8_t* body, int bodyCap,
                      int* bodyLen, int* answerId, int* result, int* subKind) {
    if (!data || avail < kDevPtlHeadSize) return 0;
    if (data[0] != 0xFF) return -1;
    uint32_t blen = Get32(data + 16);
    // The 64-bit sum can't wrap, and since |avail| is an int, passing this test also proves that
    // |blen| fits the int below.
    if (int64_t(kDevPtlHeadSize) + blen > avail) return 0;
    int len = int(blen);
    const uint8_t* bytes = data + kDevPtlHeadSize;
    if (seq) *seq = RoundDevPtlSeq(Get32(data + 8));
    if (bodyLen) *bodyLen = len;
    // The copy is cut to the buffer, and |*bodyLen| then gives the bytes copied while the return
    // value stays the full length. A 100-byte body with room for 64 sets 64 and returns 100.
    if (body && bodyCap > 0) {
        int n = len < bodyCap ? len : bodyCap;
        memcpy(body, bytes, size_t(n));
        if (bodyLen) *bodyLen = n;
    }
    // A caller that wants just the body is done here, and no JSON is parsed for it.
    if (!answerId && !result && !subKind && !aux) return len;

    int msgId = data[14] | data[15] << 8;
    AnswerMap m = MapMsgId(msgId);
    // A raw packet is reported only to callers that pass |subKind|, and for media |result| as
    // well. Others get 0, though the body and its length have already been stored.
    if (!m.json) {
        // Media, uploaded and serial data: not parsed.
        if (!subKind || (m.answerId == E_NET_MEDIA_DATA && !result)) return 0;
        *subKind = m.subKind;
        // For media |result| doubles as the channel number, so it must not be read as an error
        // code; other raw data sets it to 0.
        if (m.answerId == E_NET_MEDIA_DATA) {
            *result = data[12];  // the channel of the data
            // A stream ends with its own end message or with byte 13 set to 1 on playback or
            // download data. Live and talk data never count as last.
            bool last = msgId == DEVPTL_PLAY_EOF ||
                        ((msgId == DEVPTL_PLAY_DATA || msgId == DEVPTL_DOWNLOAD_DATA) && data[13] == 1);
            // -1 in |aux| is the end signal. Other data packets leave it alone, so the caller
            // should give it a different value beforehand.
            if (last && aux) *aux = -1;
        } else if (result) {
            *result = 0;
        }
        if (answerId) *answerId = m.answerId;
        return len;
    }

    int answer = m.answerId;
    // Must come before the result is worked out, because the progress case reads this number back
    // and packs it with the percentage.
    if (subKind && m.subKind >= 0) *subKind = m.subKind;
    // Parsed by length because the body needn't end in NUL. An empty or unreadable body gives
    // null; |result| and |aux| then keep their values, while the answer id is still reported.
    cJSON* root =
        len > 0 ? cJSON_ParseWithLength(reinterpret_cast<const char*>(bytes), size_t(len)) : nullptr;
    if (root) {
        if (result) {
            const cJSON* r = cJSON_GetObjectItemCaseSensitive(root, "Ret");
            // A missing or non-numeric "Ret" is treated as -1.
            int ret = cJSON_IsNumber(r) ? r->valueint : -1;
            XLog(XLOG_TRACE, 0, "SDK_LOG", "parsePTL[%d] [%d]\n", ret, msgId);
            // The order of the tests matters. A backup query accepts 0 to 100 as success and must
            // come before the general test for 100. The upgrade cases must come before
            // DevPtlRetToError, which has no entry for 515 or for percentages and would turn them
            // into -1.
            if (ret == -1) {
                // result left as it was
            } else if (msgId == DEVPTL_BACKUP_QUERY_RSP && ret >= 0 && ret <= 100) {
                *result = 0;
            } else if (ret == 100) {
                *result = 0;
                // A plain 100 in these messages is an acknowledgement and not a percentage, so the
                // answer id becomes -1 and |subKind| stays unpacked. The answer to an upgrade
                // block keeps its id.
                if (answer == E_NET_UPGRADE_PROGRESS && msgId != DEVPTL_UPGRADE_DATA_RSP) answer = -1;
            } else if (answer == E_NET_UPGRADE_ANSWER && ret == 515) {
                *result = 0;
            } else if (answer == E_NET_UPGRADE_PROGRESS && (ret == 515 || ret < 201)) {
                *result = 0;
                // Two scales end up as one percentage: 515 is 100, 101 to 200 lose 100 so that 150
                // is 50, and lower values such as 42 stay.
                int progress = ret == 515 ? 100 : (ret >= 101 && ret <= 200) ? ret - 100 : ret;
                int prev = subKind ? *subKind : 0;
                // Upper 16 bits hold the sub-kind, lower 16 the percentage: sub-kind 1 at 50
                // percent gives 65536 + 50 = 65586.
                if (subKind) *subKind = int((uint32_t(prev) << 16) | (uint32_t(progress) & 0xFFFF));
            } else {
                *result = DevPtlRetToError(ret);
            }
        }
        // For JSON answers |aux| receives the session id, not the end signal of media data.
        if (aux) {
            const cJSON* s = cJSON_GetObjectItemCaseSensitive(root, "SessionID");
            if (cJSON_IsString(s) && s->valuestring[0]) {
                unsigned v = 0;
                // Reads the form MakeDevPtlPacket writes: "0x000000001f" gives 31. Text without a
                // hex number after the prefix leaves |aux| unchanged.
                if (sscanf(s->valuestring, "0x%x", &v) == 1) *aux = int(v);
            }
        }
        cJSON_Delete(root);
    }
    if (answerId) *answerId = answer;
    return len;
}

// Maps the device's "Ret" to the caller's error number. The mapping can't be reversed: 106 and 203
// both give 17, and 109 and 609 both give 29. An unlisted code gives -1.
int DevPtlRetToError(int ret) {
    switch (ret) {
        case 100:
            return 0;
        case 102:
            return 16;
        case 104:
            return 33;
        case 105:
            return 34;
        case 106:
            return 17;
        case 107:
            return 35;
        case 108:
            return 1;
        case 109:
            return 29;
        case 112:
            return 38;
        case 119:
            return 20;
        case 160:
            return 36;
        case 161:
            return 37;
        case 203:
            return 17;
        case 205:
            return 18;
        case 503:
            return 30;
        case 504:
            return 39;
        case 602:
            return 23;
        case 603:
            return 24;
        case 604:
            return 25;
        case 605:
            return 26;
        case 606:
            return 27;
        case 607:
            return 28;
        case 609:
            return 29;
        default:
            return -1;
    }
}

// Only variant 0 has a parser. Any other returns 0 with the outputs untouched, which a caller
// reads as a packet that hasn't fully arrived.
int DevPtlParseHead(int variant, const uint8_t* data, int avail, int* seq, int* headSize, int* bodyLen) {
    return variant == 0 ? ParseDevPtlHead(data, avail, seq, headSize, bodyLen) : 0;
}

// Chooses by variant in the same way as DevPtlParseHead, so both must be called with the same one.
int DevPtlParsePacket(int variant, const uint8_t* data, int avail, int* seq, int* aux, uint8_t* body,
                      int bodyCap, int* bodyLen, int* answerId, int* result, int* subKind) {
    return variant == 0
               ? ParseDevPtlPacket(data, avail, seq, aux, body, bodyCap, bodyLen, answerId, result, subKind)
               : 0;
}

// ---- builders ----

void SetDevPtlCustomerMode(int mode) {
    g_customerMode = mode;
}
int GetDevPtlCustomerMode() {
    return g_customerMode;
}

// The session id is ignored and the head carries 0.
XData* MakeLoginPacket(uint32_t seq, uint32_t /*sessionId*/, const SNetLoginInfo* info) {
    if (!info) return nullptr;
    std::string pw = Field(info->szPassword, sizeof info->szPassword);
    // In this mode the configured word and an underscore go in front of the password before
    // hashing, so the mode must be set before the login is built.
    if (g_customerMode == 1) pw = DeploySettings().devLoginCustomerWord + "_" + pw;
    // Nine zeroed bytes: the hash fills eight and writes no terminator, so the last zero ends the
    // string for cJSON.
    char hash[9] = {};
    HashDevPassword(hash, pw.c_str());
    std::string type = Field(info->szLoginType, sizeof info->szLoginType);
    cJSON* root = cJSON_CreateObject();
    cJSON_AddStringToObject(root, "EncryptType", "MD5");
    cJSON_AddStringToObject(root, "LoginType", type.empty() ? "DVRIP-Web" : type.c_str());
    cJSON_AddStringToObject(root, "UserName", Field(info->szUserName, sizeof info->szUserName).c_str());
    cJSON_AddStringToObject(root, "PassWord", hash);
    return BuildJson(DEVPTL_LOGIN_REQ, 0, root, seq);
}

// |seq| is ignored and the head carries 0. The body has just a name and the session id.
XData* MakeKeepAlivePacket(uint32_t /*seq*/, uint32_t sessionId) {
    return BuildJson(DEVPTL_KEEPALIVE_REQ, sessionId, NamedRoot("KeepAlive", nullptr), 0);
}

// The kind of media chooses the body's layout. A claim uses the same layout as the plain request
// and differs in its action word and message id.
XData* MakeMediaControlPacket(uint32_t seq, uint32_t sessionId, const SMediaControlInfo* info) {
    if (!info) return nullptr;
    const int kind = info->nMediaType;
    const bool claim = info->nAction == MEDIA_ACT_CLAIM;
    const char* action = MediaActionText(kind, info->nAction);
    cJSON* root = cJSON_CreateObject();
    int msgId = -1;
    if (kind == MEDIA_MONITOR) {
        static const char* const kStreams[] = {"Main", "Extra1", "Third"};
        cJSON_AddStringToObject(root, "Name", "OPMonitor");
        cJSON* op = cJSON_AddObjectToObject(root, "OPMonitor");
        cJSON_AddStringToObject(op, "Action", action);
        cJSON* par = cJSON_AddObjectToObject(op, "Parameter");
        cJSON_AddNumberToObject(par, "Channel", info->nChannel);
        cJSON_AddStringToObject(par, "CombinMode", "NONE");
        cJSON_AddStringToObject(par, "StreamType", kStreams[StreamIndex(info->nStreamType)]);
        cJSON_AddStringToObject(par, "TransMode", "TCP");
        msgId = claim ? DEVPTL_MONITOR_CLAIM_REQ : DEVPTL_MONITOR_REQ;
    } else if (kind == MEDIA_PLAYBACK || kind == MEDIA_DOWNLOAD) {
        // Playback and download share this body and its message ids; the device can tell them
        // apart only by the action word, such as "Start" against "DownloadStart".
        cJSON_AddStringToObject(root, "Name", "OPPlayBack");
        cJSON* op = cJSON_AddObjectToObject(root, "OPPlayBack");
        cJSON_AddStringToObject(op, "Action", action);
        cJSON* par = cJSON_AddObjectToObject(op, "Parameter");
        cJSON_AddStringToObject(par, "FileName", Field(info->szFileName, sizeof info->szFileName).c_str());
        cJSON_AddStringToObject(par, "PlayMode", info->nByTime ? "ByTime" : "ByName");
        // The stream goes out as a number here, whereas a monitor request sends its name.
        cJSON_AddNumberToObject(par, "Stream_Type", StreamIndex(info->nStreamType));
        cJSON_AddNumberToObject(par, "Value", 0);
        cJSON_AddStringToObject(par, "TransMode", "TCP");
        cJSON_AddStringToObject(op, "EndTime", LocalDateTime(info->nEndTime).c_str());
        cJSON_AddStringToObject(op, "StartTime", LocalDateTime(info->nStartTime).c_str());
        msgId = claim ? DEVPTL_PLAY_CLAIM_REQ : DEVPTL_PLAY_REQ;
    } else if (kind == MEDIA_TALK) {
        cJSON_AddStringToObject(root, "Name", "OPTalk");
        cJSON* op = cJSON_AddObjectToObject(root, "OPTalk");
        cJSON_AddStringToObject(op, "Action", action);
        cJSON* fmt = cJSON_AddObjectToObject(op, "AudioFormat");
        cJSON_AddNumberToObject(fmt, "BitRate", 0);
        // Matches what G711a_Encode produces, one A-law byte per 16-bit sample, hence 8 bits.
        cJSON_AddStringToObject(fmt, "EncodeType", "G711_ALAW");
        cJSON_AddNumberToObject(fmt, "SampleBit", 8);
        cJSON_AddNumberToObject(fmt, "SampleRate", 8);
        msgId = claim ? DEVPTL_TALK_CLAIM_REQ : DEVPTL_TALK_REQ;
    }
    // The channel also goes into byte 12 of the head, cut to its low 8 bits.
    return BuildJson(msgId, sessionId, root, seq, uint8_t(info->nChannel));
}

XData* MakeAlarmGuardPacket(uint32_t seq, uint32_t sessionId) {
    // The name is empty on purpose of the format used here: the message id alone says what is
    // asked, and the fix-up adds the session id.
    return BuildJson(DEVPTL_GUARD_REQ, sessionId, NamedRoot("", nullptr), seq);
}

XData* MakeAlarmUnguardPacket(uint32_t seq, uint32_t sessionId) {
    return BuildJson(DEVPTL_UNGUARD_REQ, sessionId, NamedRoot("", nullptr), seq);
}

XData* MakeTalkDataPacket(uint32_t seq, uint32_t sessionId, int mediaType, int channel, const void* data,
                          int len) {
    // Null tells the caller that nothing was built: another kind of media, no data or an empty
    // block.
    if (mediaType != MEDIA_TALK || !data || len <= 0) return nullptr;
    // No fix-up, so the audio bytes are copied unchanged. |len| is this function's own copy, and
    // the caller's value isn't affected.
    return MakeDevPtlPacket(DEVPTL_TALK_CU_PU_DATA, sessionId, static_cast<const char*>(data), &len, 0, seq,
                            uint8_t(channel));
}

XData* MakePTZControlPacket(uint32_t seq, uint32_t sessionId, const SPTZControlInfo* info) {
    if (!info) return nullptr;
    // Indexed by command number; places 0 and 5 are empty so that the other names line up with
    // their numbers.
    static const char* const kCommands[] = {
        "",          "DirectionLeftUp", "DirectionUp",       "DirectionRightUp", "DirectionLeft",
        "",          "DirectionRight",  "DirectionLeftDown", "DirectionDown",    "DirectionRightDown",
        "IrisSmall", "IrisLarge",       "FocusNear",         "FocusFar",         "ZoomWide",
        "ZoomTile"};
    // A number outside 1 to 15 sends an empty command, as 5 does, and still yields a packet.
    const char* cmd = info->nCommand >= 1 && info->nCommand <= 15 ? kCommands[info->nCommand] : "";
    cJSON* op = cJSON_CreateObject();
    cJSON_AddStringToObject(op, "Command", cmd);
    cJSON* par = cJSON_AddObjectToObject(op, "Parameter");
    cJSON* auxObj = cJSON_AddObjectToObject(par, "AUX");
    cJSON_AddNumberToObject(auxObj, "Number", 0);
    cJSON_AddStringToObject(auxObj, "Status", "On");
    cJSON_AddNumberToObject(par, "Channel", info->nChannel);
    cJSON_AddStringToObject(par, "MenuOpts", "Enter");
    cJSON* point = cJSON_AddObjectToObject(par, "POINT");
    cJSON_AddNumberToObject(point, "bottom", 0);
    cJSON_AddNumberToObject(point, "left", 0);
    cJSON_AddNumberToObject(point, "right", 0);
    cJSON_AddNumberToObject(point, "top", 0);
    cJSON_AddStringToObject(par, "Pattern", "SetBegin");
    // Start and stop requests for the same command, channel and step differ in this field alone.
    cJSON_AddNumberToObject(par, "Preset", info->nStart == 1 ? 65535 : -1);
    cJSON_AddNumberToObject(par, "Step", info->nStep);
    cJSON_AddNumberToObject(par, "Tour", 0);
    return BuildJson(DEVPTL_PTZ_REQ, sessionId, NamedRoot("OPPTZControl", op), seq, uint8_t(info->nChannel));
}

// |seq| is ignored and the head carries 0; false sends "Abort" under the same message id.
XData* MakeSystemUpgradePacket(uint32_t /*seq*/, uint32_t sessionId, bool start) {
    cJSON* op = cJSON_CreateObject();
    cJSON_AddStringToObject(op, "Action", start ? "Start" : "Abort");
    cJSON_AddStringToObject(op, "Type", "System");
    return BuildJson(DEVPTL_UPGRADE_REQ, sessionId, NamedRoot("OPSystemUpgrade", op), 0);
}

// The block number travels in the head's seq field, and byte 13 is 1 on the last block. Null data
// gives a packet with a head and no body, which can still carry the last mark.
XData* MakeUpgradeDataPacket(uint32_t blockNo, uint32_t sessionId, const void* data, int len, bool last) {
    if (!data) len = 0;
    return MakeDevPtlPacket(DEVPTL_UPGRADE_DATA, sessionId, static_cast<const char*>(data), &len, 0, blockNo,
                            0, last ? 1 : 0);
}

// |flag| changes the message id and not the body. The head's seq is 0 whatever is passed.
XData* MakeReqVersionPacket(uint32_t /*seq*/, uint32_t sessionId, const SUpgradeControlInfo* info, int flag) {
    if (!info) return nullptr;
    cJSON* op = cJSON_CreateObject();
    cJSON_AddStringToObject(op, "VersionDate", LocalDate(info->nVersionDate).c_str());
    cJSON_AddStringToObject(op, "VersionName", Field(info->szFileName, sizeof info->szFileName).c_str());
    cJSON_AddNumberToObject(op, "Length", info->nLength);
    return BuildJson(flag ? DEVPTL_REQ_VERSION_REQ : DEVPTL_UPGRADE_ASK_REQ, sessionId,
                     NamedRoot("OPReqVersion", op), 0);
}

// Takes the same alternative message id as MakeReqVersionPacket when |flag| is 0, so the two
// requests then differ only by the body's name and fields.
XData* MakeStartUpgradeReqPacket(uint32_t /*seq*/, uint32_t sessionId, const SUpgradeControlInfo* info,
                                 int flag) {
    if (!info) return nullptr;
    cJSON* op = cJSON_CreateObject();
    cJSON_AddStringToObject(op, "UUID", Field(info->szUUID, sizeof info->szUUID).c_str());
    cJSON_AddStringToObject(op, "DevID", Field(info->szDevID, sizeof info->szDevID).c_str());
    cJSON_AddStringToObject(op, "FileName", Field(info->szFileName, sizeof info->szFileName).c_str());
    cJSON_AddStringToObject(op, "VerDate", LocalDate(info->nVersionDate).c_str());
    cJSON_AddNumberToObject(op, "Manual", info->bManual ? 1 : 0);
    return BuildJson(flag ? DEVPTL_START_UPGRADE_REQ : DEVPTL_UPGRADE_ASK_REQ, sessionId,
                     NamedRoot("OPStartUpgradeReq", op), 0);
}

// The channel is sent in the JSON alone; byte 12 of the head stays 0.
XData* MakeSnapPacket(uint32_t seq, uint32_t sessionId, int channel) {
    cJSON* op = cJSON_CreateObject();
    cJSON_AddNumberToObject(op, "Channel", channel);
    return BuildJson(DEVPTL_SNAP_REQ, sessionId, NamedRoot("OPSNAP", op), seq);
}

// Start and stop have separate message ids here, and the body is the same for both.
XData* MakeTUpDataPacket(uint32_t seq, uint32_t sessionId, const STransControlInfo* info) {
    if (!info) return nullptr;
    cJSON* op = cJSON_CreateObject();
    cJSON_AddNumberToObject(op, "UpLoadDataType", info->nType);
    return BuildJson(info->bStop ? DEVPTL_TUPDATA_STOP_REQ : DEVPTL_TUPDATA_START_REQ, sessionId,
                     NamedRoot("OPTUpData", op), seq);
}

// Here one message id serves both, and the "Action" text tells start from stop. Every type other
// than 0 means RS485.
XData* MakeTransPacket(uint32_t seq, uint32_t sessionId, const STransControlInfo* info) {
    if (!info) return nullptr;
    cJSON* op = cJSON_CreateObject();
    cJSON_AddStringToObject(op, "CommName", info->nType == 0 ? "RS232" : "RS485");
    cJSON_AddStringToObject(op, "Action", info->bStop ? "Stop" : "Start");
    return BuildJson(DEVPTL_TRANS_REQ, sessionId, NamedRoot("OPTrans", op), seq);
}

XData* MakeTransDataPacket(uint32_t seq, uint32_t sessionId, int flag, const void* data, int len) {
    // Empty serial data builds no packet, and the caller gets null.
    if (!data || len <= 0) return nullptr;
    // The bytes go out raw without the fix-up; |flag| only picks between the two message ids.
    return MakeDevPtlPacket(flag ? DEVPTL_TRANS_DATA_FLAG_REQ : DEVPTL_TRANS_DATA_REQ, sessionId,
                            static_cast<const char*>(data), &len, 0, seq);
}

}  // namespace ZIreRUV
