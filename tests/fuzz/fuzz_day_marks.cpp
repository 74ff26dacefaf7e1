// The readers of what the day views get from outside: the device's
// "OPSCalendar" answer (the month's marked days), the cloud directory's
// record of recording days, and the camera's "MarkFile" object behind the
// locked-file index (its spans and the questions asked of them).
//
// Input: byte 0 picks the reader, byte 1 the month's length (1 to 40) or
// the record length's cut, then the answer's bytes.
#include <cstdint>
#include <string>

#include "app/files/CalendarViewController.h"
#include "app/playback/PlaybackTool.h"
#include "app/shell/common/XValue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    volatile size_t n = 0;
    switch (data[0] % 3) {
        case 0:
            n = CalendarMarks::MaskDays(bytes.c_str(), data[1] % 40 + 1).size();
            break;
        case 1: {
            const size_t cut = data[1] >= 128 ? bytes.size() : bytes.size() * data[1] / 128;
            for (const auto& date : CalendarMarks::CloudDates(bytes.data(), cut)) n = n + date.size();
            break;
        }
        default: {
            PlaybackTool tool;
            tool.setLockDic(XValue::ToDictionary(bytes.c_str()));
            tool.getSampleVideo();
            n = tool.checkSample("10:00:00") ? 1 : 0;
            n = tool.checkSample(bytes.substr(0, 20)) ? 1 : 0;
            break;
        }
    }
    (void)n;
    return 0;
}
