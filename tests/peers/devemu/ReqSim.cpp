/*
 * Answers a client's requests to the emulated device from state held in memory: a file list, a
 * picture, serial and guard flags, version texts and records of what was received. The constructor
 * hooks one handler per request id into the DevEmu, and the destructor unhooks them. A handler
 * parses the JSON body, settles a Ret in which a scripted one normally beats its own, and replies
 * under the request's seq. Tests set and read the same state from outside, so m_mu guards it;
 * handlers copy what they need under the lock and send after releasing it. The file list stays
 * sorted by begin time, which queries and the minute map rely on.
 */
#include "ReqSim.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sstream>

namespace devemu {

namespace {

// A missing key, a value of another type and a null obj all give "", because cJSON's lookups and
// type checks accept null. Handlers can therefore read from a body that failed to parse and refuse
// it later. The text is copied, so it outlives cJSON_Delete.
std::string Str(const cJSON* obj, const char* key) {
    const cJSON* n = cJSON_GetObjectItemCaseSensitive(obj, key);
    return cJSON_IsString(n) ? n->valuestring : "";
}

// Gives def for a missing or non-numeric value. Callers pick a def outside the valid range, such
// as -1, when they must tell absence from 0.
int Int(const cJSON* obj, const char* key, int def) {
    const cJSON* n = cJSON_GetObjectItemCaseSensitive(obj, key);
    return cJSON_IsNumber(n) ? n->valueint : def;
}

// Leaves node with the caller, who still has to delete it; only the printed text is freed here.
std::string Print(cJSON* node) {
    char* p = cJSON_PrintUnformatted(node);
    std::string out = p ? p : "";
    cJSON_free(p);
    return out;
}

// "YYYY-MM-DD hh:mm:ss" -> "hh.mm.ss".
std::string DotTime(const std::string& t) {
    // Text shorter than 19 characters has no full clock part and becomes "00.00.00". "2016-05-09
    // 08:05:03" gives the 8 characters from index 11, hence "08.05.03".
    std::string hms = t.size() >= 19 ? t.substr(11, 8) : "00:00:00";
    std::replace(hms.begin(), hms.end(), ':', '.');
    return hms;
}

// Seconds of a "YYYY-MM-DD hh:mm:ss" text on a calendar of its own (only
// differences are used); -1 when it is no such text.
int64_t TextSeconds(const std::string& t) {
    // All six numbers must be read, but padding doesn't matter. timegm takes them as UTC, so no
    // local time zone or clock change can stretch a day; DayMap needs each minute to be exactly 60
    // seconds.
    struct tm f {};
    if (sscanf(t.c_str(), "%d-%d-%d %d:%d:%d", &f.tm_year, &f.tm_mon, &f.tm_mday, &f.tm_hour, &f.tm_min,
               &f.tm_sec) != 6)
        return -1;
    // struct tm counts years from 1900 and months from 0. Callers treat every negative result as
    // no time, which also rules out dates before 1970.
    f.tm_year -= 1900;
    f.tm_mon -= 1;
    return int64_t(timegm(&f));
}

// Only the first letter counts: "MH" gives 3. Empty and unknown marks give 1, so the code is never
// 0 and a recorded minute always differs from an empty one in the map.
int MarkCode(const std::string& marks) {
    switch (marks.empty() ? 'R' : marks[0]) {
        case 'R':
            return 1;
        case 'A':
            return 2;
        case 'M':
            return 3;
        case 'H':
            return 5;
        default:
            return 1;
    }
}

}  // namespace

// The handlers capture this, so the object has to stay in place while they are installed. The
// DevEmu must outlive it, as the destructor calls back into it.
ReqSim::ReqSim(DevEmu& emu) : m_emu(emu) {
    m_prevControl = emu.ControlExtensionFn();
    // Extensions form a chain: a line that Control doesn't take goes to the one installed before,
    // and false comes back when there is none.
    emu.SetControlExtension([this, prev = m_prevControl](const std::string& line, std::string* answer) {
        if (Control(line, answer)) return true;
        return prev ? prev(line, answer) : false;
    });
    emu.SetHandler(DEVPTL_FILE_QUERY_REQ,
                   [this](DevEmu& e, Link& l, const Packet& p) { OnFileQuery(e, l, p); });
    emu.SetHandler(DEVPTL_FILE_QUERY_BY_TIME_REQ,
                   [this](DevEmu& e, Link& l, const Packet& p) { OnFileQueryByTime(e, l, p); });
    emu.SetHandler(DEVPTL_CALENDAR_REQ, [this](DevEmu& e, Link& l, const Packet& p) { OnCalendar(e, l, p); });
    for (int id : {DEVPTL_SYSINFO_REQ, DEVPTL_CHANNEL_TITLE_GET_REQ, DEVPTL_ABILITY_GET_REQ,
                   DEVPTL_AUTHORITY_LIST_REQ, DEVPTL_USERS_REQ})
        emu.SetHandler(id, [this](DevEmu& e, Link& l, const Packet& p) { OnConfigRead(e, l, p); });
    // The body is recorded before the answer is chosen, so requests that end in a refusal are
    // listed too. The snap request shares OnPicture but leaves no record.
    emu.SetHandler(DEVPTL_COMPRESS_PIC_REQ, [this](DevEmu& e, Link& l, const Packet& p) {
        {
            std::lock_guard<std::mutex> g(m_mu);
            m_pictureRequests.push_back(p.Text());
        }
        OnPicture(e, l, p, DEVPTL_COMPRESS_PIC_RSP);
    });
    emu.SetHandler(DEVPTL_SNAP_REQ,
                   [this](DevEmu& e, Link& l, const Packet& p) { OnPicture(e, l, p, DEVPTL_SNAP_RSP); });
    emu.SetHandler(DEVPTL_PTZ_REQ, [this](DevEmu& e, Link& l, const Packet& p) { OnPtz(e, l, p); });
    // Builds the handler for both guard requests, with on telling which. The returned lambda holds
    // its own copies of this and on, so it doesn't depend on this local once the constructor has
    // ended. A refused request leaves the flag as it was.
    auto guard = [this](bool on) {
        return [this, on](DevEmu& e, Link& l, const Packet& p) {
            int ret = e.RetFor(p.msgId, 100);
            if (ret == 100) {
                std::lock_guard<std::mutex> g(m_mu);
                m_alarmGuard = on;
            }
            l.SendJson(uint16_t(p.msgId + 1), p.seq, e.AnswerJson("", ret, l.Session()));
        };
    };
    emu.SetHandler(DEVPTL_GUARD_REQ, guard(true));
    emu.SetHandler(DEVPTL_UNGUARD_REQ, guard(false));
    // As with guard, one builder serves start and stop. A body without a numeric "UpLoadDataType"
    // reads as -1 and is answered 102 by default. The types are a set: starting one twice keeps
    // one entry, and a single stop removes it.
    auto upload = [this](bool stop) {
        return [this, stop](DevEmu& e, Link& l, const Packet& p) {
            cJSON* root = cJSON_Parse(p.Text().c_str());
            const int type = Int(cJSON_GetObjectItemCaseSensitive(root, "OPTUpData"), "UpLoadDataType", -1);
            cJSON_Delete(root);
            int ret = e.RetFor(p.msgId, type >= 0 ? 100 : 102);
            if (ret == 100) {
                std::lock_guard<std::mutex> g(m_mu);
                if (stop)
                    m_uploadTypes.erase(type);
                else
                    m_uploadTypes.insert(type);
            }
            l.SendJson(uint16_t(p.msgId + 1), p.seq, e.AnswerJson("OPTUpData", ret, l.Session()));
        };
    };
    emu.SetHandler(DEVPTL_TUPDATA_START_REQ, upload(false));
    emu.SetHandler(DEVPTL_TUPDATA_STOP_REQ, upload(true));
    emu.SetHandler(DEVPTL_TRANS_REQ, [this](DevEmu& e, Link& l, const Packet& p) { OnSerialOpen(e, l, p); });
    emu.SetHandler(DEVPTL_TRANS_DATA_REQ,
                   [this](DevEmu& e, Link& l, const Packet& p) { OnSerialWrite(e, l, p); });
    emu.SetHandler(DEVPTL_TRANS_DATA_FLAG_REQ,
                   [this](DevEmu& e, Link& l, const Packet& p) { OnSerialWrite(e, l, p); });
    emu.SetHandler(DEVPTL_VERSION_LIST_REQ,
                   [this](DevEmu& e, Link& l, const Packet& p) { OnVersion(e, l, p); });
    emu.SetHandler(DEVPTL_VERSION_REQ, [this](DevEmu& e, Link& l, const Packet& p) { OnVersion(e, l, p); });
    emu.SetHandler(DEVPTL_REQ_VERSION_REQ,
                   [this](DevEmu& e, Link& l, const Packet& p) { OnUpgradeRequest(e, l, p); });
    emu.SetHandler(DEVPTL_START_UPGRADE_REQ,
                   [this](DevEmu& e, Link& l, const Packet& p) { OnUpgradeRequest(e, l, p); });
    emu.SetHandler(kRemoveFileReq, [this](DevEmu& e, Link& l, const Packet& p) { OnRemoveFile(e, l, p); });
}

// Puts back the control extension saved at construction, so objects that chain onto it must be
// destroyed in reverse order of creation. Request handlers are set to null, not to whatever was
// installed before this object.
ReqSim::~ReqSim() {
    m_emu.SetControlExtension(m_prevControl);
    for (int id : {DEVPTL_FILE_QUERY_REQ,
                   DEVPTL_FILE_QUERY_BY_TIME_REQ,
                   DEVPTL_CALENDAR_REQ,
                   DEVPTL_SYSINFO_REQ,
                   DEVPTL_CHANNEL_TITLE_GET_REQ,
                   DEVPTL_ABILITY_GET_REQ,
                   DEVPTL_AUTHORITY_LIST_REQ,
                   DEVPTL_USERS_REQ,
                   DEVPTL_COMPRESS_PIC_REQ,
                   DEVPTL_SNAP_REQ,
                   DEVPTL_PTZ_REQ,
                   DEVPTL_GUARD_REQ,
                   DEVPTL_UNGUARD_REQ,
                   DEVPTL_TUPDATA_START_REQ,
                   DEVPTL_TUPDATA_STOP_REQ,
                   DEVPTL_TRANS_REQ,
                   DEVPTL_TRANS_DATA_REQ,
                   DEVPTL_TRANS_DATA_FLAG_REQ,
                   DEVPTL_VERSION_LIST_REQ,
                   DEVPTL_VERSION_REQ,
                   DEVPTL_REQ_VERSION_REQ,
                   DEVPTL_START_UPGRADE_REQ})
        m_emu.SetHandler(id, nullptr);
    m_emu.SetHandler(kRemoveFileReq, nullptr);
}

// Sorts by the begin text, which is time order as long as the times are padded. The sort is
// stable, so files with equal begins keep the caller's order, and that order decides which one
// DayMap shows. The sorting works on the parameter and needs no lock.
void ReqSim::SetFiles(std::vector<File> files) {
    std::stable_sort(files.begin(), files.end(),
                     [](const File& a, const File& b) { return a.begin < b.begin; });
    std::lock_guard<std::mutex> g(m_mu);
    m_files = std::move(files);
}

// Needs m_files sorted already. upper_bound places the new file behind those with the same begin,
// so adding files one by one gives the order SetFiles would give.
void ReqSim::AddFile(File f) {
    std::lock_guard<std::mutex> g(m_mu);
    auto at = std::upper_bound(m_files.begin(), m_files.end(), f,
                               [](const File& a, const File& b) { return a.begin < b.begin; });
    m_files.insert(at, std::move(f));
}

std::vector<ReqSim::File> ReqSim::Files() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_files;
}

// Builds one day's map with half a byte per minute. A channel takes 1440 / 2 = 720 bytes, channels
// start 724 bytes apart and the first starts at offset 8, so the last one ends at 8 + 31 * 724 +
// 720 = 23172, the size allocated here.
std::string ReqSim::DayMap(uint64_t channelMask, const std::string& day) const {
    std::string map(23172, '\0');
    const int64_t midnight = TextSeconds(day.substr(0, 10) + " 00:00:00");
    // A day that can't be read still yields a map of full size, with no minute marked.
    if (midnight < 0) return map;
    std::lock_guard<std::mutex> g(m_mu);
    std::vector<bool> set(32 * 1440, false);
    for (const File& f : m_files) {
        // Pictures don't appear in the map, and channels from 32 up have no room in it; without
        // this bound the index below would run past the end.
        if (f.picture || f.channel < 0 || f.channel >= 32 || !((channelMask >> f.channel) & 1)) continue;
        const int64_t b = TextSeconds(f.begin), e = TextSeconds(f.end);
        if (b < 0 || e < b) continue;
        const int code = MarkCode(f.marks);
        for (int m = 0; m < 1440; ++m) {
            const int64_t from = midnight + 60 * m;
            // The end is exclusive: a recording from 08:04:30 to 08:05:00 marks minute 484 only,
            // while one ending at 08:05:01 marks 485 as well. A recording that runs over midnight
            // marks just the minutes lying in the asked day.
            if (e <= from || b >= from + 60) continue;
            const size_t slot = size_t(f.channel) * 1440 + size_t(m);
            if (set[slot]) continue;  // the first file of the minute wins
            set[slot] = true;
            // Even minutes use the low half of the byte and odd ones the high half, and the other
            // half is preserved. For channel 1 at 08:05, m is 485, so the byte is 8 + 724 + 242 =
            // 974; code 3 is put in as 0x30.
            uint8_t& byte = reinterpret_cast<uint8_t&>(map[8 + 724 * size_t(f.channel) + size_t(m / 2)]);
            byte = uint8_t(m % 2 == 0 ? (byte & 0xF0) | code : (byte & 0x0F) | (code << 4));
        }
    }
    return map;
}

const char* ReqSim::ControlHelp() {
    return "file store commands (times YYYY-MM-DDThh:mm:ss):\n"
           "  files add <channel> <begin> <end> [marks [length]]  a recording (marks R, A, M or H; default "
           "M)\n"
           "  files picture <channel> <time> [marks [length]]  a picture (a jpg file; default M)\n"
           "  files clear                   forgets every file\n"
           "  files list                    number of files\n";
}

// Returns false only when the first word isn't "files", which lets the previous extension try the
// line. Wrong usage still counts as taken and is reported in the answer.
bool ReqSim::Control(const std::string& line, std::string* answer) {
    std::istringstream in(line);
    std::string cmd, sub;
    in >> cmd;
    if (cmd != "files") return false;
    in >> sub;
    if (sub == "add" || sub == "picture") {
        File f;
        f.picture = sub == "picture";
        std::string begin, end, marks;
        // The short circuit reads an end time only for recordings. A picture has a single time,
        // copied to its end below, so span checks treat both kinds alike.
        if (!(in >> f.channel >> begin) || (!f.picture && !(in >> end)) || f.channel < 0 || f.channel >= 64) {
            *answer = f.picture ? "ERR usage: files picture <channel> <time> [marks [length]]"
                                : "ERR usage: files add <channel> <begin> <end> [marks [length]]";
            return true;
        }
        if (f.picture) end = begin;
        // The typed form joins date and clock with a T because the line is split at blanks; the
        // store uses a blank, which the text comparisons elsewhere expect.
        for (std::string* t : {&begin, &end}) std::replace(t->begin(), t->end(), 'T', ' ');
        if (TextSeconds(begin) < 0 || TextSeconds(end) < TextSeconds(begin)) {
            *answer = "ERR times are YYYY-MM-DDThh:mm:ss, begin before end";
            return true;
        }
        f.begin = begin;
        f.end = end;
        // Marks come before the length, so a length can't be given alone: "files picture 0
        // 2016-05-09T08:05:03 500" reads 500 as marks and is refused. Without marks the File's
        // default stays.
        if (in >> marks) {
            if (marks.find_first_not_of("RAMH") != std::string::npos) {
                *answer = "ERR marks are letters of R, A, M, H";
                return true;
            }
            f.marks = marks;
        }
        unsigned length = 0;
        if (in >> length) f.length = length;
        AddFile(std::move(f));
        *answer = "OK";
    } else if (sub == "clear") {
        // SetFiles, AddFile and Files each take m_mu themselves, so Control must not hold it here.
        SetFiles({});
        *answer = "OK";
    } else if (sub == "list") {
        *answer = "OK " + std::to_string(Files().size());
    } else {
        *answer = std::string("ERR\n") + ControlHelp();
    }
    return true;
}

// Takes effect from the next file query. n must not be negative, since OnFileQuery casts it to
// size_t to shorten its list; 0 makes the queries come back empty.
void ReqSim::SetPageSize(int n) {
    std::lock_guard<std::mutex> g(m_mu);
    m_pageSize = n;
}

// An explicit name wins; otherwise the name is rebuilt from the fields on every call. OnRemoveFile
// finds files by comparing with this result, so listing and removal have to share it.
std::string ReqSim::FileName(const File& f) {
    if (!f.name.empty()) return f.name;
    char buf[160];
    // Channel 0 with marks "M" and length 31, from 08:05:03 to 08:06:03 on 2016-05-09, gives
    // "/idea0/2016-05-09/001/08.05.03-08.06.03[M][@1f][0].h264". The folder number is the channel
    // plus 1, and the length is in hex.
    snprintf(buf, sizeof buf, "/idea0/%s/%03d/%s-%s[%s][@%x][0].%s", f.begin.substr(0, 10).c_str(),
             f.channel + 1, DotTime(f.begin).c_str(), DotTime(f.end).c_str(), f.marks.c_str(), f.length,
             f.picture ? "jpg" : "h264");
    return buf;
}

void ReqSim::SetPicture(std::string bytes) {
    std::lock_guard<std::mutex> g(m_mu);
    m_picture = std::move(bytes);
}

void ReqSim::SetSerialEcho(bool on) {
    std::lock_guard<std::mutex> g(m_mu);
    m_serialEcho = on;
}

void ReqSim::SetVersionList(std::string json) {
    std::lock_guard<std::mutex> g(m_mu);
    m_versionList = std::move(json);
}

void ReqSim::SetVersionRep(std::string json) {
    std::lock_guard<std::mutex> g(m_mu);
    m_versionRep = std::move(json);
}

void ReqSim::SetUpgradeReports(std::vector<int> rets) {
    std::lock_guard<std::mutex> g(m_mu);
    m_upgradeReports = std::move(rets);
}

std::vector<ReqSim::Ptz> ReqSim::PtzCommands() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_ptz;
}

bool ReqSim::SerialOpen() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_serialOpen;
}

std::string ReqSim::SerialWritten() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_serialWritten;
}

std::set<int> ReqSim::UploadTypes() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_uploadTypes;
}

bool ReqSim::AlarmGuarded() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_alarmGuard;
}

std::vector<std::string> ReqSim::PictureRequests() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_pictureRequests;
}

// Common reply: the request's id plus 1 under the same seq. A scripted ret replaces the handler's
// and drops extra, so a scripted answer carries no data even when its ret is 100.
void ReqSim::Answer(DevEmu& emu, Link& link, const Packet& req, const std::string& name, int ret,
                    const std::string& extra) {
    int scripted = 0;
    const bool refused = emu.ScriptedRet(req.msgId, &scripted);
    link.SendJson(uint16_t(req.msgId + 1), req.seq,
                  emu.AnswerJson(name, refused ? scripted : ret, link.Session(), refused ? "" : extra));
}

// Returns copies in stored order, oldest first. pictures selects the kind: 1 only pictures, 0 only
// recordings, a negative value both. Channels up to 63 count here, as many as the mask has bits.
std::vector<ReqSim::File> ReqSim::FilesIn(uint64_t channelMask, const std::string& begin,
                                          const std::string& end, int pictures) const {
    std::vector<File> out;
    std::lock_guard<std::mutex> g(m_mu);
    for (const File& f : m_files) {
        if (f.channel < 0 || f.channel >= 64 || !((channelMask >> f.channel) & 1)) continue;
        if (pictures >= 0 && f.picture != (pictures == 1)) continue;
        // Keeps files that overlap the span, both ends included. The times are compared as text,
        // which matches time order only when padded. An empty begin sets no lower limit, while an
        // empty end excludes every file that has a begin time.
        if (f.end < begin || f.begin > end) continue;
        out.push_back(f);
    }
    return out;
}

namespace {

cJSON* FileItem(const ReqSim::File& f) {
    cJSON* item = cJSON_CreateObject();
    cJSON_AddStringToObject(item, "BeginTime", f.begin.c_str());
    cJSON_AddNumberToObject(item, "DiskNo", 0);
    cJSON_AddStringToObject(item, "EndTime", f.end.c_str());
    char len[16];
    // The length is sent as hex text, not as a number: 1234 becomes "0x000004D2".
    snprintf(len, sizeof len, "0x%08X", f.length);
    cJSON_AddStringToObject(item, "FileLength", len);
    cJSON_AddStringToObject(item, "FileName", ReqSim::FileName(f).c_str());
    cJSON_AddNumberToObject(item, "SerialNo", 0);
    return item;
}

// {"OPFileQuery": [items]} as the extra members of an answer; "" for none.
std::string FileList(const std::vector<ReqSim::File>& files) {
    // With no files the answer gets no "OPFileQuery" member at all, rather than an empty array.
    if (files.empty()) return "";
    cJSON* extra = cJSON_CreateObject();
    cJSON* arr = cJSON_AddArrayToObject(extra, "OPFileQuery");
    for (const ReqSim::File& f : files) cJSON_AddItemToArray(arr, FileItem(f));
    std::string out = Print(extra);
    // The array and its items belong to extra once added, so this one call frees them all.
    cJSON_Delete(extra);
    return out;
}

}  // namespace

// 1440 carries both the file query and the "ChannelTitle" write.
void ReqSim::OnFileQuery(DevEmu& emu, Link& link, const Packet& req) {
    cJSON* root = cJSON_Parse(req.Text().c_str());
    const std::string name = Str(root, "Name");
    if (name == "ChannelTitle") {
        const cJSON* value = cJSON_GetObjectItemCaseSensitive(root, "ChannelTitle");
        // A title write without its value is answered 607. The configuration changes only when the
        // final ret is 100, so a scripted refusal leaves the old titles in place.
        int ret = emu.RetFor(DEVPTL_FILE_QUERY_REQ, value ? 100 : 607);
        // value points into root, so it has to be printed before root is deleted. Print doesn't
        // modify the node, which is why the const can be cast away.
        if (value && ret == 100) emu.SetConfig("ChannelTitle", Print(const_cast<cJSON*>(value)));
        cJSON_Delete(root);
        link.SendJson(DEVPTL_FILE_QUERY_RSP, req.seq, emu.AnswerJson(name, ret, link.Session()));
        return;
    }
    const cJSON* q = cJSON_GetObjectItemCaseSensitive(root, "OPFileQuery");
    if (name != "OPFileQuery" || !cJSON_IsObject(q)) {
        cJSON_Delete(root);
        Answer(emu, link, req, name, 102);
        return;
    }
    const int channel = Int(q, "Channel", -1);
    const std::string type = Str(q, "Type");
    // A missing or negative channel isn't an error: the answer is 100 without files. The & 63
    // keeps the shift below the mask's 64 bits, as a larger one would be undefined. Type "jpg"
    // asks for pictures and anything else for recordings.
    std::vector<File> files = channel < 0 ? std::vector<File>{}
                                          : FilesIn(uint64_t(1) << (channel & 63), Str(q, "BeginTime"),
                                                    Str(q, "EndTime"), type == "jpg");
    cJSON_Delete(root);
    int page;
    {
        std::lock_guard<std::mutex> g(m_mu);
        page = m_pageSize;
    }
    // The list is oldest first, so the cut drops the newest files. With a page of 2, files from
    // 08:00, 09:00 and 10:00 come back as the first two.
    if (int(files.size()) > page) files.resize(size_t(page));
    Answer(emu, link, req, "OPFileQuery", 100, FileList(files));
}

void ReqSim::OnFileQueryByTime(DevEmu& emu, Link& link, const Packet& req) {
    cJSON* root = cJSON_Parse(req.Text().c_str());
    const cJSON* q = cJSON_GetObjectItemCaseSensitive(root, "OPFileQuery");
    if (!cJSON_IsObject(q)) {
        cJSON_Delete(root);
        Answer(emu, link, req, "OPFileQuery", 102);
        return;
    }
    // Two 32-bit halves form the channel mask: LowChannel 5 asks for channels 0 and 2. The cast to
    // uint32_t stops a negative half from spreading its sign, so a LowChannel of -1 sets 32 bits
    // and not 64.
    const uint64_t mask =
        (uint64_t(uint32_t(Int(q, "HighChannel", 0))) << 32) | uint32_t(Int(q, "LowChannel", 0));
    const std::string day = Str(q, "BeginTime");
    cJSON_Delete(root);
    int ret = 0;
    // The map has no place for a Ret, so a scripted one is sent as a JSON answer instead.
    if (emu.ScriptedRet(req.msgId, &ret)) {
        Answer(emu, link, req, "OPFileQuery", ret);
        return;
    }
    // The answer is the minute map itself, not JSON.
    link.Send(DEVPTL_FILE_QUERY_BY_TIME_RSP, req.seq, DayMap(mask, day));
}

// Sets bit n when a file of the asked kind touches day n + 1 of the month. A month outside 1 to 12
// gives 0.
uint32_t ReqSim::MonthMask(int year, int month, bool pictures) const {
    char first[16];
    snprintf(first, sizeof first, "%04d-%02d-01", year, month);
    if (month < 1 || month > 12) return 0;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
    const int days = month == 2 && leap ? 29 : kDays[(month - 1) % 12];
    uint32_t mask = 0;
    std::lock_guard<std::mutex> g(m_mu);
    for (const File& f : m_files) {
        if (f.picture != pictures || f.begin.size() < 10 || f.end.size() < 10) continue;
        // Every day from the file's first to its last that lies in the month.
        for (int d = 1; d <= days; ++d) {
            char day[24];
            // The first 8 characters of first, such as "2016-05-", are joined with the day number.
            // A recording from 2016-05-31 23:50 to 2016-06-01 00:10 thus sets bit 30 for May and
            // bit 0 for June.
            snprintf(day, sizeof day, "%.8s%02d", first, d);
            if (f.begin.compare(0, 10, day) <= 0 && f.end.compare(0, 10, day) >= 0) mask |= 1u << (d - 1);
        }
    }
    return mask;
}

void ReqSim::OnCalendar(DevEmu& emu, Link& link, const Packet& req) {
    cJSON* root = cJSON_Parse(req.Text().c_str());
    const cJSON* q = cJSON_GetObjectItemCaseSensitive(root, "OPSCalendar");
    const int year = Int(q, "Year", 0), month = Int(q, "Month", 0);
    const bool pictures = Str(q, "FileType") == "jpg";
    // A missing "Month" reads as 0 and is refused with 102, like any other month outside 1 to 12.
    const bool ok = Str(root, "Name") == "OPSCalendar" && cJSON_IsObject(q) && month >= 1 && month <= 12;
    cJSON_Delete(root);
    if (!ok) {
        Answer(emu, link, req, "OPSCalendar", 102);
        return;
    }
    cJSON* extra = cJSON_CreateObject();
    cJSON* cal = cJSON_AddObjectToObject(extra, "OPSCalendar");
    // The whole month is one number: files on day 1 and day 9 give 1 + 256 = 257.
    cJSON_AddNumberToObject(cal, "Mask", MonthMask(year, month, pictures));
    const std::string text = Print(extra);
    cJSON_Delete(extra);
    Answer(emu, link, req, "OPSCalendar", 100, text);
}

// Configuration reads with their own ids, answered from the store like
// 1042: {"Name": N, N: <stored value>}; "Users" and "AuthorityList" are asked
// without a name ("Users" as DevEmu::UsersJson gives it).
void ReqSim::OnConfigRead(DevEmu& emu, Link& link, const Packet& req) {
    cJSON* root = cJSON_Parse(req.Text().c_str());
    std::string name = Str(root, "Name");
    cJSON_Delete(root);
    if (name.empty() && req.msgId == DEVPTL_USERS_REQ) name = "Users";
    if (name.empty() && req.msgId == DEVPTL_AUTHORITY_LIST_REQ) name = "AuthorityList";
    std::string stored;
    // The user list carries the password hash the device holds now.
    const bool users = name == "Users";
    // The user list is fetched from the emulator on each request and doesn't go through GetConfig,
    // so "Users" is always found. Other names must be in the store, or the answer is 607.
    if (users) stored = emu.UsersJson();
    const bool have = users || (!name.empty() && emu.GetConfig(name, &stored));
    std::string extra;
    if (have) {
        cJSON* obj = cJSON_CreateObject();
        cJSON* value = cJSON_Parse(stored.c_str());
        // A stored text that isn't valid JSON is sent as a JSON string instead. obj takes over the
        // value, so deleting obj frees both.
        cJSON_AddItemToObject(obj, name.c_str(), value ? value : cJSON_CreateString(stored.c_str()));
        extra = Print(obj);
        cJSON_Delete(obj);
    }
    Answer(emu, link, req, name, have ? 100 : 607, extra);
}

// Serves both picture requests, which is why the caller passes the answer id. Success sends the
// raw bytes without JSON, and only a refusal is a JSON answer.
void ReqSim::OnPicture(DevEmu& emu, Link& link, const Packet& req, int answerId) {
    std::string picture;
    {
        std::lock_guard<std::mutex> g(m_mu);
        picture = m_picture;
    }
    int ret = 0;
    if (emu.ScriptedRet(req.msgId, &ret) || picture.empty()) {
        // Having no picture takes precedence over the script: with an empty picture the ret is 103
        // whatever was scripted.
        link.SendJson(uint16_t(answerId), req.seq,
                      emu.AnswerJson("", picture.empty() ? 103 : ret, link.Session()));
        return;
    }
    link.Send(uint16_t(answerId), req.seq, picture);
}

// Records every command, including malformed and refused ones, before answering. The channel in
// the packet header is kept apart from the one in the body, which is -1 when absent, so a test can
// check both. Only an empty command leads to 102.
void ReqSim::OnPtz(DevEmu& emu, Link& link, const Packet& req) {
    cJSON* root = cJSON_Parse(req.Text().c_str());
    const cJSON* op = cJSON_GetObjectItemCaseSensitive(root, "OPPTZControl");
    const cJSON* par = cJSON_GetObjectItemCaseSensitive(op, "Parameter");
    Ptz ptz;
    ptz.command = Str(op, "Command");
    ptz.channel = Int(par, "Channel", -1);
    ptz.preset = Int(par, "Preset", 0);
    ptz.step = Int(par, "Step", 0);
    ptz.headerChannel = req.channel;
    cJSON_Delete(root);
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_ptz.push_back(ptz);
    }
    Answer(emu, link, req, "OPPTZControl", ptz.command.empty() ? 102 : 100);
}

void ReqSim::OnSerialOpen(DevEmu& emu, Link& link, const Packet& req) {
    cJSON* root = cJSON_Parse(req.Text().c_str());
    const std::string action = Str(cJSON_GetObjectItemCaseSensitive(root, "OPTrans"), "Action");
    cJSON_Delete(root);
    // Only "Start" and "Stop" are accepted by default. The port changes state only on 100, so a
    // scripted refusal of "Start" leaves a closed port closed.
    int ret = emu.RetFor(DEVPTL_TRANS_REQ, action == "Start" || action == "Stop" ? 100 : 102);
    if (ret == 100) {
        std::lock_guard<std::mutex> g(m_mu);
        m_serialOpen = action == "Start";
    }
    link.SendJson(DEVPTL_TRANS_RSP, req.seq, emu.AnswerJson("OPTrans", ret, link.Session()));
}

void ReqSim::OnSerialWrite(DevEmu& emu, Link& link, const Packet& req) {
    bool open, echo;
    {
        std::lock_guard<std::mutex> g(m_mu);
        open = m_serialOpen;
        echo = m_serialEcho;
        // Bytes are collected whenever the port is open, even if a scripted ret then refuses the
        // request. Reopening the port doesn't clear what was collected earlier.
        if (open) m_serialWritten += req.body;
    }
    const int ret = emu.RetFor(req.msgId, open ? 100 : 103);
    link.SendJson(uint16_t(req.msgId + 1), req.seq, emu.AnswerJson("OPTransData", ret, link.Session()));
    // The echo follows the answer and needs both an open port and ret 100. It goes out as a packet
    // of its own with seq 0, and the request's id decides which of the two port ids it uses.
    if (open && echo && ret == 100)
        link.Send(req.msgId == DEVPTL_TRANS_DATA_FLAG_REQ ? DEVPTL_TRANS_IN_PORT1 : DEVPTL_TRANS_IN_PORT0, 0,
                  req.body);
}

void ReqSim::OnVersion(DevEmu& emu, Link& link, const Packet& req) {
    const bool list = req.msgId == DEVPTL_VERSION_LIST_REQ;
    std::string value;
    {
        std::lock_guard<std::mutex> g(m_mu);
        value = list ? m_versionList : m_versionRep;
    }
    std::string extra;
    // The configured text is inserted verbatim, so it must itself be valid JSON. When it is empty
    // the answer is still 100, only without the member. For the single version the answer's name
    // is "OPVersionReq" while the member is "OPVersionRep".
    if (!value.empty())
        extra = std::string("{\"") + (list ? "OPVersionList" : "OPVersionRep") + "\": " + value + "}";
    Answer(emu, link, req, list ? "OPVersionList" : "OPVersionReq", 100, extra);
}

void ReqSim::OnUpgradeRequest(DevEmu& emu, Link& link, const Packet& req) {
    int ret = emu.RetFor(req.msgId, 100);
    link.SendJson(uint16_t(req.msgId + 1), req.seq,
                  emu.AnswerJson(req.msgId == DEVPTL_REQ_VERSION_REQ ? "OPReqVersion" : "OPStartUpgradeReq",
                                 ret, link.Session()));
    // Reports follow only an accepted request, and after its answer.
    if (ret != 100) return;
    std::vector<int> reports;
    {
        std::lock_guard<std::mutex> g(m_mu);
        reports = m_upgradeReports;
    }
    // One packet per configured value, in order and with seq 0, as they answer no request. The
    // list isn't used up, so each accepted upgrade request sends all of it again.
    for (int r : reports) link.SendJson(DEVPTL_UPGRADE_REPORT, 0, emu.AnswerJson("", r, link.Session()));
}

// Expands one G.711 A-law byte to a 16-bit sample. The XOR undoes the inversion of every other
// bit; then the low 4 bits are the step, the next 3 the segment and the top bit the sign, set for
// positive.
int16_t ReqSim::ALawToLinear(uint8_t code) {
    code ^= 0x55;
    int t = (code & 0x0F) << 4;
    const int seg = (code & 0x70) >> 4;
    if (seg == 0)
        t += 8;
    else
        t = (t + 0x108) << (seg - 1);
    return int16_t((code & 0x80) ? t : -t);
}

// Walks the bytes frame by frame and stops at the first bad one, returning the error along with
// the frames and samples decoded before it. Empty input gives no frames and no error.
ReqSim::TalkCheck ReqSim::CheckTalk(const std::string& bytes) {
    TalkCheck out;
    size_t pos = 0;
    while (pos < bytes.size()) {
        // The eight header bytes must be there before any is read; it also keeps the subtraction
        // of 8 in the body check from wrapping around.
        if (bytes.size() - pos < 8) {
            out.error = "truncated frame header at " + std::to_string(pos);
            return out;
        }
        const auto* h = reinterpret_cast<const uint8_t*>(bytes.data() + pos);
        if (h[0] != 0 || h[1] != 0 || h[2] != 1 || h[3] != 0xFA) {
            out.error = "no audio frame mark at " + std::to_string(pos);
            return out;
        }
        if (h[4] != 14 || h[5] != 2) {
            out.error = "codec " + std::to_string(h[4]) + " rate " + std::to_string(h[5]) + " at " +
                        std::to_string(pos);
            return out;
        }
        // The body length is little-endian: bytes 0x40 and 0x01 give 320, so the frame adds 320
        // samples and pos moves on by 328.
        const size_t len = size_t(h[6]) | (size_t(h[7]) << 8);
        if (bytes.size() - pos - 8 < len) {
            out.error = "truncated frame body at " + std::to_string(pos);
            return out;
        }
        for (size_t i = 0; i < len; ++i) out.pcm.push_back(ALawToLinear(h[8 + i]));
        ++out.frames;
        pos += 8 + len;
    }
    return out;
}

// "OPRemoveFile": every item must name a stored file ("FileName" as the
// device lists it, "StrmType" and "IsDir" ints, "FileNum" the item count);
// then the files are dropped, otherwise nothing is.
void ReqSim::OnRemoveFile(DevEmu& emu, Link& link, const Packet& req) {
    const std::string body = req.Text();
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_removeRequests.push_back(body);
    }
    cJSON* root = cJSON_Parse(body.c_str());
    const cJSON* op = cJSON_GetObjectItemCaseSensitive(root, "OPRemoveFile");
    const cJSON* list = cJSON_GetObjectItemCaseSensitive(op, "FileNameList");
    std::vector<std::string> names;
    // A missing "FileNum" reads as -1, which equals no array size. An empty list is refused even
    // when the count agrees.
    bool ok = Str(root, "Name") == "OPRemoveFile" && cJSON_IsArray(list) &&
              Int(op, "FileNum", -1) == cJSON_GetArraySize(list) && cJSON_GetArraySize(list) > 0;
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, list) {
        const cJSON* name = cJSON_GetObjectItemCaseSensitive(item, "FileName");
        if (!cJSON_IsString(name) || !cJSON_IsNumber(cJSON_GetObjectItemCaseSensitive(item, "StrmType")) ||
            !cJSON_IsNumber(cJSON_GetObjectItemCaseSensitive(item, "IsDir"))) {
            ok = false;
            break;
        }
        // Copies the name, because root is deleted before the names are looked up.
        names.push_back(name->valuestring);
    }
    cJSON_Delete(root);
    int ret = ok ? 100 : 102;
    // A scripted ret, whatever its value, means that nothing is removed.
    if (emu.ScriptedRet(req.msgId, &ret)) {
        ok = false;
    } else if (ok) {
        // The check and the removal share one lock, so no other thread can change the list between
        // them. Every name is checked before the first file goes, which makes the request all or
        // nothing.
        std::lock_guard<std::mutex> g(m_mu);
        for (const std::string& n : names)
            if (std::none_of(m_files.begin(), m_files.end(), [&](const File& f) { return FileName(f) == n; }))
                ok = false;
        if (ok)
            std::erase_if(m_files, [&](const File& f) {
                // Every file whose name matches is dropped, so entries sharing a name go together,
                // and listing a name twice does no harm.
                return std::find(names.begin(), names.end(), FileName(f)) != names.end();
            });
        else
            ret = 102;
    }
    link.SendJson(uint16_t(req.msgId + 1), req.seq, emu.AnswerJson("OPRemoveFile", ret, link.Session()));
}

// Bodies as received, in order of arrival, including those that were refused.
std::vector<std::string> ReqSim::RemoveRequests() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_removeRequests;
}

}  // namespace devemu
