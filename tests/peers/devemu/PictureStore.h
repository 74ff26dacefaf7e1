// PictureStore: the sports camera's pictures, kept as real files in a folder
// and served as the camera serves them.
//
// Layout: every "*.jpg" below the folder is a picture, every folder whose
// name holds "[B]" (burst) or "[L]" (time-lapse) a group of the pictures in
// it. The camera's path of an entry is "/" + its path below the folder. The
// time of an entry comes from its path (camera style: characters 9-18 the
// date "YYYY-MM-DD", the name after the last "/" beginning with the clock
// "hh.mm.ss", e.g. "/DCIM/01/2016-05-09/001/08.05.03_1.jpg"); entries
// without one are not served. A group's pictures are the "*.jpg" directly
// inside it.
//
// Requests (answers are the request's id + 1, JSON with "Ret" 100 unless a
// Ret is scripted on the DevEmu):
// - 2026 "OPSCalendar" {"Year", "Month" (0: all twelve)}: "Mask", one
//   integer per month, bit n set when an entry lies on day n + 1.
// - 3000 "SearchFileNum" {"BeginTime", "EndTime"}: "FileNum", the entries
//   (pictures and groups, not the pictures inside groups) in the span.
// - 3002 "SearchFileNum" {"SearchPath": a group}: "FileNum", its pictures.
// - 3004 "OPFileQuery" {"SearchPath", "BeginTime", "EndTime"}: the group's
//   pictures whose time lies in the span, oldest first, at most a group
//   page (SetGroupPageSize, default 100); 102 for a path that is no group.
// - 1440 "OPFileQuery" with "Type" "jpg": the entries in the span, newest
//   first, at most a page (SetPageSize, default 200); other 1440 requests go
//   to the handler installed before.
// - 1448 "OPCompressPic" {"PicName"}: the picture's bytes (what the camera
//   sends as its compressed rendering), a group's first picture for a
//   group; 103 when there is no such picture.
//   A file "<picture>.compressed" beside the picture, when there is one,
//   is sent instead (a test's rendering at the asked size).
// - 3006 "OPRemoveFile" {"FileNum", "FileNameList": [{"StrmType", "IsDir",
//   "FileName"}]}: deletes the named pictures and groups (IsDir 1) from the
//   folder; 102 for a malformed list or a name that is not in the store
//   (then nothing is deleted).
// - Downloads (MediaSim) of a stored picture send its bytes behind the
//   16-byte picture header.
// Spans are "YYYY-MM-DD h:m:s" with or without padding, both ends included.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "DevEmu.h"
#include "MediaSim.h"

namespace devemu {

class PictureStore {
public:
    struct Entry {
        std::string name;  // the camera's path
        std::string time;  // "YYYY-MM-DD hh:mm:ss"
        bool group = false;
        size_t bytes = 0;  // of a picture; a group's is 0
    };

    // Installs its handlers on |emu| and the download lookup on |media|
    // (before Start, after the other simulators).
    PictureStore(DevEmu& emu, MediaSim& media, std::string folder);
    PictureStore(const PictureStore&) = delete;
    PictureStore& operator=(const PictureStore&) = delete;

    void SetPageSize(int n);
    void SetGroupPageSize(int n);
    // The entries of the folder now (pictures and groups, not inside groups), oldest first.
    std::vector<Entry> Entries() const;
    // The pictures of a group, oldest first.
    std::vector<Entry> GroupPictures(const std::string& group) const;
    // The folder's file of a camera path ("" for a path outside the store).
    std::string LocalPath(const std::string& cameraPath) const;
    // Bodies of the 3006 requests received so far.
    std::vector<std::string> RemoveRequests() const;

    static const char* ControlHelp();
    // Control lines starting with "pictures"; true when taken.
    bool Control(const std::string& line, std::string* answer);

    // "YYYY-MM-DD hh:mm:ss" of a camera name, or "" when it has none.
    static std::string TimeOfName(const std::string& cameraPath);
    // "YYYY-M-D h:m:s" with any padding -> "YYYY-MM-DD hh:mm:ss" ("" when it is none).
    static std::string NormalTime(const std::string& text);

private:
    void OnCalendar(Link& link, const Packet& req);
    void OnCount(Link& link, const Packet& req);
    void OnGroupQuery(Link& link, const Packet& req);
    void OnList(Link& link, const Packet& req);
    void OnPicture(Link& link, const Packet& req);
    void OnRemove(Link& link, const Packet& req);
    void Answer(Link& link, const Packet& req, const std::string& name, int ret,
                const std::string& extra = "");
    std::vector<Entry> Scan(const std::string& dir, bool groupsOnly) const;

    DevEmu& m_emu;
    std::string m_folder;
    DevEmu::Handler m_prevList;
    mutable std::mutex m_mu;
    int m_pageSize = 200;
    int m_groupPageSize = 100;
    std::vector<std::string> m_removeRequests;
};

}  // namespace devemu
