// Helpers of the media tests: fixtures made by ffmpeg in a scratch folder,
// and frames cut from a device stream by the parser under test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DevStream.h"
#include "sdk/media/STDStream.h"
#include "support/TempDir.h"

namespace media_test {

// Every frame of a device stream, in order. A trailing information frame
// is pushed so that the last real frame leaves the parser too.
inline std::vector<FRAME_INFO*> FramesOf(const std::string& stream) {
    XStreamParser p;
    const std::string all = stream + devstream::InfoFrame(std::string(16, 0));
    p.PushData(reinterpret_cast<const uint8_t*>(all.data()), static_cast<int>(all.size()));
    std::vector<FRAME_INFO*> out;
    while (FRAME_INFO* f = p.PopFrame()) out.push_back(f);
    return out;
}

inline void ReleaseAll(std::vector<FRAME_INFO*>& frames) {
    for (FRAME_INFO* f : frames) f->Release();
    frames.clear();
}

}  // namespace media_test
