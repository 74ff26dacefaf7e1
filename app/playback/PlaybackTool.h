// The locked-file index of the sports camera playback screen: the camera's
// "MarkFile" object (|lockDic|) and the spans of the files it marks as
// locked (|lockNameArray|, start and end second of the day), with the two
// questions the screen asks: is a time of day in a locked file, and which
// record holds a time of day. Times are seconds of the day; dates are not
// compared. One instance for the process; main thread only, unlocked.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/files/ThumbnailInfo.h"
#include "platform/PList.h"

class PlaybackTool {
public:
    using Span = std::array<int, 2>;

    // Made on first use.
    static PlaybackTool& getInstance();

    // A new {"FileNum": 1, "FileNameList": []}, replacing any earlier one.
    platform::PValue& createDic();
    // Rebuilds the spans from |lockDic|: the entries up to the first that is
    // not flagged; an empty or missing list keeps the spans as they are.
    void getSampleVideo();
    // Whether "h:m:s" lies in a locked span (bounds included).
    bool checkSample(const std::string& timeText) const;
    // The file name of the first record of |list| whose begin and end (times
    // of day) hold "h:m:s"; nullopt when none does.
    std::optional<std::string> checkCurrentVideo(const ThumbnailList* list,
                                                 const std::string& timeText) const;

    // "Flag" of a list entry: JSON true, a non-zero number, or a text whose
    // first character after blanks, a sign and zeros is T, t, Y, y or 1-9.
    static bool FlagIsTrue(const platform::PValue* flag);
    // Seconds of the day of "h:m:s" (each part read as an integer).
    static int SecondsOfTime(const std::string& text);
    // The span a device file name carries in its last path component:
    // "hh.mm.ss-hh.mm.ss" before the first "[".
    static Span SpanOfFileName(const std::string& name);

    const std::optional<platform::PValue>& lockDic() const { return lockDic_; }
    void setLockDic(std::optional<platform::PValue> d) { lockDic_ = std::move(d); }
    const std::optional<std::vector<Span>>& lockNameArray() const { return lockNameArray_; }
    void setLockNameArray(std::optional<std::vector<Span>> a) { lockNameArray_ = std::move(a); }

private:
    std::optional<platform::PValue> lockDic_;
    std::optional<std::vector<Span>> lockNameArray_;
};
