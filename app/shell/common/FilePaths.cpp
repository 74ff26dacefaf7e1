/*
 * Turns purposes into paths inside the application's sandbox, and lists and deletes the media
 * files kept there. Some path functions create their folder when asked, while the plist ones only
 * build a name. Making the recordings folder for the first time also gathers the videos lying
 * directly in Documents. Snapshot names come from a time stamp with a counter, and the snapshot
 * list relies on their first character. Alarm records go to the user defaults as one archived
 * block instead of a file.
 */
#include "app/shell/common/FilePaths.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "app/shell/common/AppLog.h"
#include "app/shell/common/LocalTime.h"
#include "platform/Network.h"
#include "platform/Platform.h"
#include "platform/RunLoop.h"
#include "platform/Storage.h"

namespace fs = std::filesystem;

namespace {

std::string Documents() {
    return platform::Sandbox::Current().Documents();
}
std::string Library() {
    return platform::Sandbox::Current().Library();
}
std::string Caches() {
    return platform::Sandbox::Current().Caches();
}

bool IsFolder(const std::string& path) {
    // Follows symbolic links, so a link to a folder counts as a folder.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder, created with its parents when it is not a folder yet.
// Returns true when this call created it.
bool Ensure(const std::string& path, bool* existsNow = nullptr) {
    if (IsFolder(path)) {
        if (existsNow) *existsNow = true;
        return false;
    }
    // On failure the result is false, just as for a folder that was already there; only
    // |existsNow| tells the two apart.
    const bool made = platform::MakeDirs(path, 0755);
    if (existsNow) *existsNow = made;
    return made;
}

bool EndsWith(const std::string& s, const std::string& suffix) {
    // The size test comes first, since the subtraction would wrap around for a text shorter than
    // the suffix.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Relative paths of every entry below |root| (files and folders, any depth)
// in the walk's order; symbolic links are listed, not followed.
std::vector<std::string> Walk(const std::string& root) {
    // The walk is finished before anything is returned, so a caller may move files without
    // disturbing it. A root that cannot be opened gives an empty list, and an error on the way
    // gives the entries found so far.
    std::vector<std::string> out;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    if (ec) return out;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        out.push_back(it->path().lexically_relative(root).string());
    }
    return out;
}

bool IsRegularFile(const std::string& path) {
    // Does not follow links, so a symbolic link to a file is not a regular file here.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A move that never replaces what is at |to|.
bool MoveItem(const std::string& from, const std::string& to) {
    // With RENAME_NOREPLACE the kernel refuses the move when the target exists, with no gap
    // between check and move.
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

std::mutex g_stampLock;
int g_stampCounter = 0;

const char* const kAlarmKey = "AlarmDatas";

// Files of |folder| whose relative path passes |test|.
void ListInto(std::vector<std::string>& list, const std::string& folder, bool (*test)(const std::string&)) {
    list.clear();
    for (const std::string& rel : Walk(folder)) {
        const std::string full = folder + "/" + rel;
        if (test(rel) && IsRegularFile(full)) list.push_back(full);
    }
}

}  // namespace

namespace GUI {

std::string GetDocumentPath(const char* name) {
    // Without a name the result is the caches folder itself.
    if (!name) return Caches();
    return Caches() + "/" + name;
}

}  // namespace GUI

namespace Extention {

std::string getLocalCacheDirectory() {
    return Caches();
}

std::string getMZPictureCacheDirectory() {
    const std::string path = Caches() + "/MZImageCacheDirectory";
    bool exists = false;
    Ensure(path, &exists);
    if (!exists) AppLog("Create Directory Failed!");
    return path;
}

}  // namespace Extention

namespace DealInternet {

std::string getAutoSnapPath() {
    std::string name = platform::NetworkFacts::Current().Get().ssid;
    // A network name is outside input: it names one folder directly in
    // Caches, never a path.
    for (char& c : name)
        if (c == '/' || c == '\0') c = '_';
    // Checked after the replacement above: "a/b" has become "a_b", but "." and ".." hold no slash
    // and would still lead to Caches itself or its parent.
    if (name.empty() || name == "." || name == "..") return Caches();
    const std::string path = Caches() + "/" + name;
    // Logs only when this call made the folder; the path is returned even if making it failed.
    if (Ensure(path)) AppLog("create success!");
    return path;
}

std::string getRecordMp4FilePath() {
    const std::string docs = Documents();
    const std::string folder = docs + "/RecordMp4";
    // An existing folder ends the call, so the move below happens only in the call that creates
    // it. Videos put directly in Documents later stay there.
    if (IsFolder(folder)) return folder;
    bool exists = false;
    Ensure(folder, &exists);
    if (exists) {
        // Files directly in Documents move in; those of sub-folders stay,
        // as their folder does not exist below RecordMp4.
        for (const std::string& rel : Walk(docs)) {
            if (!EndsWith(rel, ".mp4")) continue;
            const std::string from = docs + "/" + rel, to = folder + "/" + rel;
            if (!MoveItem(from, to)) MoveItem(from, to);
        }
    }
    return folder;
}

std::string OrigDownloadVideoPath() {
    const std::string folder = Documents() + "/OriginalVideo";
    // Creating this folder also prepares the recordings folder, with its one-time move of videos.
    if (Ensure(folder)) getRecordMp4FilePath();
    return folder;
}

std::string getCaptureImagePath() {
    const std::string folder = Documents() + "/CaptureImage";
    Ensure(folder);
    // Only the folder is created, and each call gives a new file name. The stamp starts with the
    // year, and getlocalImageFile lists only names beginning with '2' and ending in ".jpg".
    return folder + "/" + getSystemTimeString() + ".jpg";
}

static std::string DocumentsFolder(const char* name) {
    const std::string folder = Documents() + "/" + name;
    Ensure(folder);
    return folder;
}

std::string getSportThumbCapturePath() {
    return DocumentsFolder("SportCaptureImage");
}
std::string getSportFolderPressPath() {
    return DocumentsFolder("SpFolderPressImage");
}
std::string getSportDetailImagePath() {
    return DocumentsFolder("SportCaptureDetailImage");
}
std::string getADImagePath() {
    return DocumentsFolder("ADImages");
}
std::string getAlarmPicPath() {
    return DocumentsFolder("TempImages");
}

std::string movieFilePath() {
    return Documents() + "/moive.plist";
}
std::string getRememberPath() {
    return Library() + "/remember.plist";
}
std::string getdownloadRememberPath() {
    return Library() + "/downloadremember.plist";
}
std::string getwifiConfiginfoPath() {
    return Library() + "/wifiConfigInfo.plist";
}
std::string getHistoryPath() {
    return Library() + "/history.plist";
}
std::string getWifiHistoryPath() {
    return Library() + "/wifi.plist";
}
std::string getWifiIPHistoryPath() {
    return Library() + "/wifi_ip.plist";
}
std::string getLastLoginType() {
    return Library() + "/login_type.plist";
}

std::string getSystemTimeString() {
    int counter;
    {
        std::lock_guard<std::mutex> g(g_stampLock);
        // Runs 1, 2 up to 97, then 0 and 1 again, so 98 calls in a row get different numbers even
        // within one second. The lock keeps two threads from taking the same one.
        g_stampCounter = (g_stampCounter + 1) % 98;
        counter = g_stampCounter;
    }
    return shell_common::LocalTimeText("%Y-%m-%d %H_%M_%S") + " " + std::to_string(counter);
}

std::string sportCaptureFileNameClear(const std::string& path) {
    std::string out = path;
    for (char& c : out)
        if (c == '/') c = '~';
    return out;
}

void saveAlarmArray(const std::vector<platform::ArchivedRecord>& alarms) {
    auto& defaults = platform::UserDefaults::Standard();
    // Replaces the whole stored array; a caller adding one alarm has to pass the earlier ones too.
    defaults.SetObject(kAlarmKey, platform::PValue::Data(platform::ArchiveRecords(alarms)));
    defaults.Synchronize();
}

std::optional<std::vector<platform::ArchivedRecord>> getAlarmArray() {
    const platform::PValue v = platform::UserDefaults::Standard().ObjectForKey(kAlarmKey);
    // Nothing stored, or a value of another type, gives no array at all, which differs from a
    // stored empty one.
    if (v.type() != platform::PValue::Type::Data) return std::nullopt;
    return platform::UnarchiveRecords(v.Bytes());
}

}  // namespace DealInternet

ResourceFileManager& ResourceFileManager::getInstance() {
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static ResourceFileManager* instance = new ResourceFileManager;
    return *instance;
}

std::vector<std::string> ResourceFileManager::getDocumnetPathArray(int kind) {
    switch (kind) {
        case kRecordedVideos: {
            const std::string folder = Documents() + "/RecordMp4";
            // Asking for this folder first creates it and moves the videos in; the other two kinds
            // return their path without creating anything.
            if (!IsFolder(folder)) DealInternet::getRecordMp4FilePath();
            return {folder};
        }
        case kSnapshots:
            return {Documents() + "/CaptureImage"};
        case kDownloadedVideos:
            return {Documents() + "/OriginalVideo"};
        default:
            return {};
    }
}

const std::vector<std::string>& ResourceFileManager::getlocalVideoFile() {
    // The reference returned is to a member that the next call clears and refills, so a caller
    // that needs the old list must copy it. Sub-folders are searched too, and ".mp4" must match in
    // lower case.
    ListInto(VideoPathArray, Documents() + "/RecordMp4",
             [](const std::string& rel) { return EndsWith(rel, ".mp4"); });
    return VideoPathArray;
}

const std::vector<std::string>& ResourceFileManager::getlocalImageFile() {
    // The test sees the path relative to the folder, so for a file in a sub-folder the leading '2'
    // is that of the sub-folder's name.
    ListInto(ImagePathArray, Documents() + "/CaptureImage",
             [](const std::string& rel) { return !rel.empty() && rel[0] == '2' && EndsWith(rel, ".jpg"); });
    return ImagePathArray;
}

const std::vector<std::string>& ResourceFileManager::getOriginalVideoFile() {
    ListInto(OriginalVideoPathArray, Documents() + "/OriginalVideo",
             [](const std::string& rel) { return EndsWith(rel, ".mp4"); });
    return OriginalVideoPathArray;
}

void ResourceFileManager::removeSelectVideoFile(const std::vector<std::string>& paths, int kind) {
    // |kind| only decides whether anything is deleted; |paths| are used as given and must be full
    // paths, as the lists above hold them.
    if (kind != kRecordedVideos && kind != kSnapshots && kind != kDownloadedVideos) return;
    for (const std::string& path : paths) {
        // Only a file whose contents can be read.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        // A folder can also be opened for reading, so the type is checked on the open descriptor.
        const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        ::close(fd);
        if (!regular) continue;
        AppLog("deletefileName =" + path);
        // A failed deletion is logged and the loop goes on; the caller gets no result and has to
        // list again to see what is left.
        if (::unlink(path.c_str()) != 0)
            AppLog(std::string("Unable to delete file: ") + std::strerror(errno));
    }
}
