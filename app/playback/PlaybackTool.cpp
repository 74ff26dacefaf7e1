/*
 * Answers whether a time of day falls in a locked file and which record covers it. The data passes
 * through two stages: lockDic_ holds the camera's list, and getSampleVideo turns its flagged
 * entries into spans in lockNameArray_, which checkSample reads. A change to lockDic_ therefore
 * has no effect on checkSample until getSampleVideo runs again. checkCurrentVideo uses neither and
 * works on the list it is given.
 */
#include "app/playback/PlaybackTool.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using platform::PValue;

namespace {

// Gives at least one piece, even for empty text, so callers may take front() and back() unchecked.
// Adjacent separators give empty pieces.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        const size_t at = s.find(sep, from);
        out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return out;
        from = at + 1;
    }
}

// Hours, minutes and seconds joined by |sep|, as seconds of the day (held
// within the int range: names come from the camera).
int Seconds(const std::string& text, char sep) {
    // A missing or unreadable part counts as 0, so "1:30" is 3600 + 1800 = 5400. Each part is
    // clamped before multiplying, which keeps the largest product, 3.6e12, well inside int64_t.
    const auto parts = Split(text, sep);
    auto part = [&](size_t i) -> int64_t {
        if (i >= parts.size()) return 0;
        return std::clamp<long long>(strtoll(parts[i].c_str(), nullptr, 10), -1000000000LL, 1000000000LL);
    };
    const int64_t s = part(0) * 3600 + part(1) * 60 + part(2);
    return static_cast<int>(std::clamp<int64_t>(s, INT32_MIN, INT32_MAX));
}

int SecondsOfDay(const SDK_SYSTEM_TIME& t) {
    return t.hour * 3600 + t.minute * 60 + t.second;
}

}  // namespace

PlaybackTool& PlaybackTool::getInstance() {
    // Allocated once and not deleted, so the reference stays valid through process exit.
    static PlaybackTool* tool = new PlaybackTool();
    return *tool;
}

PValue& PlaybackTool::createDic() {
    // The caller gets a reference to the stored value and can fill it in place; the spans stay as
    // they were.
    lockDic_ = PValue(PValue::Dict{{"FileNum", PValue(1)}, {"FileNameList", PValue(PValue::Array{})}});
    return *lockDic_;
}

bool PlaybackTool::FlagIsTrue(const PValue* flag) {
    if (!flag) return false;
    switch (flag->type()) {
        case PValue::Type::Bool:
        case PValue::Type::Int:
            return flag->AsInt() != 0;
        case PValue::Type::Real:
            return flag->AsReal() != 0;
        case PValue::Type::String: {
            const std::string& s = flag->AsString();
            size_t i = 0;
            while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
            // One sign, then the zeros, are skipped before the deciding character: "-007" is true
            // through its 7, while "000" runs out of text and is false.
            if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
            while (i < s.size() && s[i] == '0') ++i;
            if (i == s.size()) return false;
            const char c = s[i];
            return c == 'T' || c == 't' || c == 'Y' || c == 'y' || (c >= '1' && c <= '9');
        }
        default:
            return false;
    }
}

int PlaybackTool::SecondsOfTime(const std::string& text) {
    return Seconds(text, ':');
}

PlaybackTool::Span PlaybackTool::SpanOfFileName(const std::string& name) {
    const size_t slash = name.rfind('/');
    std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    // Without a "[" the find gives npos and the whole component is kept. "10.00.00-10.05.00[R]"
    // becomes {36000, 36300}; a name with no "-" has one piece, used as both begin and end.
    last = last.substr(0, last.find('['));
    const auto pieces = Split(last, '-');
    return {Seconds(pieces.front(), '.'), Seconds(pieces.back(), '.')};
}

void PlaybackTool::getSampleVideo() {
    if (!lockDic_) return;
    const PValue* found = lockDic_->Find("FileNameList");
    if (!found || found->type() != PValue::Type::Array || found->AsArray().empty()) return;
    // Works on a copy of the array, and clears the old spans only once a non-empty list is known
    // to exist.
    const PValue::Array list = found->AsArray();
    if (!lockNameArray_) lockNameArray_.emplace();
    lockNameArray_->clear();
    for (const PValue& entry : list) {
        if (entry.type() != PValue::Type::Dict || entry.AsDict().empty() || !FlagIsTrue(entry.Find("Flag")))
            break;
        const PValue* name = entry.Find("FileName");
        lockNameArray_->push_back(SpanOfFileName(name ? name->AsString() : std::string()));
    }
}

bool PlaybackTool::checkSample(const std::string& timeText) const {
    if (!lockNameArray_) return false;
    const int t = SecondsOfTime(timeText);
    for (const Span& s : *lockNameArray_)
        if (s[0] <= t && t <= s[1]) return true;
    return false;
}

std::optional<std::string> PlaybackTool::checkCurrentVideo(const ThumbnailList* list,
                                                           const std::string& timeText) const {
    if (!list) return std::nullopt;
    // Compares whole seconds with both bounds included, so where two records meet at a second, the
    // earlier one in the list is chosen.
    const int t = SecondsOfTime(timeText);
    for (const auto& info : *list) {
        const RecordInfo* r = info ? info->recordInfo.get() : nullptr;
        const int begin = r ? SecondsOfDay(r->timeBegin) : 0;
        const int end = r ? SecondsOfDay(r->timeEnd) : 0;
        if (begin <= t && t <= end) {
            if (!r) return std::nullopt;
            return r->fileName;
        }
    }
    return std::nullopt;
}
