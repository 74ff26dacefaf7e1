// The playback screen's readers of search answers: the device's records of a
// day (200-byte records), its minute map (by channel) and the cloud's day
// segments, as the screen calls them with the answer's bytes, length and
// count.
//
// Input: byte 0 picks the reader, byte 1 the channel (-8 to 40) or the
// count's size, then the answer's bytes.
#include <cstdint>
#include <string>

#include "app/playback/RecordSlots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    const int pick = data[0] % 3;
    volatile size_t n = 0;
    if (pick == 0) {
        n = RecordSlots::RecordsFromFileData(bytes.data(), bytes.size(), data[1] * 64).size();
        n = RecordSlots::SlotsFromRecords(
                RecordSlots::RecordsFromFileData(bytes.data(), bytes.size(), data[1]))
                .size();
    } else if (pick == 1) {
        const int channel = static_cast<int>(data[1] % 49) - 8;
        n = RecordSlots::LastRecordedSlot(RecordSlots::SlotsFromDayMap(bytes.data(), bytes.size(), channel));
    } else {
        const int count = data[1] >= 128 ? 0x7FFFFFFF : data[1];
        n = RecordSlots::LastRecordedSlot(
            RecordSlots::SlotsFromCloud(bytes.data(), bytes.size(), count, 1700000000));
    }
    (void)n;
    return 0;
}
