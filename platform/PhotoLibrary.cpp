/*
 * Stores pictures as numbered JPEG files in the photo browser's saved photos folder, gated by a
 * process-wide permission value. A write encodes the picture first, then under one lock picks a
 * free name, fills a ".part" file and renames it into place. The report reads the folder without
 * that lock, so it leaves the temporary files out.
 */
#include "platform/PhotoLibrary.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/PhotoBrowser.h"
#include "platform/Storage.h"

namespace platform {

namespace {

std::atomic<int> gAuthorization{static_cast<int>(PhotoAuthorization::Authorized)};
std::mutex gWriteLock;

// Indexed by the enum's value, so the order must match PhotoAuthorization; ApplyPhotoLibraryValue
// also turns an index back into the enum.
constexpr const char* kNames[] = {"notDetermined", "restricted", "denied", "authorized"};

}  // namespace

PhotoAuthorization PhotoLibraryAuthorization() {
    return static_cast<PhotoAuthorization>(gAuthorization.load());
}

void SetPhotoLibraryAuthorization(PhotoAuthorization a) {
    gAuthorization = static_cast<int>(a);
}

std::string WriteImageToSavedPhotosAlbum(const Image& image, std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return std::string();
    };
    const PhotoAuthorization a = PhotoLibraryAuthorization();
    // NotDetermined passes like Authorized; only the two refusing states stop a write.
    if (a == PhotoAuthorization::Denied || a == PhotoAuthorization::Restricted)
        return fail("the photo library is not open to this application");
    if (image.Empty()) return fail("the picture is empty");
    // Encoded before the lock is taken, so a large picture does not hold up other writers.
    const std::optional<std::string> jpeg = EncodeJpeg(image, 90);
    if (!jpeg) return fail("the picture cannot be encoded");
    const std::string folder = PhotoBrowser::SavedPhotosFolder();
    // Held from the name search to the rename; otherwise two writers could find the same number
    // free and one picture would replace the other.
    std::lock_guard<std::mutex> g(gWriteLock);
    if (!MakeDirs(folder)) return fail("the album's folder cannot be made");
    std::string path;
    for (int n = 1;; n++) {
        char name[32];
        // Padded to four digits but free to grow: 7 gives IMG_0007.JPG, 12345 gives IMG_12345.JPG.
        std::snprintf(name, sizeof name, "/IMG_%04d.JPG", n);
        path = folder + name;
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) break;
        if (n > 100000) return fail("the album is full");
    }
    const std::string tmp = path + ".part";
    {
        // The inner block ends the stream's life, so the file is closed before it is renamed.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out.write(jpeg->data(), static_cast<std::streamsize>(jpeg->size())) || !out.flush()) {
            std::remove(tmp.c_str());
            return fail("the picture cannot be written");
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return fail("the picture cannot be written");
    }
    return path;
}

bool ApplyPhotoLibraryValue(const PValue& v, std::string* error) {
    const PValue* a = v.Find("authorization");
    if (!a || a->type() != PValue::Type::String) {
        if (error) *error = "give \"authorization\"";
        return false;
    }
    for (size_t i = 0; i < std::size(kNames); i++)
        if (a->Bytes() == kNames[i]) {
            SetPhotoLibraryAuthorization(static_cast<PhotoAuthorization>(i));
            return true;
        }
    if (error) *error = "\"authorization\" must be notDetermined, restricted, denied or authorized";
    return false;
}

PValue PhotoLibraryValue() {
    const std::string folder = PhotoBrowser::SavedPhotosFolder();
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code given, a folder that does not exist yet yields an empty list instead of
    // an exception.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.is_regular_file(ec) && e.path().extension() != ".part") names.push_back(e.path().filename());
    // Text order, so IMG_10000.JPG comes before IMG_9999.JPG.
    std::sort(names.begin(), names.end());
    PValue::Array photos;
    for (auto& n : names) photos.emplace_back(n);
    return PValue(PValue::Dict{{"authorization", kNames[static_cast<int>(PhotoLibraryAuthorization())]},
                               {"folder", folder},
                               {"photos", PValue(std::move(photos))}});
}

}  // namespace platform
