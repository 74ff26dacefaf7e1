// The application's side of alarm pushes: AlarmNetManager, the one shared
// object through which screens drive the SDK's push client (start it for the
// logged-in account and this phone's push token, link or unlink a device's
// alarms, search a device's alarm records, fetch an alarm picture into the
// alarm picture folder) and which keeps each device's alarm-push switch in
// the user defaults; and PushWarningJson, the reader of one alarm record's
// JSON text as the push client delivers it.
//
// Every request is asynchronous: the call returns the result of posting, and
// the push client answers later (6000 link, 6001 unlink, 6003 search, 6004
// picture, 6011 start) to the receiver handle the manager held when the
// request was made. Main thread, apart from the device list, which sets the
// handle, links and reads the stored switch from a background queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/PList.h"
#include "sdk/api/KivSDK.h"
// The push client's request records (SMCInitInfo, Xpms_Search_AlarmInfo_Req,
// Xpms_Search_AlarmPic_Req), which the screens fill in.
#include "sdk/api/KivRecords.h"

class AlarmNetManager {
public:
    static constexpr int kAppType = 101;
    static constexpr int kLanguageEnglish = 1;
    static constexpr int kLanguageChinese = 2;
    static constexpr const char* kStateKeyPrefix = "AlarmState_SN_";

    // The shared instance (handle 0 at first), made once.
    static AlarmNetManager& getInstance();

    // The receiver handle the push client answers to: the last value set
    // wins, from whichever thread set it.
    int handle() const { return handle_.load(); }
    void setHandle(int h) { handle_.store(h); }

    // Starts the push client: -1 without a user name (nothing sent);
    // otherwise the result of KIV_MCInit with the start record built from
    // |token| (the placeholder token of the settings when empty), the user
    // name and the password. Logs "init_result =%d".
    int alarmNetinit(const std::optional<std::string>& token, const std::optional<std::string>& userName,
                     const std::optional<std::string>& password);
    // KIV_MCLinkDev / KIV_MCUnlinkDev with the handle; logs "link_result =%d"
    // / "UNLink_result =%d"; the result of posting.
    int alarmNetLink(const std::string& serial, const std::string& devName, const std::string& devPsw);
    int alarmNetUNLink(const std::string& serial);
    // KIV_MCSearchAlarmInfo with the handle; logs "search_result =%d"; 0.
    int alarmNetSearchInfo(const Xpms_Search_AlarmInfo_Req& req);
    // KIV_MCSearchAlarmPic with the handle and the picture path of the
    // request's serial and alarm id; EE_PARAM (nothing sent) when the serial
    // cannot name a file.
    int alarmNetSearchPic(const Xpms_Search_AlarmPic_Req& req);

    // The alarm picture folder (made when missing) + "/<serial>_<id>.jpg";
    // "" when the serial holds "/", ".." or a NUL (it would name another
    // file).
    static std::string getAlaramFilePath(std::string_view serial, int64_t imageId);
    static bool IsFileNameSafe(std::string_view serial);

    // The stored alarm-push switch of a device (user defaults
    // "AlarmState_SN_" + serial): 1 or 0; 0 when absent.
    void setDevAlarmState(const std::string& serial, bool on);
    int getDevAlarmState(const std::string& serial);

    // The push token's 64 hexadecimal digits: of the 73-character form
    // "<xxxxxxxx ... xxxxxxxx>" the 71 characters after the first without the
    // blanks; of any other form its hexadecimal digits, at most 64.
    static std::string PushTokenDigits(const std::string& tokenText);
    // The 328-byte start record; texts cut at their field's width (no NUL
    // when one fills its field).
    static SMCInitInfo MakeInitInfo(const std::string& user, const std::string& password,
                                    const std::string& tokenDigits, bool chinese,
                                    const std::string& bundleId);

private:
    AlarmNetManager() = default;
    std::atomic<int> handle_{0};
};

// One alarm record. Every accessor answers nullopt (the numbers 0) when the
// text was no JSON object or the key is missing.
class PushWarningJson {
public:
    // Parses the UTF-8 JSON text; anything but an object leaves nothing.
    void parseJsonData(std::string_view data);
    bool Parsed() const { return json_.has_value(); }
    // "AlarmInfo" -> "Event" / "Status", through the bundle's localisation.
    std::optional<std::string> getEvent() const;
    std::optional<std::string> getStatus() const;
    // "AlarmInfo" -> "StartTime", unchanged.
    std::optional<std::string> getStartTime() const;
    // "Vadezazorezo.PushInfo" -> "Type", through the bundle's localisation.
    std::optional<std::string> getType() const;
    // "picSize" as a 32-bit number.
    int32_t getPicSize() const;
    // "ID" as a 64-bit number (all of an eleven-digit text).
    int64_t getImageId() const;

private:
    const platform::PValue* Member(const char* node, const char* key) const;
    std::optional<platform::PValue> json_;
};
