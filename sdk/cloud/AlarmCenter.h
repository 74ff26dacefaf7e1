// The alarm centre (the push service): subscribing a phone to a device's
// alarms, cancelling that, and reading a page of the device's stored alarms.
// Each request is one JSON POST in the "AlarmCenter" envelope, blocking the
// caller up to its time-out. Also the alarm record: the JSON text into which
// an alarm of the alarm centre (stored or live) is turned for the screens.
#pragma once

#include <cjson/cJSON.h>

#include <list>
#include <string>

#include "sdk/runtime/XMSG.h"

// Result bases: a refusal with ErrorNum n answers -base - n; a reply without
// ErrorNum answers -base + 100000.
constexpr int EE_ALARM_SUBSCRIBE_BASE = 221000;
constexpr int EE_ALARM_UNSUBSCRIBE_BASE = 222000;

// Time-outs of the requests (ms).
constexpr int kAlarmSubscribeTimeoutMs = 8000;
constexpr int kAlarmQueryTimeoutMs = 10000;

// Subscribes |appToken| to the alarms of |serial|. The output receives the
// reply's "ErrorString" ("" when absent), and the whole reply on success.
// 0; -221000 - ErrorNum; -99993 for a reply without content; or the
// transport's code.
int AS_AlarmSubscribe(const char* host, int port, const char* serial, const char* authCode,
                      const char* appToken, const char* appType, const char* appLanguage, SZString& out);
// Cancels that subscription: 0; -222000 - ErrorNum; -99993; the transport's code.
int AS_AlarmUnSubscribe(const char* host, int port, const char* serial, const char* authCode,
                        const char* appToken, SZString& out);
// Reads |number| stored alarms from |offset| on. On success the list is
// replaced by one alarm record per alarm (|authCode| and |serial| in the
// picture address) and *total (when given) receives "AlarmTotal" when the
// reply has a body. A failure leaves both untouched: -222000 - ErrorNum,
// -99993, or the transport's code.
int AS_AlarmSearchInfo_Cloud(const char* host, int port, const char* serial, const char* authCode, int offset,
                             int number, int* total, std::list<std::string>& records);

// Reads a query reply as AS_AlarmSearchInfo_Cloud does (after the exchange).
int ReadAlarmQueryReply(const std::string& replyText, const char* authCode, const char* serial, int* total,
                        std::list<std::string>& records);

// The alarm record of the alarm element |element| (absent keys take their
// defaults), its picture at the alarm-picture host under |authCode| and
// |serial|: a formatted JSON text with "ID", "AlarmInfo" {"Channel",
// "Event", "StartTime", "Status", "Pic", "ExtInfo" when not empty} and
// "picSize".
std::string MakeAlarmRecord(const cJSON* element, const char* authCode, const char* serial);

// What a reply body says: the integer "AlarmCenter"/"Header"/"ErrorNum", or
// -100000 when the body is not JSON or lacks it.
int AlarmCenterErrorNum(const cJSON* root);

// An alarm record for the log: the picture address's auth code masked.
std::string MaskAlarmRecord(const std::string& record);
