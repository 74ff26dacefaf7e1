// The phone's photo library as the picture screens use it: the permission
// state the person gave the application, and the writing of a picture into
// the saved photos album. The stand-in's album is the saved photos folder of
// the photo browser (platform/PhotoBrowser.h); each picture written becomes
// one new JPEG file there. The permission state comes from tests or the
// control endpoint ("/photos"). Any thread.
#pragma once

#include <string>

#include "platform/Image.h"
#include "platform/PList.h"

namespace platform {

enum class PhotoAuthorization { NotDetermined, Restricted, Denied, Authorized };

PhotoAuthorization PhotoLibraryAuthorization();
void SetPhotoLibraryAuthorization(PhotoAuthorization a);

// Writes |image| as a new JPEG file into the album. The new file's path, or
// "" with |error| when the picture is empty, the permission is denied or
// restricted, or the file cannot be written (nothing is left behind).
std::string WriteImageToSavedPhotosAlbum(const Image& image, std::string* error);

// Endpoint form: {"authorization": "notDetermined", "restricted", "denied"
// or "authorized"}; false with |error| for anything else (nothing applied).
bool ApplyPhotoLibraryValue(const PValue& v, std::string* error);
// {"authorization": name, "folder": the album's folder, "photos": [file
// names in the album, sorted]}.
PValue PhotoLibraryValue();

}  // namespace platform
