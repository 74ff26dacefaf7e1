/*
 * Carries texts between the screens and the SDK, and messages between the screens. Translations
 * come from KIV_TS and pass through ToNSStr, which settles their encoding; texts for the SDK go
 * the other way as autoreleased C strings or GB 18030 bytes, with Convert doing the recoding. The
 * SendMessag overloads that take plain values build an NSMessage and end in the overload that
 * posts it, and NSMessage::From takes it out again on the observer's side.
 */
#include "app/shell/common/GUI.h"

#include <errno.h>
#include <iconv.h>

#include <cstring>

#include "app/shell/common/TextValue.h"
#include "platform/Autorelease.h"
#include "platform/Notifications.h"
#include "platform/Sound.h"
#include "platform/Storage.h"
#include "sdk/api/KivSDK.h"

namespace {

// |in| converted between two iconv encodings; nullopt when a byte sequence
// is invalid or incomplete in |from| or cannot be written in |to|.
std::optional<std::string> Convert(const char* to, const char* from, const std::string& in) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    // A first guess that E2BIG can enlarge below. The extra 16 keeps the buffer non-empty for
    // empty input, since doubling a size of 0 would get nowhere.
    out.resize(in.size() * 4 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    size_t done = 0;
    bool ok = true;
    for (;;) {
        // Worked out anew each round from the byte count, because a resize may move the buffer.
        // src and srcLeft are advanced by iconv itself, so a retry goes on where the full buffer
        // stopped it.
        char* dst = out.data() + done;
        size_t dstLeft = out.size() - done;
        const size_t r = iconv(cd, srcLeft ? &src : nullptr, &srcLeft, &dst, &dstLeft);
        done = out.size() - dstLeft;
        if (r != static_cast<size_t>(-1)) {
            if (srcLeft == 0) break;
            continue;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        ok = false;  // EILSEQ or EINVAL
        break;
    }
    // Success and failure both leave the loop by break, so the descriptor is closed once on either
    // path.
    iconv_close(cd);
    if (!ok) return std::nullopt;
    out.resize(done);
    return out;
}

}  // namespace

std::shared_ptr<NSMessage> NSMessage::New(int32_t p1) {
    auto m = std::make_shared<NSMessage>();
    m->param1 = p1;
    return m;
}

std::shared_ptr<NSMessage> NSMessage::New(void* obj, int32_t p1) {
    auto m = New(p1);
    m->obj = obj;
    return m;
}

std::shared_ptr<NSMessage> NSMessage::New(int32_t p1, int32_t p2, std::string str) {
    auto m = New(p1);
    m->param2 = p2;
    m->strParam = std::move(str);
    return m;
}

std::shared_ptr<NSMessage> NSMessage::From(const platform::Notification& n) {
    // The pointer form of any_cast yields null instead of throwing when the object is empty or of
    // another type. The type must match exactly what SendMessag stores.
    const auto* m = std::any_cast<std::shared_ptr<NSMessage>>(&n.object);
    return m ? *m : nullptr;
}

namespace GUI {

std::string GUI_TS(const char* key) {
    return ToNSStr(KIV_TS(key, nullptr));
}

std::string GUI_TS2(const char* key, const char* def) {
    return ToNSStr(KIV_TS(key, def));
}

std::string ToNSStr(const char* text) {
    if (!text || !*text) return "";
    std::string bytes(text);
    // UTF-8 is tried first because its bytes can often be read as GB 18030 too, which would give
    // wrong characters without any error.
    if (shell_common::IsValidUtf8(bytes)) {
        std::string s = bytes;
        if (s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.erase(0, 3);
        // A text that is only a byte-order mark falls through; the conversion then gets the
        // original bytes, mark included, as only the copy was trimmed.
        if (!s.empty()) return s;
    }
    if (auto s = Convert("UTF-8", "GB18030", bytes)) return *s;
    return "";
}

const char* AutoCopyUTF8Str(const std::string& s) {
    return platform::AutoreleasedCString(s);
}

const char* AutoCopyUTF8Str(const std::string& s, bool) {
    return AutoCopyUTF8Str(s);
}

const char* AutoCopyUTF8Str(const std::string& s, bool, bool) {
    return AutoCopyUTF8Str(s);
}

const char* getGBKWithString(const std::string& s, bool gbk) {
    if (!shell_common::IsValidUtf8(s)) return nullptr;
    if (!gbk) return platform::AutoreleasedCString(s);
    auto bytes = Convert("GB18030", "UTF-8", s);
    return bytes ? platform::AutoreleasedCString(std::move(*bytes)) : nullptr;
}

// Gives an owned string with its length, so unlike getGBKWithString the result does not end with
// the run loop's item.
std::optional<std::string> UTF8StrToGBKData(const std::string& s) {
    if (!shell_common::IsValidUtf8(s)) return std::nullopt;
    return Convert("GB18030", "UTF-8", s);
}

bool IsChinese(const std::string& s) {
    uint32_t cp;
    // The loop header does not advance i; it relies on NextCodePoint to move it, for malformed
    // bytes as well.
    for (size_t i = 0; i < s.size();)
        if (shell_common::NextCodePoint(s, &i, &cp) && cp >= 0x4E01 && cp <= 0x9FFE) return true;
    return false;
}

void effect(int) {
    const std::string path = platform::Bundle::Main().PathForResource("capture", "wav");
    // An empty path ends the call silently, before a sound is created.
    if (path.empty()) return;
    platform::SystemSounds& sounds = platform::SystemSounds::Shared();
    sounds.Play(sounds.Create(path));
}

void SendMessag(const std::string& name, void* obj, int32_t p1, int32_t p2) {
    auto m = std::make_shared<NSMessage>();
    m->obj = obj;
    m->param1 = p1;
    m->param2 = p2;
    SendMessag(name, std::move(m));
}

void SendMessag(const std::string& name, void* obj, int32_t p1) {
    SendMessag(name, obj, p1, 0);
}

void SendMessag(const std::string& name, int32_t p1, int32_t p2) {
    SendMessag(name, nullptr, p1, p2);
}

void SendMessag(const std::string& name, int32_t p1) {
    SendMessag(name, nullptr, p1, 0);
}

// The std::any must hold a std::shared_ptr<NSMessage>, the one type From looks for. A null msg is
// still posted, and From then returns null just as for a notification without a message.
void SendMessag(const std::string& name, std::shared_ptr<NSMessage> msg) {
    platform::NotificationCenter::Default().Post(name, std::any(std::move(msg)));
}

}  // namespace GUI
