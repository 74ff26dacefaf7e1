// Replies of the access server and the object store as the cloud directory
// and the day files read them: the stream list, date list and segment list
// of the directory, the location, list and file signatures, and a
// segment's file list.
//
// Input: byte 0 the reader, then the reply text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sdk/cloud/CSSDateFile.h"
#include "sdk/cloud/NetDirectory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 8) {
        case 0:
            for (const SStreamItem& s : ReadStreamList(text.c_str()))
                if (s.dates.size() > 127) abort();
            break;
        case 1:
            if (ReadDateList(text.c_str()).size() > 128) abort();
            break;
        case 2:
            for (const SCloudSegRecord& r : ReadSegList(text.c_str(), 1, 0)) {
                if (r.id[31] != '\0' || r.begin[31] != '\0' || r.end[31] != '\0') abort();
                (void)CssTimeToSeconds(r.begin);
            }
            break;
        case 3: {
            SZString host, bucket;
            int port = 0;
            ReadSigLocation(text.c_str(), &host, &port, &bucket);
            break;
        }
        case 4:
            (void)ReadSigCommonAuth(text.c_str());
            break;
        case 5: {
            SZString date, auth;
            (void)ReadSigGet(text.c_str(), &date, &auth);
            break;
        }
        case 6:
            for (const std::string& name : ReadFileList(text.c_str())) (void)CssTimeToSeconds(name.c_str());
            break;
        default:
            (void)CssTimeToSeconds(text.c_str());
            break;
    }
    return 0;
}
