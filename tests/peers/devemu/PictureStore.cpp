/*
 * Answers the emulated camera's picture requests from a folder on disk: calendar, counts, lists,
 * renderings, downloads and deletions. The constructor hooks handlers into the emulator and a
 * lookup into the media side. A request's JSON is parsed, camera paths go through LocalPath, and
 * Scan reads the folder afresh, so files added or deleted between requests show up at once. Times
 * come from the paths and are kept as zero-padded text, so ranges are plain string comparisons.
 * The mutex guards just the page sizes and the recorded remove requests; disk work runs outside
 * it.
 */
#include "PictureStore.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "sdk/net/DevPtl.h"

namespace devemu {

namespace fs = std::filesystem;

namespace {

// Answers go out under the request's id plus one, so a 3000 request is answered with 3001.
constexpr int kCalendarReq = 2026;
constexpr int kCountReq = 3000;
constexpr int kGroupCountReq = 3002;
constexpr int kGroupQueryReq = 3004;
constexpr int kRemoveReq = 3006;

// Returns a copy, so the result outlives cJSON_Delete of the tree. A null object, a missing key
// and a value of another type all give "", which lets handlers pass unparsable requests through
// and reject them in one later check.
std::string Str(const cJSON* obj, const char* key) {
    const cJSON* n = cJSON_GetObjectItemCaseSensitive(obj, key);
    return cJSON_IsString(n) ? n->valuestring : "";
}

// Callers pass -1 as |def| so that a missing number fails their range or count check.
int Int(const cJSON* obj, const char* key, int def) {
    const cJSON* n = cJSON_GetObjectItemCaseSensitive(obj, key);
    return cJSON_IsNumber(n) ? n->valueint : def;
}

// cJSON allocates the printed text, so it is copied and freed here; |node| stays the caller's to
// delete.
std::string Print(cJSON* node) {
    char* p = cJSON_PrintUnformatted(node);
    std::string out = p ? p : "";
    cJSON_free(p);
    return out;
}

// The marker may stand anywhere in the name. It decides whether a directory is one entry of its
// own or just a folder to descend into.
bool IsGroupName(const std::string& name) {
    return name.find("[B]") != std::string::npos || name.find("[L]") != std::string::npos;
}

// The comparison is case-sensitive: "a.JPG" is not listed, and neither is "a.jpg.compressed",
// whose extension is ".compressed".
bool IsJpeg(const fs::path& p) {
    return p.extension() == ".jpg";
}

// A file that can't be opened reads as empty, so callers check that it exists first.
std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The list items of entries: FileName, FileLength (kilobytes, hex), BeginTime, EndTime.
std::string ItemList(const char* member, const std::vector<PictureStore::Entry>& entries) {
    // The array and its items belong to |extra| once added, so the single cJSON_Delete below frees
    // them all.
    cJSON* extra = cJSON_CreateObject();
    cJSON* arr = cJSON_AddArrayToObject(extra, member);
    for (const auto& e : entries) {
        cJSON* item = cJSON_CreateObject();
        cJSON_AddStringToObject(item, "BeginTime", e.time.c_str());
        cJSON_AddNumberToObject(item, "DiskNo", 0);
        cJSON_AddStringToObject(item, "EndTime", e.time.c_str());
        char len[24];
        // Kilobytes are rounded up: 100000 bytes give (100000 + 1023) / 1024 = 98, written as
        // 0x00000062, and a 1-byte file still counts as 1.
        snprintf(len, sizeof len, "0x%08zX", (e.bytes + 1023) / 1024);
        cJSON_AddStringToObject(item, "FileLength", len);
        cJSON_AddStringToObject(item, "FileName", e.name.c_str());
        cJSON_AddNumberToObject(item, "SerialNo", 0);
        cJSON_AddItemToArray(arr, item);
    }
    std::string out = Print(extra);
    cJSON_Delete(extra);
    return out;
}

}  // namespace

// The installed callbacks capture this, so the store must stay alive for as long as the emulator
// or the media side can call them.
PictureStore::PictureStore(DevEmu& emu, MediaSim& media, std::string folder)
    : m_emu(emu), m_folder(std::move(folder)) {
    while (m_folder.size() > 1 && m_folder.back() == '/') m_folder.pop_back();
    // The earlier control extension is kept and asked about lines this store doesn't take, so
    // several extensions can share the socket.
    auto prev = emu.ControlExtensionFn();
    emu.SetControlExtension([this, prev](const std::string& line, std::string* answer) {
        if (Control(line, answer)) return true;
        return prev ? prev(line, answer) : false;
    });
    emu.SetHandler(kCalendarReq, [this](DevEmu&, Link& l, const Packet& p) { OnCalendar(l, p); });
    emu.SetHandler(kCountReq, [this](DevEmu&, Link& l, const Packet& p) { OnCount(l, p); });
    emu.SetHandler(kGroupCountReq, [this](DevEmu&, Link& l, const Packet& p) { OnCount(l, p); });
    emu.SetHandler(kGroupQueryReq, [this](DevEmu&, Link& l, const Packet& p) { OnGroupQuery(l, p); });
    emu.SetHandler(kRemoveReq, [this](DevEmu&, Link& l, const Packet& p) { OnRemove(l, p); });
    // Fetch the earlier list handler before replacing it. The other way round this would be the
    // store's own handler, and OnList would call itself for requests other than pictures.
    m_prevList = emu.HandlerFor(DEVPTL_FILE_QUERY_REQ);
    emu.SetHandler(DEVPTL_FILE_QUERY_REQ, [this](DevEmu&, Link& l, const Packet& p) { OnList(l, p); });
    emu.SetHandler(DEVPTL_COMPRESS_PIC_REQ, [this](DevEmu&, Link& l, const Packet& p) { OnPicture(l, p); });
    // A found picture is handed over behind 16 zero bytes, so a 1000-byte file becomes a 1016-byte
    // download. Returning false leaves the name to the media side's own download data.
    media.SetDownloadLookup([this](const std::string& name, std::string* bytes) {
        const std::string local = LocalPath(name);
        if (local.empty() || !fs::is_regular_file(local)) return false;
        *bytes = std::string(16, '\0') + ReadAll(local);
        return true;
    });
}

// Zero and negative sizes become 1, so a page can hold at least one entry.
void PictureStore::SetPageSize(int n) {
    std::lock_guard<std::mutex> g(m_mu);
    m_pageSize = std::max(1, n);
}

void PictureStore::SetGroupPageSize(int n) {
    std::lock_guard<std::mutex> g(m_mu);
    m_groupPageSize = std::max(1, n);
}

// The date must start at offset 9 and the file or group name must start with the time:
// "/picture/2024-05-01/10.20.30.jpg" gives "2024-05-01 10:20:30". Paths of another shape give "",
// which makes Scan drop them.
std::string PictureStore::TimeOfName(const std::string& cameraPath) {
    const std::string base = cameraPath.substr(cameraPath.rfind('/') + 1);
    if (cameraPath.size() < 19 || base.size() < 8) return "";
    int y, mo, d, h, mi, s;
    char tail;
    // The trailing %c catches leftovers: for "1.20.30[" it matches the "[", sscanf returns 4
    // instead of 3, and the name is rejected. Exactly 3 means the numbers used up the whole piece.
    if (sscanf(cameraPath.substr(9, 10).c_str(), "%4d-%2d-%2d%c", &y, &mo, &d, &tail) != 3 ||
        sscanf(base.substr(0, 8).c_str(), "%2d.%2d.%2d%c", &h, &mi, &s, &tail) != 3)
        return "";
    char out[32];
    snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    return out;
}

// Pads a request's time to the width of TimeOfName's result, without which string comparison would
// misorder them. Missing clock parts become zero: "2024-5-1" gives "2024-05-01 00:00:00". Text
// without a full date gives "".
std::string PictureStore::NormalTime(const std::string& text) {
    int y, mo, d, h = 0, mi = 0, s = 0;
    if (sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) < 3) return "";
    char out[40];
    snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    return out;
}

// Walks |dir| with a stack of folders instead of recursion. With |inGroup| set it stays in that
// one directory and returns its pictures; otherwise it descends into plain folders and returns
// groups as single entries.
std::vector<PictureStore::Entry> PictureStore::Scan(const std::string& dir, bool inGroup) const {
    std::vector<Entry> out;
    std::error_code ec;
    std::vector<fs::path> todo{dir};
    while (!todo.empty()) {
        const fs::path d = todo.back();
        todo.pop_back();
        // With the error code passed, a folder that can't be opened yields no entries instead of
        // throwing.
        for (const auto& it : fs::directory_iterator(d, ec)) {
            const fs::path p = it.path();
            // Names are relative to the store's root even when a group is scanned, so they are
            // full camera paths that LocalPath can turn back.
            const std::string rel = p.lexically_relative(m_folder).generic_string();
            Entry e;
            e.name = "/" + rel;
            if (it.is_directory(ec)) {
                if (inGroup) continue;
                if (!IsGroupName(p.filename().string())) {
                    todo.push_back(p);
                    continue;
                }
                // A group is not put on the stack, so its pictures don't appear beside it or add
                // to the counts and calendar.
                e.group = true;
            } else if (!it.is_regular_file(ec) || !IsJpeg(p)) {
                continue;
            } else {
                e.bytes = static_cast<size_t>(it.file_size(ec));
            }
            e.time = TimeOfName(e.name);
            if (!e.time.empty()) out.push_back(e);
        }
    }
    // Directory order is unspecified; sorting by time, then name, makes answers repeatable. OnList
    // relies on it to take the newest entries, and OnPicture to take a group's earliest picture.
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        return a.time != b.time ? a.time < b.time : a.name < b.name;
    });
    return out;
}

std::vector<PictureStore::Entry> PictureStore::Entries() const {
    return Scan(m_folder, false);
}

// Anything that is not an existing group directory gives an empty list, the same as a group
// without pictures.
std::vector<PictureStore::Entry> PictureStore::GroupPictures(const std::string& group) const {
    const std::string local = LocalPath(group);
    if (local.empty() || !IsGroupName(fs::path(local).filename().string()) || !fs::is_directory(local))
        return {};
    return Scan(local, true);
}

// Maps a camera path into the folder by text alone, without looking whether the file exists. Inner
// ".." parts are folded first, so "/a/../b" maps to "b" in the folder; one that would climb above
// the root remains after folding and gives "", as does a path that folds to the root itself.
std::string PictureStore::LocalPath(const std::string& cameraPath) const {
    if (cameraPath.size() < 2 || cameraPath[0] != '/') return "";
    const fs::path rel = fs::path(cameraPath.substr(1)).lexically_normal();
    for (const auto& part : rel)
        if (part == ".." || part == ".") return "";
    return m_folder + "/" + rel.generic_string();
}

std::vector<std::string> PictureStore::RemoveRequests() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_removeRequests;
}

const char* PictureStore::ControlHelp() {
    return "  pictures                     list the stored entries: <time> <B|L|P> <camera path>\n"
           "  pictures page N              1440 answers hold at most N entries\n"
           "  pictures group-page N        3004 answers hold at most N pictures\n";
}

// Takes every line that starts with "pictures", even a malformed one, which gets the ERR answer
// instead of going on to the earlier extension.
bool PictureStore::Control(const std::string& line, std::string* answer) {
    if (line.rfind("pictures", 0) != 0) return false;
    int n = 0;
    if (line == "pictures") {
        std::string out;
        for (const Entry& e : Entries()) {
            const char* kind = !e.group ? "P" : e.name.find("[B]") != std::string::npos ? "B" : "L";
            out += e.time + " " + kind + " " + e.name + "\n";
        }
        *answer = out + "OK";
    } else if (sscanf(line.c_str(), "pictures page %d", &n) == 1 && n > 0) {
        SetPageSize(n);
        *answer = "OK";
    } else if (sscanf(line.c_str(), "pictures group-page %d", &n) == 1 && n > 0) {
        SetGroupPageSize(n);
        *answer = "OK";
    } else {
        *answer = "ERR pictures [page N | group-page N]";
    }
    return true;
}

// A scripted return code takes precedence over the handler's result and drops |extra|, so a
// refusal carries no data.
void PictureStore::Answer(Link& link, const Packet& req, const std::string& name, int ret,
                          const std::string& extra) {
    int scripted = 0;
    const bool refused = m_emu.ScriptedRet(req.msgId, &scripted);
    link.SendJson(uint16_t(req.msgId + 1), req.seq,
                  m_emu.AnswerJson(name, refused ? scripted : ret, link.Session(), refused ? "" : extra));
}

// Month 0 asks for the whole year and is answered with twelve masks; months 1 to 12 get one mask.
// The request must be read before its tree is deleted.
void PictureStore::OnCalendar(Link& link, const Packet& req) {
    cJSON* root = cJSON_Parse(req.Text().c_str());
    const cJSON* q = cJSON_GetObjectItemCaseSensitive(root, "OPSCalendar");
    const int year = Int(q, "Year", -1);
    const int month = Int(q, "Month", -1);
    const bool ok = Str(root, "Name") == "OPSCalendar" && year > 0 && month >= 0 && month <= 12;
    cJSON_Delete(root);
    if (!ok) return Answer(link, req, "OPSCalendar", 102);
    uint32_t masks[12] = {};
    for (const Entry& e : Entries()) {
        int y, mo, d;
        if (sscanf(e.time.c_str(), "%d-%d-%d", &y, &mo, &d) != 3 || y != year || mo < 1 || mo > 12) continue;
        if (month != 0 && mo != month) continue;
        // Day 1 is bit 0, so entries on days 1 and 3 give 1 + 4 = 5; several entries on one day
        // set the same bit.
        masks[mo - 1] |= 1u << (d - 1);
    }
    cJSON* extra = cJSON_CreateObject();
    cJSON* cal = cJSON_AddObjectToObject(extra, "OPSCalendar");
    cJSON* arr = cJSON_AddArrayToObject(cal, "Mask");
    for (int m = 0; m < (month == 0 ? 12 : 1); m++)
        cJSON_AddItemToArray(arr, cJSON_CreateNumber(masks[month == 0 ? m : month - 1]));
    const std::string text = Print(extra);
    cJSON_Delete(extra);
    Answer(link, req, "OPSCalendar", 100, text);
}

// Serves both count requests. The 3000 count covers entries within the range, both ends included,
// with a group counting as one. The 3002 count covers all pictures of the group at SearchPath;
// there the times need only be readable.
void PictureStore::OnCount(Link& link, const Packet& req) {
    cJSON* root = cJSON_Parse(req.Text().c_str());
    const cJSON* q = cJSON_GetObjectItemCaseSensitive(root, "SearchFileNum");
    const std::string path = Str(q, "SearchPath");
    const std::string begin = NormalTime(Str(q, "BeginTime"));
    const std::string end = NormalTime(Str(q, "EndTime"));
    const bool ok = Str(root, "Name") == "SearchFileNum" && !begin.empty() && !end.empty();
    cJSON_Delete(root);
    if (!ok) return Answer(link, req, "SearchFileNum", 102);
    int n = 0;
    if (req.msgId == kGroupCountReq) {
        if (path.empty() || LocalPath(path).empty()) return Answer(link, req, "SearchFileNum", 102);
        n = static_cast<int>(GroupPictures(path).size());
    } else {
        for (const Entry& e : Entries()) n += e.time >= begin && e.time <= end;
    }
    Answer(link, req, "SearchFileNum", 100, "{\"SearchFileNum\":{\"FileNum\":" + std::to_string(n) + "}}");
}

void PictureStore::OnGroupQuery(Link& link, const Packet& req) {
    cJSON* root = cJSON_Parse(req.Text().c_str());
    const cJSON* q = cJSON_GetObjectItemCaseSensitive(root, "OPFileQuery");
    const std::string path = Str(q, "SearchPath");
    const std::string begin = NormalTime(Str(q, "BeginTime"));
    const std::string end = NormalTime(Str(q, "EndTime"));
    const bool ok = Str(root, "Name") == "OPFileQuery" && !begin.empty() && !end.empty();
    cJSON_Delete(root);
    const std::string local = LocalPath(path);
    if (!ok || local.empty() || !fs::is_directory(local)) return Answer(link, req, "OPFileQuery", 102);
    int page;
    {
        // The size is copied under the lock so that the folder scan below doesn't hold it.
        std::lock_guard<std::mutex> g(m_mu);
        page = m_groupPageSize;
    }
    std::vector<Entry> out;
    // The first matches in time order are taken, so a full page holds the group's oldest pictures
    // in the range.
    for (const Entry& e : GroupPictures(path))
        if (e.time >= begin && e.time <= end && static_cast<int>(out.size()) < page) out.push_back(e);
    Answer(link, req, "OPFileQuery", 100, out.empty() ? "" : ItemList("OPFileQuery", out));
}

// Answers only queries of type "jpg"; others go unchanged to the handler that was installed
// before, or get 102 when there was none.
void PictureStore::OnList(Link& link, const Packet& req) {
    cJSON* root = cJSON_Parse(req.Text().c_str());
    const cJSON* q = cJSON_GetObjectItemCaseSensitive(root, "OPFileQuery");
    const bool pictures = Str(root, "Name") == "OPFileQuery" && Str(q, "Type") == "jpg";
    const std::string begin = NormalTime(Str(q, "BeginTime"));
    const std::string end = NormalTime(Str(q, "EndTime"));
    cJSON_Delete(root);
    if (!pictures) {
        if (m_prevList) return m_prevList(m_emu, link, req);
        return Answer(link, req, "OPFileQuery", 102);
    }
    int page;
    {
        std::lock_guard<std::mutex> g(m_mu);
        page = m_pageSize;
    }
    std::vector<Entry> all = Entries();
    std::vector<Entry> out;
    // Walks backwards, newest first: with a page of 2 and entries at 10:00, 11:00 and 12:00, the
    // answer lists 12:00 and then 11:00. An unreadable BeginTime is "" and leaves the start open,
    // while an unreadable EndTime matches nothing.
    for (auto it = all.rbegin(); it != all.rend() && static_cast<int>(out.size()) < page; ++it)
        if (it->time >= begin && it->time <= end) out.push_back(*it);
    Answer(link, req, "OPFileQuery", 100, out.empty() ? "" : ItemList("OPFileQuery", out));
}

// Success sends the raw picture bytes, failure a JSON answer under the same message id. The
// failure code is the scripted one, or 103 when that is zero or not set.
void PictureStore::OnPicture(Link& link, const Packet& req) {
    cJSON* root = cJSON_Parse(req.Text().c_str());
    const cJSON* q = cJSON_GetObjectItemCaseSensitive(root, "OPCompressPic");
    const std::string name = Str(q, "PicName");
    cJSON_Delete(root);
    std::string local = LocalPath(name);
    // A group's rendering is that of its first picture.
    if (!local.empty() && fs::is_directory(local)) {
        const auto pics = GroupPictures(name);
        local = pics.empty() ? std::string() : LocalPath(pics.front().name);
    }
    int ret = 0;
    if (m_emu.ScriptedRet(req.msgId, &ret) || local.empty() || !fs::is_regular_file(local)) {
        link.SendJson(DEVPTL_COMPRESS_PIC_RSP, req.seq,
                      m_emu.AnswerJson("", ret ? ret : 103, link.Session()));
        return;
    }
    // A compressed rendering kept beside the picture is sent in its place.
    const std::string rendering = local + ".compressed";
    link.Send(DEVPTL_COMPRESS_PIC_RSP, req.seq, ReadAll(fs::is_regular_file(rendering) ? rendering : local));
}

// The body is recorded before any check, so RemoveRequests also shows requests that were malformed
// or refused.
void PictureStore::OnRemove(Link& link, const Packet& req) {
    const std::string body = req.Text();
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_removeRequests.push_back(body);
    }
    cJSON* root = cJSON_Parse(body.c_str());
    const cJSON* op = cJSON_GetObjectItemCaseSensitive(root, "OPRemoveFile");
    const cJSON* list = cJSON_GetObjectItemCaseSensitive(op, "FileNameList");
    // FileNum must equal the length of the list, and an empty list is refused.
    bool ok = Str(root, "Name") == "OPRemoveFile" && cJSON_IsArray(list) &&
              Int(op, "FileNum", -1) == cJSON_GetArraySize(list) && cJSON_GetArraySize(list) > 0;
    std::vector<std::pair<std::string, bool>> names;
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, list) {
        const cJSON* name = cJSON_GetObjectItemCaseSensitive(item, "FileName");
        const cJSON* dir = cJSON_GetObjectItemCaseSensitive(item, "IsDir");
        if (!cJSON_IsString(name) || !cJSON_IsNumber(cJSON_GetObjectItemCaseSensitive(item, "StrmType")) ||
            !cJSON_IsNumber(dir)) {
            ok = false;
            break;
        }
        // Names are copied out because the tree they point into is deleted before they are used.
        names.emplace_back(name->valuestring, dir->valueint == 1);
    }
    cJSON_Delete(root);
    // Every name must be a stored entry of its kind; only then is anything deleted.
    for (const auto& [name, isDir] : names) {
        const std::string local = LocalPath(name);
        if (local.empty() ||
            (isDir ? !(fs::is_directory(local) && IsGroupName(fs::path(local).filename().string()))
                   : !(fs::is_regular_file(local) && IsJpeg(local))))
            ok = false;
    }
    int ret = ok ? 100 : 102;
    // A scripted code replaces the result and also cancels the deletion, so a request refused this
    // way leaves the folder as it was.
    if (m_emu.ScriptedRet(req.msgId, &ret)) ok = false;
    if (ok) {
        std::error_code ec;
        // A group goes with everything in it. A name listed twice is harmless, since removing a
        // path that is already gone is no error; other errors land in |ec| and don't change the
        // answer.
        for (const auto& [name, isDir] : names) fs::remove_all(LocalPath(name), ec);
    }
    link.SendJson(uint16_t(req.msgId + 1), req.seq, m_emu.AnswerJson("OPRemoveFile", ret, link.Session()));
}

}  // namespace devemu
