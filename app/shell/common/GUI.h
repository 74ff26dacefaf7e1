// Translation by key through the SDK's language table, conversion of the
// SDK's C texts, the capture sound, and app-wide notifications that carry an
// NSMessage. Main thread.
#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {
struct Notification;
}

// Marks a literal translation key that reaches GUI_TS through a table
// rather than a literal argument; the bundle's key check finds both.
#define TS_KEY(key) key

// Payload of the app-wide notifications. |obj| is a raw pointer to data that
// someone else owns: for the device notifications the SDBDeviceInfo
// record(s) of an SDK result, valid only while that result is delivered,
// so observers read or copy what they need inside their handler.
class NSMessage {
public:
    int32_t param1 = 0;
    int32_t param2 = 0;
    std::shared_ptr<void> nsObj;
    std::optional<std::string> strParam;
    std::shared_ptr<void> objId;
    void* obj = nullptr;

    static std::shared_ptr<NSMessage> New(int32_t p1);
    static std::shared_ptr<NSMessage> New(void* obj, int32_t p1);
    static std::shared_ptr<NSMessage> New(int32_t p1, int32_t p2, std::string str);
    // The message a notification carries, or null when it carries none.
    static std::shared_ptr<NSMessage> From(const platform::Notification& n);
};

namespace GUI {

// The key's text in the SDK's language table; the key itself when the table
// has none. Never fails ("" for a null key).
std::string GUI_TS(const char* key);
// The key's text; |def| when the table has none; the key when |def| is null
// too. An empty default gives "".
std::string GUI_TS2(const char* key, const char* def);

// A C text from the SDK as UTF-8: null gives ""; bytes that are valid UTF-8
// (a leading byte-order mark dropped) give themselves; otherwise, or when
// that leaves nothing of a non-empty text, the bytes read as GB 18030; ""
// when they are not that either. The empty text never tries GB 18030.
std::string ToNSStr(const char* text);
// The UTF-8 C text of |s| for an SDK call, valid until the calling item of
// the run loop returns (it is autoreleased). The flags are ignored.
const char* AutoCopyUTF8Str(const std::string& s);
const char* AutoCopyUTF8Str(const std::string& s, bool unicode);
const char* AutoCopyUTF8Str(const std::string& s, bool unicode, bool gbk);
// With |gbk| the C text of |s| in GB 18030, otherwise its UTF-8 text;
// autoreleased. Null when |s| is not valid UTF-8.
const char* getGBKWithString(const std::string& s, bool gbk);
// |s| as GB 18030 bytes; nullopt when |s| is not valid UTF-8.
std::optional<std::string> UTF8StrToGBKData(const std::string& s);
// True when some UTF-16 unit of |s| lies in U+4E01..U+9FFE (U+4E00 and
// U+9FFF do not count).
bool IsChinese(const std::string& s);

// Plays the bundle's "capture.wav" as a system sound; |unused| is ignored.
void effect(int unused);

// Builds an NSMessage with obj, param1 and param2 (0 unless given) and
// posts it through SendMessag(name, msg).
void SendMessag(const std::string& name, void* obj, int32_t p1, int32_t p2);
void SendMessag(const std::string& name, void* obj, int32_t p1);
void SendMessag(const std::string& name, int32_t p1, int32_t p2);
void SendMessag(const std::string& name, int32_t p1);
// Posts |name| on the default notification centre with |msg| as the object
// (a std::shared_ptr<NSMessage>), synchronously: every observer has run when
// it returns. The poster's reference is dropped after the post; observers
// that keep the message keep their own reference.
void SendMessag(const std::string& name, std::shared_ptr<NSMessage> msg);

}  // namespace GUI
