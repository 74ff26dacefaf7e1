// What the local album hands to the screens it opens in other folders
// through the screen registry: the upload of a recorded video goes to
// "UpLoadingVC" in an opening made here, the pictures' upload to
// "PhotoUPLoadVC" (paths), the picture viewer to "MZImgShowVC" (paths and
// index) and the share sheet to "ZVShareTool" (the share request as the
// reading: "ZVShareTitleKey", "ZVShareImageKey" or "ZVShareVideoKey",
// "ZVShareURLKey", "ZVShareContentKey"; the album as the opener; the tile
// view as the anchor on a tablet). The synthesis screen, of this folder,
// is made here unless a test installs its own. Main thread.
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

// The synthesis screen for two or three clips, writing |output|; |done|
// runs when it has written the file. Unset, the album makes its own.
using SynthesisFn = std::function<std::shared_ptr<platform::ViewController>(
    const std::vector<std::string>& clips, const std::string& output, std::function<void()> done)>;
SynthesisFn& SynthesisScreen();

}  // namespace album_entries
