// Video files the album shows (recorded, cut, joined or downloaded from a
// device): CopyImageAtTime opens the file and decodes the picture at 1 s,
// turned by the track's rotation, as the album's thumbnails do.
//
// Input: the video file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/AssetImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = memfd_create("clip", MFD_CLOEXEC);
    if (fd < 0) return 0;
    size_t off = 0;
    while (off < size) {
        ssize_t n = write(fd, data + off, size - off);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
    }
    if (off == size) {
        auto picture = platform::CopyImageAtTime("/proc/self/fd/" + std::to_string(fd), 1.0);
        if (picture && !picture->Empty()) (void)picture->At(picture->Width() - 1, picture->Height() - 1);
    }
    close(fd);
    return 0;
}
