// MediaSim: the media side of the emulated device, plugged into a DevEmu.
//
// - Media links: a second TCP link claims a stream with the session id in its
//   header (1413 live, 1424 playback or download, 1434 talk; answered with
//   id + 1). A start on the logged-in link (1410 / 1420 / 1430, answered
//   with id + 1) makes the claimed link stream: live data 1412 (looped source
//   at a set byte rate), playback data 1422 and download data 1426 (the
//   source once, header byte 13 = 1 on the last packet, or a closing 1423),
//   talk audio 1433 when a talk source is set. A stop ends the stream; the
//   talk link's 1432 audio is kept (talk sink).
// - Upgrade sink: 1520 (OPSystemUpgrade) -> 1521; every firmware block 1522
//   is kept and answered 1523 with its sequence; after the last block (byte
//   13 = 1) the device reports its own progress as 1524 answers.
// - Notices on command: alarm reports 1504, uploaded data 1614-2050 and
//   serial data 1580/1582 on every logged-in link.
//
// Shell users reach it through the control socket ("media ...", "notice
// ...", "upgrade"; see ControlHelp()).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DevEmu.h"

namespace devemu {

class MediaSim {
public:
    // Installs its handlers, ticker and control commands on |emu|. Destroy
    // it only after emu.Stop() (or before Start()).
    explicit MediaSim(DevEmu& emu);
    ~MediaSim();
    MediaSim(const MediaSim&) = delete;
    MediaSim& operator=(const MediaSim&) = delete;

    // ---- sources ----
    // Live data: |bytes| looped, cut into packets of |packetBytes|, sent at
    // |bytesPerSecond| (0: as fast as the link takes them). A link that falls
    // more than a second behind loses packets, as a camera drops frames.
    // Running live streams go on from the new data's start.
    void SetLive(std::string bytes, int packetBytes, int64_t bytesPerSecond);
    // Playback and download data: |bytes| once, in packets of |packetBytes|.
    // A playback by time of a device stream begins at its first key frame
    // stamped at or after the asked start (PlaybackOffset).
    void SetPlayback(std::string bytes, int packetBytes);
    // A download with |bytesPerSecond| above 0 is sent at that rate.
    void SetDownload(std::string bytes, int packetBytes, int64_t bytesPerSecond = 0);
    // Downloads of recordings (a file name not ending in ".jpg") send these
    // instead, once set; pictures keep SetDownload's data.
    void SetRecordDownload(std::string bytes, int packetBytes, int64_t bytesPerSecond = 0);
    // A download of a file this finds (true with its bytes) sends those
    // bytes instead of SetDownload's; called on the service thread.
    using DownloadLookup = std::function<bool(const std::string& fileName, std::string* bytes)>;
    void SetDownloadLookup(DownloadLookup lookup);
    // A download request of |fileName| is answered with |ret| (not 100: the
    // download is refused and nothing is sent); 100 takes the refusal back.
    void RefuseDownload(const std::string& fileName, int ret);
    // Downloads send no byte past |percent| (0-100) of their data until the
    // hold is lifted (a negative |percent|): a device whose transfer stalls,
    // neither ended nor dropped, for a state that must hold while a test
    // looks at it.
    void HoldDownloads(int percent);
    // Playbacks send no more than |bytes| of their data from where they
    // began until the hold is lifted (a negative |bytes|): the camera holds
    // the played position, so that a test can look at a picture and then
    // let the playback go on, however late it looks.
    void HoldPlaybackFromStart(int64_t bytes);
    // Playback ends with a separate 1423 packet instead of the end mark.
    void SetPlaybackEndPacket(bool on);
    // Playbacks send no byte at or past |offset| of the playback data until
    // the hold is lifted (a negative |offset|): a stream cut where a test
    // wants it (mid-frame), or one held until the test lets it go.
    void HoldPlayback(int64_t offset);
    // While on, the answer to a playback or download start (1420 "Start",
    // "DownloadStart") is kept back
    // and its stream runs at once: the device's data comes ahead of its
    // answer, as it may on a separate link. Turning it off sends the kept
    // answers.
    void HoldPlaybackAnswers(bool on);
    // After every talk packet received, the talk sink's decoded sound so far
    // is written to |path| as an 8000 Hz mono 16-bit WAV ("": none).
    void SetTalkWav(std::string path);
    // Talk audio the device sends (1433) while talk runs; empty: none.
    void SetTalkSource(std::string bytes, int packetBytes, int64_t bytesPerSecond);
    // Ret values of the 1524 progress reports after the last firmware block.
    void SetUpgradeProgress(std::vector<int> rets);

    // Synthetic video: |frames| frames of |frameBytes| bytes, each starting
    // with 00 00 01 FC (first) or 00 00 01 FD and its length.
    static std::string SyntheticFrames(int frames, int frameBytes);

    // ---- notices (sent on every logged-in link) ----
    void SendAlarm(const std::string& json);
    // Raw body under |msgId| (uploaded data 1614-2050, serial data 1580/1582).
    void SendRaw(int msgId, const std::string& body);

    // ---- observation ----
    struct UpgradeBlock {
        uint32_t seq;
        size_t size;
        uint8_t endMark;
    };
    std::vector<UpgradeBlock> UpgradeBlocks() const;
    std::string UpgradeData() const;
    // Waits until the last firmware block has come.
    bool WaitUpgradeDone(int timeoutMs) const;
    std::string TalkReceived() const;
    bool WaitTalkBytes(size_t n, int timeoutMs) const;
    // Streams that are claimed / started now.
    int ClaimedCount() const;
    int StreamingCount() const;
    bool WaitStreaming(int n, int timeoutMs) const;
    // Media bytes (bodies) sent and dropped so far.
    int64_t BytesSent() const;
    int64_t BytesDropped() const;

    static const char* ControlHelp();
    // Where a playback asked to start at |startTime| ("YYYY-MM-DD hh:mm:ss")
    // begins in a device stream: its first key frame stamped at or after
    // it; the end when there is none; 0 for bytes that are no device stream.
    static size_t PlaybackOffset(const std::string& bytes, const std::string& startTime);

private:
    struct Source {
        std::string bytes;
        int packetBytes = 8192;
        int64_t bytesPerSecond = 0;
    };
    // One claimed media link.
    struct Stream {
        int link = 0;
        uint32_t session = 0;
        int group = 0;  // 0 live, 1 playback or download, 3 talk
        int kind = 0;   // 0 live, 1 playback, 2 download, 3 talk
        int channel = 0;
        bool started = false;
        bool paused = false;
        bool done = false;
        size_t pos = 0;
        size_t begin = 0;  // where the stream began in its source
        double budget = 0;
        int64_t lastMs = 0;
        bool recording = false;  // a download of a recording (SetRecordDownload's data)
        // A download's bytes found by the lookup.
        std::shared_ptr<Source> own;
    };

    void OnClaim(Link& link, const Packet& req, int group);
    void OnStart(Link& link, const Packet& req, int group);
    void OnTalkAudio(Link& link, const Packet& req);
    void OnUpgradeControl(Link& link, const Packet& req);
    void OnUpgradeData(Link& link, const Packet& req);
    int Tick(DevEmu& emu);
    // Sends what the stream may send now; false when it has ended.
    bool Pump(Link& link, Stream& s, int64_t nowMs);
    bool Control(const std::string& line, std::string* answer);

    DevEmu& m_emu;
    mutable std::mutex m_mu;
    mutable std::condition_variable m_cv;
    Source m_live, m_playback, m_download, m_talk;
    Source m_recordDownload;
    DownloadLookup m_downloadLookup;
    std::map<std::string, int> m_refusedDownloads;
    bool m_playbackEndPacket = false;
    int m_downloadHold = -1;      // percent of a download's data it may send; -1: all
    int64_t m_playbackHold = -1;  // offset of the playback data no byte at or past which is sent; -1: none
    bool m_holdPlaybackAnswers = false;
    struct KeptAnswer {
        int link;
        uint16_t msgId;
        uint32_t seq;
        std::string json;
    };
    std::vector<KeptAnswer> m_keptAnswers;
    int64_t m_playbackHoldFromStart = -1;  // bytes a playback may send from its start; -1: all
    std::vector<int> m_upgradeProgress{120, 150, 200};
    std::map<int, Stream> m_streams;  // by media link id
    std::vector<std::pair<int, std::string>> m_notices;
    std::vector<UpgradeBlock> m_blocks;
    std::string m_upgradeData;
    bool m_upgradeDone = false;
    std::string m_talkReceived;
    std::string m_talkWav;
    int64_t m_bytesSent = 0;
    int64_t m_bytesDropped = 0;
};

}  // namespace devemu
