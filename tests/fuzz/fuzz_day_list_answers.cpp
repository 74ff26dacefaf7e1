// The record player's and the record day list's readers of SDK answers:
// the player's start text, its play-time texts (elapsed from the begin), the
// day list's records (200-byte records of a search answer) and the names of
// earlier downloads read from the local video list.
//
// Input: byte 0 picks the reader, byte 1 the record count, then the bytes.
#include <cstdint>
#include <string>

#include "app/daylist/DownloadViewController.h"
#include "app/playback/PlayVideoController.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    size_t n = 0;
    switch (data[0] % 4) {
        case 0: {
            PlayerTexts::StartInfo info;
            n = PlayerTexts::ParseStart(bytes.c_str(), &info) ? info.beginTime.size() + info.endTime.size()
                                                              : 0;
            break;
        }
        case 1: {
            const size_t cut = bytes.size() / 2;
            int s = 0;
            if (PlayerTexts::ElapsedSeconds(bytes.substr(0, cut), bytes.substr(cut), &s))
                n = PlayerTexts::convertToHourMinuteSecond(s).size();
            break;
        }
        case 2:
            for (const auto& r :
                 DayListTexts::Records(bytes.data(), bytes.size(), data[1] >= 200 ? 0x7FFFFFFF : data[1]))
                n += DayListTexts::RowTitle(*r).size() + DayListTexts::RowSize("s", r->fileSize).size() +
                     DayListTexts::NextSecond(r->timeEnd).dwSecond;
            break;
        default: {
            std::string date, time;
            if (DayListTexts::EarlierDownload(bytes, &date, &time)) n = date.size() + time.size();
            break;
        }
    }
    volatile size_t sink = n;
    (void)sink;
    return 0;
}
