// ReqSim: the device's stores and request handlers beyond login and
// configuration, plugged into a DevEmu.
//
// - Recorded files: "OPFileQuery" 1440 (told apart from the "ChannelTitle"
//   write, which shares the id, by "Name") answers 1441 with at most one page
//   of the files that overlap the asked span, in begin order; the by-time
//   query 1444 answers 1445 with the day's minute map (DayMap()) of the
//   channels in its masks. "OPSCalendar" 1446 answers 1447 with the "Mask"
//   of the asked "Year" and "Month": bit n set when a file of the asked
//   "FileType" ("jpg" pictures, else recordings) of any channel spans day
//   n + 1. "ChannelTitle" reads (1048) answer 1049 from the
//   configuration store. The control socket adds and lists files ("files
//   ...", see ControlHelp()).
// - Pictures: 1448 answers 1449 and the snapshot 1560 answers 1561, both with
//   the raw picture bytes as body.
// - PTZ 1400 -> 1401, keeping every command.
// - Alarm guard 1500/1502 -> 1501/1503; uploaded-data subscriptions
//   1610/1612 -> 1611/1613; transparent serial channel 1578 -> 1579, serial
//   writes 1572/1576 -> 1573/1577, each written block echoed back as serial
//   data (1582 for 1572, 1580 for 1576) while the channel is open.
// - Firmware versions: 2000 "OPVersionList" -> 2001, 2016 "OPVersionReq" ->
//   2017; the upgrade requests 2002 and 2018 -> 2003/2019, then the device's
//   own progress reports as 2006.
// - "OPRemoveFile" 3006 -> 3007: drops the named recordings of the store.
// - Talk sink: CheckTalk() splits the audio the device received (MediaSim's
//   TalkReceived()) into talk frames and decodes their G.711 A-law.
//
// Scripted Ret values (DevEmu::SetRet) refuse a request with a JSON answer.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "DevEmu.h"

namespace devemu {

class ReqSim {
public:
    // Installs its handlers on |emu|. Destroy it only after emu.Stop() (or
    // before Start()).
    explicit ReqSim(DevEmu& emu);
    ~ReqSim();
    ReqSim(const ReqSim&) = delete;
    ReqSim& operator=(const ReqSim&) = delete;

    // ---- recorded files ----
    struct File {
        int channel = 0;    // from 0
        std::string begin;  // "YYYY-MM-DD hh:mm:ss"
        std::string end;
        uint32_t length = 0;  // bytes, answered as "0x%08X"
        bool picture = false;
        std::string name;         // "" = made from channel and times (FileName())
        std::string marks = "M";  // kind letters of the name: R regular, A alarm, M motion, H manual
    };
    void SetFiles(std::vector<File> files);
    // Files per 1441 answer (default 64).
    void SetPageSize(int n);
    // The device's path of a file: "/idea0/<date>/<channel+1, 3 digits>/
    // hh.mm.ss-hh.mm.ss[<marks>][@<length hex>][0].h264" (".jpg" for pictures).
    static std::string FileName(const File& f);
    void AddFile(File f);
    std::vector<File> Files() const;
    // The 23172-byte minute map of the day of |day| ("YYYY-MM-DD..."): a
    // 4-byte head, then per channel 0-31 a 4-byte head and 720 bytes, two
    // minutes a byte (the earlier in the low four bits). A minute a
    // recording of a channel in |channelMask| overlaps holds the code of its
    // first letter: R 1, A 2, M 3, H 5 (other letters 1); none 0.
    std::string DayMap(uint64_t channelMask, const std::string& day) const;
    // Bit n set when a file of the kind spans day n + 1 of the month.
    uint32_t MonthMask(int year, int month, bool pictures) const;
    static const char* ControlHelp();

    // ---- pictures ----
    void SetPicture(std::string bytes);

    // ---- transparent serial channel ----
    // Written blocks come back as serial data (default on).
    void SetSerialEcho(bool on);

    // ---- firmware versions ----
    // The "OPVersionList" array (JSON text) answered to 2000; "" answers none.
    void SetVersionList(std::string json);
    // The "OPVersionRep" object (JSON text) answered to 2016; "" answers none.
    void SetVersionRep(std::string json);
    // Ret values of the 2006 reports after an accepted 2002/2018.
    void SetUpgradeReports(std::vector<int> rets);

    // ---- observation ----
    struct Ptz {
        std::string command;
        int channel = -1;
        int preset = 0;
        int step = 0;
        uint8_t headerChannel = 0;
    };
    std::vector<Ptz> PtzCommands() const;
    bool SerialOpen() const;
    std::string SerialWritten() const;
    std::set<int> UploadTypes() const;
    bool AlarmGuarded() const;
    // Bodies of the 1448 requests received so far.
    std::vector<std::string> PictureRequests() const;
    // Bodies of the 3006 requests received so far.
    std::vector<std::string> RemoveRequests() const;
    static constexpr int kRemoveFileReq = 3006;

    // ---- talk sink ----
    struct TalkCheck {
        int frames = 0;
        std::vector<int16_t> pcm;  // decoded samples of every frame
        std::string error;         // first fault found, "" when none
    };
    // Splits |bytes| into frames (00 00 01 FA, 14, 2, 16-bit LE length, then
    // that many A-law bytes) and decodes them.
    static TalkCheck CheckTalk(const std::string& bytes);
    // ITU-T G.711 A-law expansion.
    static int16_t ALawToLinear(uint8_t code);

private:
    void OnFileQuery(DevEmu& emu, Link& link, const Packet& req);
    void OnFileQueryByTime(DevEmu& emu, Link& link, const Packet& req);
    void OnCalendar(DevEmu& emu, Link& link, const Packet& req);

public:
    // A control-socket line ("files ..."); false when it is none of ours.
    bool Control(const std::string& line, std::string* answer);

private:
    void OnConfigRead(DevEmu& emu, Link& link, const Packet& req);
    void OnPicture(DevEmu& emu, Link& link, const Packet& req, int answerId);
    void OnPtz(DevEmu& emu, Link& link, const Packet& req);
    void OnSerialOpen(DevEmu& emu, Link& link, const Packet& req);
    void OnSerialWrite(DevEmu& emu, Link& link, const Packet& req);
    void OnVersion(DevEmu& emu, Link& link, const Packet& req);
    void OnUpgradeRequest(DevEmu& emu, Link& link, const Packet& req);
    void OnRemoveFile(DevEmu& emu, Link& link, const Packet& req);
    // Answers a request with {"Name", "Ret", "SessionID"} plus |extra| (a
    // JSON object text); a scripted Ret replaces |ret| and drops |extra|.
    void Answer(DevEmu& emu, Link& link, const Packet& req, const std::string& name, int ret,
                const std::string& extra = "");
    // Files of |channelMask| (bit per channel; -1 every channel) that overlap
    // the span, in begin order.
    std::vector<File> FilesIn(uint64_t channelMask, const std::string& begin, const std::string& end,
                              int pictures) const;

    DevEmu& m_emu;
    DevEmu::ControlExtension m_prevControl;
    mutable std::mutex m_mu;
    std::vector<File> m_files;
    int m_pageSize = 64;
    std::string m_picture;
    std::string m_versionList;
    std::string m_versionRep;
    std::vector<int> m_upgradeReports{150, 200};
    std::vector<Ptz> m_ptz;
    bool m_serialOpen = false;
    bool m_serialEcho = true;
    std::string m_serialWritten;
    std::set<int> m_uploadTypes;
    bool m_alarmGuard = false;
    std::vector<std::string> m_pictureRequests;
    std::vector<std::string> m_removeRequests;
};

}  // namespace devemu
