// File names the album lists (a device download may name a file anything):
// the day, time, mark and detail texts read from a name, and the path a
// deletion would build from it, which must stay inside the folder.
//
// Input: one file name.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/media/AlbumLists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    (void)album::DayKey(name);
    (void)album::TileTime(name);
    (void)album::StyleText(name);
    (void)album::DetailText(name, album::SizeText(static_cast<int64_t>(size) * 997));
    if (auto path = album::ChildPath("/album", name)) {
        const std::string rest = path->substr(7);
        if (path->compare(0, 7, "/album/") != 0 || rest.find('/') != std::string::npos || rest == "." ||
            rest == "..")
            std::abort();
    }
    return 0;
}
