// The album's ways out: opening, playing and sharing items outside the
// selection mode, and sending chosen items to the trimming editor, the
// synthesis screen and the two uploads.
#include "app/media/AlbumEntries.h"

#include <fstream>

#include "app/media/AlbumLists.h"
#include "app/media/PandVViewController.h"
#include "app/media/VideoEditVC.h"
#include "app/shell/ScreenMaker.h"
#include "app/shell/common/FilePaths.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/NetworkState.h"
#include "platform/Alerts.h"
#include "platform/Device.h"
#include "platform/MoviePlayer.h"
#include "platform/Storage.h"
#include "sdk/runtime/XSettings.h"

using namespace platform;

namespace album_entries {

// Packs the upload for ScreenMaker: the name and picture have fields of their own, the other texts
// go into reading by key. VideoUploadOf reads the same keys back, so a key has to change in both
// places.
ScreenMaker::Opening VideoUploadOpening(const VideoUpload& upload) {
    ScreenMaker::Opening o;
    o.name = upload.name;
    o.picture = upload.image;
    o.reading = PValue::Dict{{"ges", upload.ges},
                             {"time", upload.time},
                             {"fileImage", upload.fileImage},
                             {"videoFile", upload.videoFile}};
    return o;
}

VideoUpload VideoUploadOf(const ScreenMaker::Opening& opening) {
    auto text = [&](const char* key) {
        // An absent key reads as an empty string, not as an error.
        const PValue* v = opening.reading.Find(key);
        return v ? v->AsString() : std::string();
    };
    // The values are matched by position, so their order must follow the fields of VideoUpload.
    return {opening.name, text("ges"), text("time"), opening.picture, text("fileImage"), text("videoFile")};
}

// The clips travel in paths, in their given order, and the output path under "output". The
// callback goes in done and is not part of what SynthesisOf returns.
ScreenMaker::Opening SynthesisOpening(const Synthesis& synthesis,
                                      std::function<void(const std::string&)> done) {
    ScreenMaker::Opening o;
    o.paths = synthesis.clips;
    o.reading = PValue::Dict{{"output", synthesis.output}};
    o.done = std::move(done);
    return o;
}

Synthesis SynthesisOf(const ScreenMaker::Opening& opening) {
    const PValue* output = opening.reading.Find("output");
    return {opening.paths, output ? output->AsString() : std::string()};
}

}  // namespace album_entries

using namespace album_entries;

namespace {

// 256 MiB, or 268435456 bytes; ReadAll gives up on anything larger.
constexpr int64_t kMostShared = 256 * 1024 * 1024;
constexpr const char* kShareContent = "让生活多点发现";

std::string Documents() {
    return Sandbox::Current().Documents();
}

// Joins the groups in order, so one index counts across them: with groups of 3 and 2 items, index
// 4 is the second item of the second group. Tile numbers and stored selections are indexes of this
// kind.
template <class T>
std::vector<T> Flat(const std::vector<std::vector<T>>& groups) {
    std::vector<T> out;
    for (auto& g : groups) out.insert(out.end(), g.begin(), g.end());
    return out;
}

std::string FileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads the file in 64 KiB pieces. The limit is tested after a piece is added, so at most one
// piece beyond it is ever held. An empty file gives an empty string, while one that cannot be
// opened or is too large gives nullopt.
std::optional<std::string> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    char buf[65536];
    // The last, short read fails but still delivers bytes, which the gcount test keeps. A file of
    // 70000 bytes comes as 65536 and then 4464.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        bytes.append(buf, static_cast<size_t>(in.gcount()));
        if (static_cast<int64_t>(bytes.size()) > kMostShared) return std::nullopt;
    }
    return bytes;
}

// The network name is fetched once, so both tests judge the same one. The trimming, video upload
// and photo upload entries refuse to go on when this is true.
bool HotspotMode() {
    const std::string ssid = DealInternet::getCurrent_SSID();
    return DealInternet::checkSSID(ssid) || DealInternet::chechSocketID(ssid);
}

// The progress indicator shown and at once dismissed with the error.
void Refuse(const char* key, int64_t ms = -1) {
    ProgressHud::Shared().ShowError(GUI::GUI_TS(key), ms);
}

void Share(const PValue::Dict& request, ViewController& from, View* sender) {
    ScreenMaker::Opening share;
    share.reading = request;
    // A weak reference, so the share screen's opening does not keep the presenting controller
    // alive.
    share.from = from.weak_from_this();
    share.anchor = sender;
    from.PresentViewController(ScreenMaker::Make("ZVShareTool", share), true);
}

// Works on its own copy: "10_20_30.mp4" with '_' to ':' gives "10:20:30.mp4", and the file on disk
// keeps its name.
std::string Replaced(std::string s, char from, char to) {
    for (char& c : s)
        if (c == from) c = to;
    return s;
}

}  // namespace

// Searches the listed paths for one that contains the name, taking the first match, or the last
// when asked. The result is the matched file's name placed under getRecordMp4FilePath, not the
// listed path itself.
std::optional<std::string> PandVViewController::RecordedVideoFile(const std::string& name, bool last) const {
    std::optional<std::string> found;
    for (const std::string& p : movieFilePathArray) {
        // An empty name would be found in every path, so it is skipped.
        if (name.empty() || p.find(name) == std::string::npos) continue;
        found = p;
        if (!last) break;
    }
    if (!found) return std::nullopt;
    return album::ChildPath(DealInternet::getRecordMp4FilePath(), FileName(*found));
}

// Turns the selection, kept as decimal text, into names by their flat index in videoLastname. With
// 5 names "3" gives names[3], while "3a", an empty entry and "7" are skipped. The result can
// therefore be shorter than the selection, which is why callers count the names and not the
// entries.
std::vector<std::string> PandVViewController::ChosenVideoNames() const {
    const std::vector<std::string> names = Flat(videoLastname);
    std::vector<std::string> out;
    for (const std::string& entry : selectvideoarry) {
        char* end = nullptr;
        const long i = std::strtol(entry.c_str(), &end, 10);
        if (end == entry.c_str() || *end != '\0' || i < 0 || static_cast<size_t>(i) >= names.size()) continue;
        out.push_back(names[static_cast<size_t>(i)]);
    }
    return out;
}

void PandVViewController::OpenTile(int page, int index) {
    // A negative index becomes a huge unsigned value, so the one range test below refuses it too.
    const size_t i = static_cast<size_t>(index);
    if (page == kPhotoPage) {
        const std::vector<std::string> paths = Flat(imageArray);
        if (i >= paths.size()) return;
        ScreenMaker::Opening viewer;
        // The viewer gets the whole flat list and the tapped position in it, not just one picture.
        viewer.paths = paths;
        viewer.index = index;
        PresentViewController(ScreenMaker::Make("MZImgShowVC", viewer), true);
        return;
    }
    if (page != kVideoPage) return;
    const std::vector<std::string> names = Flat(VideotimeArray);
    if (i >= names.size()) return;
    const std::optional<std::string> file = RecordedVideoFile(names[i], false);
    // The file is checked before a player is made, so a missing or unplayable clip ends in a
    // message and not in an empty player.
    if (!file || !album::checkVideo(*file)) {
        Refuse("can‘t_play", 1000);
        return;
    }
    auto player = std::make_shared<MoviePlayerViewController>(*file);
    player->movieSourceType = MoviePlayerViewController::kSourceFile;
    player->MoviePlayer()->Play();
    player->repeatMode = 2;
    PresentMoviePlayerViewController(*this, player);
}

// Builds the request for the share screen from one tile. A picture is read into memory and sent as
// bytes, a video goes as a path. An index out of range or a page of another kind returns without
// presenting anything.
void PandVViewController::ShareTile(int page, int index, GridImageView& view) {
    const size_t i = static_cast<size_t>(index);
    PValue::Dict request;
    request["ZVShareURLKey"] = DeploySettings().appStorePageUrl;
    request["ZVShareContentKey"] = kShareContent;
    if (page == kPhotoPage) {
        const std::vector<std::string> paths = Flat(imageArray);
        if (i >= paths.size()) return;
        const std::optional<std::string> bytes = ReadAll(paths[i]);
        // A picture that cannot be loaded is not shared.
        if (!bytes || !DecodeImage(*bytes)) return;
        request["ZVShareTitleKey"] = "图片分享";
        // The file's own bytes are shared; decoding above is just a test that they form a picture.
        request["ZVShareImageKey"] = PValue::Data(*bytes);
    } else if (page == kVideoPage) {
        const std::vector<std::string> names = Flat(VideotimeArray);
        if (i >= names.size()) return;
        const std::optional<std::string> file = RecordedVideoFile(names[i], false);
        if (!file || !album::checkVideo(*file)) {
            Refuse("can‘t_play", 1000);
            return;
        }
        // The share tool reads the clip only when it is sent, after measuring it.
        request["ZVShareTitleKey"] = Replaced(FileName(*file), '_', ':');
        request["ZVShareVideoKey"] = *file;
    } else {
        return;
    }
    // The share sheet's anchor: the tile on a tablet, none on a phone.
    Share(request, *this, CurrentUserInterfaceIdiom() == UserInterfaceIdiom::Pad ? &view : nullptr);
}

// Opens the trimming editor for exactly one chosen video. delectArr is shared with
// btnBGbutClicked, so it is emptied first to keep paths from an earlier action out.
void PandVViewController::cellCutButtonAction() {
    delectArr.clear();
    const std::vector<std::string> chosen = ChosenVideoNames();
    if (chosen.size() != 1) {
        Refuse("video_to_shear", 1000);
        return;
    }
    if (HotspotMode()) {
        Refuse("The_current_mode_does_not_support_this_feature");
        return;
    }
    for (const std::string& p : movieFilePathArray)
        if (p.find(chosen.front()) != std::string::npos) delectArr.push_back(p);
    // Several paths may contain the name; the first one is checked and edited.
    if (delectArr.empty() || !album::checkVideo(delectArr.front())) {
        Refuse("can‘t_play", 1000);
        return;
    }
    std::weak_ptr<ViewController> weak = weak_from_this();
    PresentViewController(std::make_shared<VideoEditVC>(
                              delectArr.front(),
                              [weak](bool) {
                                  // The editor may outlive the album, so the album is held weakly.
                                  // The refresh runs whatever the bool says.
                                  auto self = std::static_pointer_cast<PandVViewController>(weak.lock());
                                  if (!self) return;
                                  self->dowloadVideo();
                                  self->videoTable->ReloadData();
                              }),
                          true);
}

// Gathers the paths of the chosen videos in the order of the selection and hands them to the
// synthesis screen. That order is also the order of the clips in the request.
void PandVViewController::btnBGbutClicked() {
    delectArr.clear();
    for (const std::string& name : ChosenVideoNames())
        for (const std::string& p : movieFilePathArray)
            if (p.find(name) != std::string::npos) delectArr.push_back(p);
    // The limit applies to the matched paths, not to the names: 2 or 3 go on, 1 or 4 stop here.
    if (delectArr.size() < 2 || delectArr.size() > 3) {
        auto alert = std::make_shared<AlertView>(
            GUI::GUI_TS("Tips"),
            GUI::GUI_TS("Synthetic video number may not be less than two, please choose again."),
            std::weak_ptr<AlertViewDelegate>(), GUI::GUI_TS("OK"), std::vector<std::string>{});
        alert->SetTag(kTooFewClipsTag);
        alert->Show();
        return;
    }
    // The clips are checked before the output is named or the screen opened, so one bad clip stops
    // the whole job.
    for (const std::string& p : delectArr)
        if (!album::checkVideo(p)) {
            Refuse("can‘t_play", 1000);
            return;
        }
    // The result goes into the folder of the recorded videos under a name made from the current
    // time. The same path is handed to the screen as its output.
    NowPath = DealInternet::getRecordMp4FilePath() + "/" + GetSystemTimeString() + " 1hc.mp4";
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto done = [weak](const std::string&) {
        auto self = std::static_pointer_cast<PandVViewController>(weak.lock());
        if (!self) return;
        ProgressHud::Shared().Dismiss();
        self->dowloadVideo();
        self->videoTable->ReloadData();
        self->blockRemoveOk();
    };
    PresentViewController(ScreenMaker::Make("ZJVideoSynVC", SynthesisOpening({delectArr, NowPath}, done)),
                          true);
}

// Prepares one chosen video for upload: it finds the file, derives the texts from its name, saves
// a thumbnail as JPEG and passes everything on in a VideoUpload. The refusals come first, so
// nothing is written to disk for a refused request.
void PandVViewController::cellButtonAction() {
    if (HotspotMode()) {
        Refuse("The_current_mode_does_not_support_this_feature");
        return;
    }
    const std::vector<std::string> chosen = ChosenVideoNames();
    if (chosen.size() != 1) {
        Refuse("select_single_video");
        return;
    }
    const std::string& name = chosen.front();
    // Takes the last matching path, unlike opening and sharing, which take the first.
    const std::optional<std::string> found = RecordedVideoFile(name, true);
    const std::string videoFile = found ? Documents() + "/RecordMp4/" + FileName(*found) : "";
    const size_t dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    // At most the first 20 characters; a shorter name is kept whole, extension included. The
    // thumbnail's file name uses this text as it is, and the time uses it with ':' for '_'.
    const std::string head = name.substr(0, std::min<size_t>(20, name.size()));
    // Login type 0 is the one value that may upload, here and in btnUploadingClicked.
    if (Context().Marks().getLoginType() != 0) {
        Refuse("login_to_use_this_feature");
        return;
    }
    VideoUpload in;
    in.name = name;
    in.ges = ext;
    in.time = Replaced(head, '_', ':');
    // The chosen entry's thumbnail.
    const std::vector<std::string> names = Flat(VideotimeArray);
    const auto thumbs = Flat(videoImgArray);
    // Names and thumbnails are paired by flat index, so the loop ends with the shorter list. Empty
    // thumbnails are passed over, and if the name occurs twice the later thumbnail is kept.
    for (size_t i = 0; i < names.size() && i < thumbs.size(); i++)
        if (names[i] == name && thumbs[i]) in.image = thumbs[i]->picture;
    // The folder must exist before the thumbnail is written; 0700 gives access to its owner alone.
    MakeDirs(Documents(), 0700);
    if (auto path = album::ChildPath(Documents(), head + ".jpg")) {
        in.fileImage = *path;
        std::optional<std::string> jpeg = in.image ? EncodeJpeg(*in.image, 100) : std::nullopt;
        // Without a picture or an encoded result nothing is written, and the upload screen still
        // opens.
        if (jpeg) WriteFileAtomically(*path, *jpeg);
    }
    in.videoFile = videoFile;
    PresentViewController(ScreenMaker::Make("UpLoadingVC", VideoUploadOpening(in)), true);
}

// Sends the chosen photos to the upload screen in the order of the selection. The network and
// login are tested before the selection, so their messages win when several things are wrong.
void PandVViewController::btnUploadingClicked() {
    if (HotspotMode()) {
        Refuse("The_current_mode_does_not_support_this_feature");
        return;
    }
    if (Context().Marks().getLoginType() != 0) {
        Refuse("login_to_use_this_feature");
        return;
    }
    if (selectPhotoarry.empty()) {
        Refuse("Pick the photo!", 1000);
        return;
    }
    std::vector<std::string> paths;
    for (const std::string& entry : selectPhotoarry) {
        char* end = nullptr;
        // The same test as for videos: the entry must be a complete decimal number and a valid
        // index into allPhotoLastName, otherwise it is skipped and the others still go.
        const long i = std::strtol(entry.c_str(), &end, 10);
        if (end == entry.c_str() || *end != '\0' || i < 0 ||
            static_cast<size_t>(i) >= allPhotoLastName.size())
            continue;
        if (auto p =
                album::ChildPath(Documents() + "/CaptureImage", allPhotoLastName[static_cast<size_t>(i)]))
            paths.push_back(*p);
    }
    // Reached with a selection in which no entry led to a path; it ends without a message.
    if (paths.empty()) return;
    ScreenMaker::Opening upload;
    upload.paths = std::move(paths);
    PresentViewController(ScreenMaker::Make("PhotoUPLoadVC", upload), true);
}
