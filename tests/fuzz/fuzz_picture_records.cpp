// The picture service's readers of outside bytes: the records of a device's
// picture search answer (200-byte records, as far as the answer's length
// reaches) with the local names and thumbnail requests made from them, and
// the verification screen's code cut out of a scanned text.
//
// Input: byte 0 picks the reader, byte 1 the record count, then the bytes
// (the answer, or the scanned text).
#include <cstdint>
#include <string>

#include "app/devices/VerificationVC.h"
#include "app/files/DownloadAndSearch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    size_t n = 0;
    if (data[0] % 2 == 0) {
        for (const RecordInfo& r : PictureFiles::FromFileData(bytes.data(), bytes.size(), data[1], 0, 10)) {
            const std::string name = PictureFiles::LocalName(r.fileName, r);
            if (name.find('/') != std::string::npos) __builtin_trap();
            n += PictureFiles::ThumbnailRequest(r.fileName).size();
            n += PictureFiles::TimeText(r.timeEnd).size();
        }
    } else {
        n = VerificationVC::CodeOfText(bytes).size();
    }
    volatile size_t sink = n;
    (void)sink;
    return 0;
}
