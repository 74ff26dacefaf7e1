// What the local album hands to the screens it opens in other folders
// through the screen registry: the upload of a recorded video goes to
// "UpLoadingVC" in an opening made here, the pictures' upload to
// "PhotoUPLoadVC" (paths), the picture viewer to "MZImgShowVC" (paths and
// index) and the share sheet to "ZVShareTool" (the share request as the
// reading: "ZVShareTitleKey", "ZVShareImageKey" or "ZVShareVideoKey",
// "ZVShareURLKey", "ZVShareContentKey"; the album as the opener; the tile
// view as the anchor on a tablet) and the synthesis of chosen clips to
// "ZJVideoSynVC" (see Synthesis). Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/ScreenMaker.h"
#include "platform/Controllers.h"
#include "platform/Image.h"

namespace album_entries {

// What the upload of a recorded video to the square is handed, and the
// opening that carries it: the name, the picture and the rest in the
// reading ("ges", "time", "fileImage", "videoFile").
struct VideoUpload {
    std::string name, ges, time;
    std::shared_ptr<const platform::Image> image;
    std::string fileImage, videoFile;
};
ScreenMaker::Opening VideoUploadOpening(const VideoUpload& upload);
VideoUpload VideoUploadOf(const ScreenMaker::Opening& opening);

// What the synthesis screen is handed: the clips it joins (two or three, in
// the order chosen) and the file it writes. The opening carries the clips
// as the paths and the file in the reading ("output"); its |done| is handed
// that file once the screen has written it.
struct Synthesis {
    std::vector<std::string> clips;
    std::string output;
};
ScreenMaker::Opening SynthesisOpening(const Synthesis& synthesis,
                                      std::function<void(const std::string&)> done);
Synthesis SynthesisOf(const ScreenMaker::Opening& opening);

}  // namespace album_entries
