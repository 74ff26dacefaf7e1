// The account service's album list reply as the album screens read it: the
// reply's "data" text parsed a second time as the array of album records,
// their names decoded, ids turned into the number sent with an upload, and
// update times turned into dates.
//
// Input: one reply body.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/albums/CloudAlbums.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    if (auto albums = ParseAlbumList(reply.c_str()))
        for (const AlbumRecord& a : *albums) {
            (void)a.IdText();
            const std::string id = AlbumIdNumber(a.id);
            if (id.empty()) std::abort();
            (void)AlbumDate(a.timeMs);
        }
    return 0;
}
