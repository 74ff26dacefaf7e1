// The application's folders and files: where recordings, snapshots,
// downloaded videos, cached pictures and the small property lists live,
// the file-name stamp, the alarm list store, and the listing and deletion
// of local videos and pictures.
//
// GUI, DealInternet and Extention are namespaces that several helper
// headers of this folder add to (the shared helper groups of the screens).
// Folders are created with any missing parents when a function says so;
// a path that exists but is not a folder counts as missing. Every path is
// under the sandbox of the current Platform. Main thread unless noted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/PList.h"

namespace GUI {
// Caches + "/" + name (Caches itself for null). Creates nothing. The SDK's
// working folders and files are placed here, in Caches despite the name.
std::string GetDocumentPath(const char* name);
}  // namespace GUI

namespace Extention {
std::string getLocalCacheDirectory();  // Caches
// Caches/MZImageCacheDirectory, created ("Create Directory Failed!" is
// logged when that fails).
std::string getMZPictureCacheDirectory();
}  // namespace Extention

namespace DealInternet {
// Caches + "/" + the current Wi-Fi name, created ("create success!"). The
// name comes from the network: "/" in it becomes "_", and an empty name,
// "." or ".." give Caches itself.
std::string getAutoSnapPath();
// Documents/RecordMp4: recorded videos. When it has to be created, every
// ".mp4" of the Documents tree is moved to the same relative path below it
// (a failed move is tried once more, then the file stays).
std::string getRecordMp4FilePath();
// Documents/OriginalVideo: videos downloaded from devices; a successful
// creation also calls getRecordMp4FilePath.
std::string OrigDownloadVideoPath();
// Documents/CaptureImage/<getSystemTimeString()>.jpg: a new snapshot name;
// the folder is created.
std::string getCaptureImagePath();
std::string getSportThumbCapturePath();  // Documents/SportCaptureImage, created
std::string getSportFolderPressPath();   // Documents/SpFolderPressImage, created
std::string getSportDetailImagePath();   // Documents/SportCaptureDetailImage, created
std::string getADImagePath();            // Documents/ADImages, created
std::string getAlarmPicPath();           // Documents/TempImages, created

// Property-list files; none of these creates anything.
std::string movieFilePath();            // Documents/moive.plist
std::string getRememberPath();          // Library/remember.plist
std::string getdownloadRememberPath();  // Library/downloadremember.plist
std::string getwifiConfiginfoPath();    // Library/wifiConfigInfo.plist
std::string getHistoryPath();           // Library/history.plist
std::string getWifiHistoryPath();       // Library/wifi.plist
std::string getWifiIPHistoryPath();     // Library/wifi_ip.plist
std::string getLastLoginType();         // Library/login_type.plist

// Local time as "yyyy-MM-dd HH_mm_ss", a blank and a counter of the whole
// run that is advanced before each use: 1, 2 ... 97, 0, 1 ... Any thread.
std::string getSystemTimeString();
// A camera's file path as a file name: every "/" becomes "~".
std::string sportCaptureFileNameClear(const std::string& path);

// The alarm list in the user defaults under "AlarmDatas", as a keyed
// archive; saving synchronises the defaults.
void saveAlarmArray(const std::vector<platform::ArchivedRecord>& alarms);
// nullopt when the entry is absent or is no such archive.
std::optional<std::vector<platform::ArchivedRecord>> getAlarmArray();
}  // namespace DealInternet

// Lists and deletes the local videos and pictures of the local album. One
// shared instance; its lists are refilled by every call and belong to one
// thread.
class ResourceFileManager {
public:
    // Media kinds.
    static constexpr int kRecordedVideos = 1;    // Documents/RecordMp4
    static constexpr int kSnapshots = 2;         // Documents/CaptureImage
    static constexpr int kDownloadedVideos = 3;  // Documents/OriginalVideo

    static ResourceFileManager& getInstance();

    // The one folder of |kind| (for kind 1 made first when missing); empty
    // for any other kind.
    std::vector<std::string> getDocumnetPathArray(int kind);
    // Full paths, in the folder walk's order: files ending in ".mp4" at any
    // depth of the recorded-video folder; files ending in ".jpg" whose
    // relative path begins with "2" (the stamped snapshots); ".mp4" files
    // of the downloaded-video folder. A missing folder lists nothing.
    const std::vector<std::string>& getlocalVideoFile();
    const std::vector<std::string>& getlocalImageFile();
    const std::vector<std::string>& getOriginalVideoFile();
    // For kinds 1-3: deletes each listed file that exists and can be read,
    // logging "deletefileName =" and the path, or "Unable to delete file: "
    // and the reason. Other kinds delete nothing.
    void removeSelectVideoFile(const std::vector<std::string>& paths, int kind);

    std::vector<std::string> VideoPathArray;
    std::vector<std::string> ImagePathArray;
    std::vector<std::string> OriginalVideoPathArray;

private:
    ResourceFileManager() = default;
};
