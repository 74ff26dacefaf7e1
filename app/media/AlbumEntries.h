// Where the local album sends its items: the picture viewer, the share
// tool, the synthesis screen and the two uploads live in other folders, so
// the application installs their makers here at start-up (tests install
// doubles). Without one the album opens the named stand-in page of
// ScreenMaker, or shares nothing. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Controllers.h"
#include "platform/Image.h"
#include "platform/PList.h"
#include "platform/Views.h"

namespace album_entries {

// What the upload of a recorded video to the square is handed.
struct VideoUpload {
    std::string name, ges, time;
    std::shared_ptr<const platform::Image> image;
    std::string fileImage, videoFile;
};
using VideoUploadFn = std::function<std::shared_ptr<platform::ViewController>(const VideoUpload&)>;
VideoUploadFn& VideoUploadScreen();

// The upload of pictures (full paths, in order) to a cloud album.
using PhotoUploadFn =
    std::function<std::shared_ptr<platform::ViewController>(const std::vector<std::string>&)>;
PhotoUploadFn& PhotoUploadScreen();

// The synthesis screen for two or three clips, writing |output|; |done|
// runs when it has written the file.
using SynthesisFn = std::function<std::shared_ptr<platform::ViewController>(
    const std::vector<std::string>& clips, const std::string& output, std::function<void()> done)>;
SynthesisFn& SynthesisScreen();

// The full-screen picture viewer (model, picture paths, index), shown over
// |from|.
using ViewerFn = std::function<void(int model, const std::vector<std::string>& paths, int index,
                                    platform::ViewController& from)>;
ViewerFn& PictureViewer();

// The share tool with a share request ("ZVShareTitleKey", "ZVShareImageKey"
// or "ZVShareVideoKey", "ZVShareURLKey", "ZVShareContentKey"); |sender| is
// the tile view on a tablet, null on a phone.
using ShareFn = std::function<void(const platform::PValue::Dict& request, platform::ViewController& from,
                                   platform::View* sender)>;
ShareFn& ShareTool();

}  // namespace album_entries
