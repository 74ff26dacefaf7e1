/*
 * Plays the media side of the emulated device: live, playback, download and talk streams, notices
 * and firmware upgrade. A media link first claims a stream, which OnClaim files under that link's
 * id; a start request with the same session then makes OnStart mark it running, and Tick has Pump
 * send its bytes in packets. A start that comes before its claim finds no stream to run. Test
 * threads set sources and holds or wait for results while the service thread works, so both sides
 * share the state under m_mu, and m_cv wakes the waiters.
 */
#include "MediaSim.h"

#include "ReqSim.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace devemu {

namespace {

constexpr size_t kMaxPending = 512 * 1024;  // bytes queued on a media link before it counts as behind
// Tick returns the short time while a stream is running and the long one otherwise. Changes that
// must not wait for an idle tick call Wake.
constexpr int kActiveTickMs = 5;
constexpr int kIdleTickMs = 1000;

// The steady clock keeps the pacing in Pump unaffected by changes of the system time.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// "Name" and the operation's "Action" of a media request.
void ParseMediaRequest(const Packet& req, std::string* name, std::string* action) {
    // Text that is not JSON gives a null root. The cJSON lookups accept null and find nothing, so
    // name and action then keep the caller's values.
    cJSON* root = cJSON_Parse(req.Text().c_str());
    const cJSON* n = cJSON_GetObjectItemCaseSensitive(root, "Name");
    if (cJSON_IsString(n)) *name = n->valuestring;
    // The operation object is stored under the value of "Name", as in
    // {"Name":"OPPlayBack","OPPlayBack":{"Action":"Start"}}.
    const cJSON* op = cJSON_GetObjectItemCaseSensitive(root, name->c_str());
    const cJSON* a = cJSON_GetObjectItemCaseSensitive(op, "Action");
    if (cJSON_IsString(a)) *action = a->valuestring;
    cJSON_Delete(root);
}

// The "FileName" of a download request ("" when none).
std::string DownloadFileName(const Packet& req) {
    cJSON* root = cJSON_Parse(req.Text().c_str());
    const cJSON* op = cJSON_GetObjectItemCaseSensitive(root, "OPPlayBack");
    const cJSON* par = cJSON_GetObjectItemCaseSensitive(op, "Parameter");
    // The name is looked for in "Parameter" when that object exists, and directly in the operation
    // otherwise.
    const cJSON* n = cJSON_GetObjectItemCaseSensitive(par ? par : op, "FileName");
    std::string out = cJSON_IsString(n) ? n->valuestring : "";
    cJSON_Delete(root);
    return out;
}

// "StartTime" of a playback by time ("" otherwise).
std::string PlaybackStartTime(const Packet& req) {
    cJSON* root = cJSON_Parse(req.Text().c_str());
    const cJSON* op = cJSON_GetObjectItemCaseSensitive(root, "OPPlayBack");
    const cJSON* par = cJSON_GetObjectItemCaseSensitive(op, "Parameter");
    const cJSON* mode = cJSON_GetObjectItemCaseSensitive(par, "PlayMode");
    const cJSON* start = cJSON_GetObjectItemCaseSensitive(op, "StartTime");
    std::string out;
    if (cJSON_IsString(mode) && std::string(mode->valuestring) == "ByTime" && cJSON_IsString(start))
        out = start->valuestring;
    cJSON_Delete(root);
    return out;
}

// The terminating zero becomes part of the body and counts in its length.
std::string WithNul(const std::string& json) {
    std::string body = json;
    body.push_back('\0');
    return body;
}

}  // namespace

MediaSim::MediaSim(DevEmu& emu) : m_emu(emu) {
    m_live.bytes = SyntheticFrames(25, 4096);
    m_playback.bytes = std::string(64 * 1024, 'p');
    m_download.bytes = std::string(64 * 1024, 'd');
    // The group ties a claim to the later start: 0 is monitor, 1 is play and 3 is talk. The number
    // 2 is no group; it appears only as the kind of a stream in group 1 that was started as a
    // download.
    auto claim = [this](int group) {
        return [this, group](DevEmu&, Link& l, const Packet& p) { OnClaim(l, p, group); };
    };
    auto start = [this](int group) {
        return [this, group](DevEmu&, Link& l, const Packet& p) { OnStart(l, p, group); };
    };
    emu.SetHandler(DEVPTL_MONITOR_CLAIM_REQ, claim(0));
    emu.SetHandler(DEVPTL_PLAY_CLAIM_REQ, claim(1));
    emu.SetHandler(DEVPTL_TALK_CLAIM_REQ, claim(3));
    emu.SetHandler(DEVPTL_MONITOR_REQ, start(0));
    emu.SetHandler(DEVPTL_PLAY_REQ, start(1));
    emu.SetHandler(DEVPTL_TALK_REQ, start(3));
    emu.SetHandler(DEVPTL_TALK_CU_PU_DATA, [this](DevEmu&, Link& l, const Packet& p) { OnTalkAudio(l, p); });
    emu.SetHandler(DEVPTL_UPGRADE_REQ, [this](DevEmu&, Link& l, const Packet& p) { OnUpgradeControl(l, p); });
    emu.SetHandler(DEVPTL_UPGRADE_DATA, [this](DevEmu&, Link& l, const Packet& p) { OnUpgradeData(l, p); });
    emu.SetTicker([this](DevEmu& e) { return Tick(e); });
    emu.SetControlExtension(
        [this](const std::string& line, std::string* answer) { return Control(line, answer); });
}

// Every callback set in the constructor captures this, so all of them are taken back here. The
// emulator is held by reference and must outlive this object.
MediaSim::~MediaSim() {
    m_emu.SetTicker(nullptr);
    m_emu.SetControlExtension(nullptr);
    for (int id :
         {DEVPTL_MONITOR_CLAIM_REQ, DEVPTL_PLAY_CLAIM_REQ, DEVPTL_TALK_CLAIM_REQ, DEVPTL_MONITOR_REQ,
          DEVPTL_PLAY_REQ, DEVPTL_TALK_REQ, DEVPTL_TALK_CU_PU_DATA, DEVPTL_UPGRADE_REQ, DEVPTL_UPGRADE_DATA})
        m_emu.SetHandler(id, nullptr);
}

// ---- configuration ----

void MediaSim::SetLive(std::string bytes, int packetBytes, int64_t bytesPerSecond) {
    std::lock_guard<std::mutex> g(m_mu);
    // The packet size is raised to at least 1, because a size of 0 would let Pump loop without
    // ever advancing. The other setters do the same.
    m_live = Source{std::move(bytes), std::max(1, packetBytes), bytesPerSecond};
    // Running live streams go on from the new data's start.
    for (auto& [id, s] : m_streams)
        if (s.kind == 0) s.pos = 0;
}

void MediaSim::SetPlayback(std::string bytes, int packetBytes) {
    std::lock_guard<std::mutex> g(m_mu);
    // A running playback keeps its position in the new data; Pump moves it back to the end if the
    // new data is shorter. The rate 0 means unpaced.
    m_playback = Source{std::move(bytes), std::max(1, packetBytes), 0};
}

void MediaSim::SetDownload(std::string bytes, int packetBytes, int64_t bytesPerSecond) {
    std::lock_guard<std::mutex> g(m_mu);
    m_download = Source{std::move(bytes), std::max(1, packetBytes), bytesPerSecond};
}

void MediaSim::RefuseDownload(const std::string& fileName, int ret) {
    std::lock_guard<std::mutex> g(m_mu);
    // The code 100 means success here, so passing it lifts an earlier refusal of that exact file
    // name.
    if (ret == 100)
        m_refusedDownloads.erase(fileName);
    else
        m_refusedDownloads[fileName] = ret;
}

void MediaSim::SetDownloadLookup(DownloadLookup lookup) {
    std::lock_guard<std::mutex> g(m_mu);
    m_downloadLookup = std::move(lookup);
}

// OnStart picks this source for downloads whose name does not end in ".jpg", provided it holds
// bytes. Data from the download lookup takes precedence.
void MediaSim::SetRecordDownload(std::string bytes, int packetBytes, int64_t bytesPerSecond) {
    std::lock_guard<std::mutex> g(m_mu);
    m_recordDownload = Source{std::move(bytes), std::max(1, packetBytes), bytesPerSecond};
}

void MediaSim::HoldDownloads(int percent) {
    {
        std::lock_guard<std::mutex> g(m_mu);
        // Any negative value lifts the hold, and values above 100 count as the whole file.
        m_downloadHold = percent < 0 ? -1 : std::min(percent, 100);
    }
    m_emu.Wake();
}

// This limit is relative to where each playback began, while HoldPlayback takes an offset in the
// whole data. For a playback begun at 3000, a value of 1000 stops it at 4000 here but lets nothing
// out there. With both set, the lower stop applies.
void MediaSim::HoldPlaybackFromStart(int64_t bytes) {
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_playbackHoldFromStart = bytes < 0 ? -1 : bytes;
    }
    m_emu.Wake();
}

void MediaSim::SetPlaybackEndPacket(bool on) {
    std::lock_guard<std::mutex> g(m_mu);
    m_playbackEndPacket = on;
}

void MediaSim::HoldPlayback(int64_t offset) {
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_playbackHold = offset < 0 ? -1 : offset;
    }
    m_emu.Wake();
}

// While this is on, OnStart keeps its answers to play and download starts, though the streams
// themselves already run. Turning it off lets the next Tick send them.
void MediaSim::HoldPlaybackAnswers(bool on) {
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_holdPlaybackAnswers = on;
    }
    m_emu.Wake();
}

void MediaSim::SetTalkSource(std::string bytes, int packetBytes, int64_t bytesPerSecond) {
    std::lock_guard<std::mutex> g(m_mu);
    m_talk = Source{std::move(bytes), std::max(1, packetBytes), bytesPerSecond};
}

void MediaSim::SetUpgradeProgress(std::vector<int> rets) {
    std::lock_guard<std::mutex> g(m_mu);
    m_upgradeProgress = std::move(rets);
}

std::string MediaSim::SyntheticFrames(int frames, int frameBytes) {
    std::string out;
    // The header fields below need the first 8 bytes, and this minimum leaves at least 8 more for
    // the fill.
    frameBytes = std::max(frameBytes, 16);
    out.reserve(size_t(frames) * size_t(frameBytes));
    for (int f = 0; f < frames; ++f) {
        std::string frame(size_t(frameBytes), '\0');
        frame[2] = 1;
        frame[3] = char(f == 0 ? 0xFC : 0xFD);
        // The length leaves out the first 8 bytes and is written low byte first: a 4096-byte frame
        // has 4088, stored as F8 0F 00 00.
        const uint32_t len = uint32_t(frameBytes - 8);
        for (int i = 0; i < 4; ++i) frame[4 + i] = char(len >> (8 * i));
        // The fill depends only on the frame number and the offset, so equal arguments give equal
        // bytes.
        for (int i = 8; i < frameBytes; ++i) frame[size_t(i)] = char((f * 31 + i) & 0xFF);
        out += frame;
    }
    return out;
}

void MediaSim::SendAlarm(const std::string& json) {
    {
        std::lock_guard<std::mutex> g(m_mu);
        // Notices are only queued here, and Tick sends them from the service thread. Alarm text
        // gets a terminating zero, while SendRaw passes its body on unchanged.
        m_notices.emplace_back(DEVPTL_ALARM_REPORT, WithNul(json));
    }
    m_emu.Wake();
}

void MediaSim::SendRaw(int msgId, const std::string& body) {
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_notices.emplace_back(msgId, body);
    }
    m_emu.Wake();
}

// ---- observation ----

std::vector<MediaSim::UpgradeBlock> MediaSim::UpgradeBlocks() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_blocks;
}

std::string MediaSim::UpgradeData() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_upgradeData;
}

bool MediaSim::WaitUpgradeDone(int timeoutMs) const {
    std::unique_lock<std::mutex> lk(m_mu);
    // The flag stays set after an upgrade until the next "Start" clears it, so a wait begun before
    // that request can return for the earlier upgrade.
    return m_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return m_upgradeDone; });
}

std::string MediaSim::TalkReceived() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_talkReceived;
}

bool MediaSim::WaitTalkBytes(size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> lk(m_mu);
    // The bytes add up over all talk streams, so n is a total and not the amount of one
    // conversation.
    return m_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                         [&] { return m_talkReceived.size() >= n; });
}

int MediaSim::ClaimedCount() const {
    std::lock_guard<std::mutex> g(m_mu);
    return int(m_streams.size());
}

int MediaSim::StreamingCount() const {
    std::lock_guard<std::mutex> g(m_mu);
    // Paused and finished streams still count, because only a stop request, a new claim on the
    // link or the loss of the link ends the started state.
    return int(std::count_if(m_streams.begin(), m_streams.end(), [](auto& kv) { return kv.second.started; }));
}

bool MediaSim::WaitStreaming(int n, int timeoutMs) const {
    std::unique_lock<std::mutex> lk(m_mu);
    // The count must equal n exactly, so this can also wait for streams to end, for example with n
    // = 0.
    return m_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] {
        return int(std::count_if(m_streams.begin(), m_streams.end(),
                                 [](auto& kv) { return kv.second.started; })) == n;
    });
}

int64_t MediaSim::BytesSent() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_bytesSent;
}

int64_t MediaSim::BytesDropped() const {
    std::lock_guard<std::mutex> g(m_mu);
    return m_bytesDropped;
}

// ---- handlers (service thread) ----

// A media link claims its stream with the session id of the logged-in link.
void MediaSim::OnClaim(Link& link, const Packet& req, int group) {
    std::string name, action;
    ParseMediaRequest(req, &name, &action);
    const int ret = m_emu.RetFor(req.msgId, 100);
    // The answer carries the session from the request itself, which is the one the stream is filed
    // with below.
    link.SendRaw(EncodePacket(uint16_t(req.msgId + 1), req.session, req.seq,
                              WithNul(m_emu.AnswerJson(name, ret, req.session))));
    std::lock_guard<std::mutex> g(m_mu);
    // A claim refused through RetFor is answered but leaves no stream, so a later start for it has
    // nothing to run.
    if (ret == 100) {
        Stream s;
        s.link = link.Id();
        s.session = req.session;
        s.group = group;
        // A play claim begins as kind 1; OnStart changes it to 2 when the request turns out to be
        // a download.
        s.kind = group == 0 ? 0 : group == 3 ? 3 : 1;
        s.channel = req.channel;
        // There is one stream per link, so a second claim on the same link replaces the first with
        // a fresh one that is not started.
        m_streams[link.Id()] = s;
    }
    m_cv.notify_all();
}

// Walks the frames from header to header and returns the offset of the first 0xFC or 0xFE frame
// whose time is not before startTime. Data that does not have this frame layout gives 0, so it
// plays from its beginning.
size_t MediaSim::PlaybackOffset(const std::string& bytes, const std::string& startTime) {
    int y, mo, d, h, mi, s;
    // Text without all six numbers also gives 0. As an example of the packing, "2024-01-02
    // 03:04:05" becomes 0x60443105, with the year stored as 24.
    if (sscanf(startTime.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return 0;
    // Packed times compare as numbers: year, month, day, hour, minute, second
    // from the high bits down.
    const uint32_t want = (uint32_t(s) & 0x3F) | (uint32_t(mi) & 0x3F) << 6 | (uint32_t(h) & 0x1F) << 12 |
                          (uint32_t(d) & 0x1F) << 17 | (uint32_t(mo) & 0x0F) << 22 |
                          (uint32_t(y - 2000) & 0x3F) << 26;
    auto u8 = [&](size_t i) { return uint32_t(uint8_t(bytes[i])); };
    size_t pos = 0;
    // Each header takes at least 8 bytes, so a shorter remainder ends the walk.
    while (pos + 8 <= bytes.size()) {
        if (u8(pos) != 0 || u8(pos + 1) != 0 || u8(pos + 2) != 1) return 0;  // not a device stream
        const uint32_t code = u8(pos + 3);
        size_t header, len;
        if (code == 0xFC || code == 0xFE) {
            // These two codes have a 16-byte header, and a truncated one must not be read past the
            // end of the data.
            if (pos + 16 > bytes.size()) break;
            const uint32_t packed = u8(pos + 8) | u8(pos + 9) << 8 | u8(pos + 10) << 16 | u8(pos + 11) << 24;
            if (packed >= want) return pos;
            // The time sits at bytes 8 to 11, which moves the length of these frames to byte 12.
            header = 16;
            len = u8(pos + 12) | u8(pos + 13) << 8 | u8(pos + 14) << 16;
        } else if (code == 0xFD) {
            header = 8;
            len = u8(pos + 4) | u8(pos + 5) << 8 | u8(pos + 6) << 16;
        } else if (code == 0xFA || code == 0xF9) {
            // Here the length has only two bytes, at 6 and 7.
            header = 8;
            len = u8(pos + 6) | u8(pos + 7) << 8;
        } else {
            return 0;
        }
        // A 0xFD frame of length 4088 moves the position by 4096. A length that leads past the end
        // stops the loop.
        pos += header + len;
    }
    // Nothing recorded from then on: the playback ends at once.
    return bytes.size();
}

// Handles start, stop, pause and continue for one group. The request comes on the logged-in link,
// while the data goes out on the link that made the claim, so the two are matched by session. An
// answer is given even when no stream matches or the request is refused.
void MediaSim::OnStart(Link& link, const Packet& req, int group) {
    std::string name, action;
    ParseMediaRequest(req, &name, &action);
    const std::string startTime = group == 1 && action == "Start" ? PlaybackStartTime(req) : "";
    const std::string file = action == "DownloadStart" ? DownloadFileName(req) : "";
    // The length check comes first because size() - 4 would wrap around for a shorter name. The
    // comparison is case-sensitive.
    const bool picture = file.size() >= 4 && file.compare(file.size() - 4, 4, ".jpg") == 0;
    int ret = m_emu.RetFor(req.msgId, 100);
    if (!file.empty()) {
        std::lock_guard<std::mutex> g(m_mu);
        auto refused = m_refusedDownloads.find(file);
        // A refusal set for this file overrides the general code from RetFor.
        if (refused != m_refusedDownloads.end()) ret = refused->second;
    }
    std::shared_ptr<Source> own;
    {
        DownloadLookup lookup;
        {
            std::lock_guard<std::mutex> g(m_mu);
            // The callback is copied under the lock and called without it, so it may take its time
            // or call this object's locking methods without a deadlock.
            lookup = m_downloadLookup;
        }
        std::string bytes;
        // The data belongs to this one download, so changing the shared sources later does not
        // affect it. It is sent unpaced in packets of up to 8192 bytes.
        if (!file.empty() && lookup && lookup(file, &bytes))
            own = std::make_shared<Source>(Source{std::move(bytes), 8192, 0});
    }
    {
        std::lock_guard<std::mutex> g(m_mu);
        // The stream this request names: claimed under the same session (and
        // channel, for live video); the latest claim wins.
        Stream* s = nullptr;
        // Live streams must also match in channel, since one session may watch several channels at
        // once.
        for (auto& [id, st] : m_streams)
            if (st.session == link.Session() && st.group == group &&
                (group != 0 || st.channel == req.channel))
                s = &st;
        if (s && ret == 100) {
            if (action == "Start" || action == "DownloadStart") {
                // A repeated start begins the stream again, even if it was paused or had reached
                // its end.
                s->started = true;
                s->paused = false;
                s->done = false;
                s->kind = group == 1 ? (action == "DownloadStart" ? 2 : 1) : group;
                s->recording = s->kind == 2 && !picture && !m_recordDownload.bytes.empty();
                // A playback started on a link that downloaded before must not keep that
                // download's data.
                s->own = s->kind == 2 ? own : nullptr;
                // A playback by time begins at the first key frame of its start.
                s->pos = startTime.empty() ? 0 : PlaybackOffset(m_playback.bytes, startTime);
                // The starting point is remembered because HoldPlaybackFromStart measures from it.
                s->begin = s->pos;
                s->budget = 0;
                // The byte budget grows from this moment, so time spent before the start earns
                // nothing to send.
                s->lastMs = NowMs();
            } else if (action == "Stop" || action == "DownloadStop") {
                // The claim stays in place, so the stream can be started again without a new one.
                s->started = false;
            } else if (action == "Pause" || action == "DownloadPause") {
                s->paused = true;
            } else if (action == "Continue" || action == "DownloadContinue") {
                s->paused = false;
            }
        }
        m_cv.notify_all();
        // The answer is built now but kept with its link and sequence number until Tick may send
        // it. Stop and pause requests are still answered at once.
        if (m_holdPlaybackAnswers && group == 1 && (action == "Start" || action == "DownloadStart")) {
            m_keptAnswers.push_back(KeptAnswer{link.Id(), uint16_t(req.msgId + 1), req.seq,
                                               m_emu.AnswerJson(name, ret, link.Session())});
            m_emu.Wake();
            return;
        }
    }
    link.SendJson(uint16_t(req.msgId + 1), req.seq, m_emu.AnswerJson(name, ret, link.Session()));
    m_emu.Wake();
}

void MediaSim::SetTalkWav(std::string path) {
    std::lock_guard<std::mutex> g(m_mu);
    m_talkWav = std::move(path);
}

void MediaSim::OnTalkAudio(Link&, const Packet& req) {
    std::lock_guard<std::mutex> g(m_mu);
    m_talkReceived += req.body;
    m_cv.notify_all();
    if (m_talkWav.empty()) return;
    // All audio received so far is decoded again for each packet, so the file always covers the
    // talk from its beginning.
    const ReqSim::TalkCheck got = ReqSim::CheckTalk(m_talkReceived);
    auto le = [](std::string& out, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
    };
    // Samples take two bytes each: 100 samples make 200 bytes of data and a RIFF size of 236,
    // which is the header's remaining 36 bytes plus the data.
    const uint32_t data = uint32_t(got.pcm.size() * 2);
    std::string wav = "RIFF";
    le(wav, 36 + data, 4);
    wav += "WAVEfmt ";
    // The format block is 16 bytes long and describes PCM, one channel, 8000 samples and therefore
    // 16000 bytes a second, 2 bytes per sample step and 16 bits per sample.
    le(wav, 16, 4);
    le(wav, 1, 2);
    le(wav, 1, 2);
    le(wav, 8000, 4);
    le(wav, 16000, 4);
    le(wav, 2, 2);
    le(wav, 16, 2);
    wav += "data";
    le(wav, data, 4);
    for (int16_t s : got.pcm) le(wav, uint16_t(s), 2);
    // The file is written beside its final name and then renamed, so a reader polling that name
    // does not see a half-written one.
    const std::string tmp = m_talkWav + ".part";
    if (FILE* f = fopen(tmp.c_str(), "wb")) {
        const bool ok = fwrite(wav.data(), 1, wav.size(), f) == wav.size();
        // Buffered bytes may fail to reach the disk only at fclose, so its result counts too
        // before the old file is replaced.
        if (fclose(f) == 0 && ok) rename(tmp.c_str(), m_talkWav.c_str());
    }
}

void MediaSim::OnUpgradeControl(Link& link, const Packet& req) {
    std::string name, action;
    ParseMediaRequest(req, &name, &action);
    // Results of an earlier upgrade are dropped, so blocks and the done flag belong to the new
    // one. Other actions are only answered.
    if (action == "Start") {
        std::lock_guard<std::mutex> g(m_mu);
        m_blocks.clear();
        m_upgradeData.clear();
        m_upgradeDone = false;
    }
    link.SendJson(DEVPTL_UPGRADE_RSP, req.seq,
                  m_emu.AnswerJson(name, m_emu.RetFor(DEVPTL_UPGRADE_REQ, 100), link.Session()));
}

// Every block is kept and answered; after the last one the device reports
// its own progress.
void MediaSim::OnUpgradeData(Link& link, const Packet& req) {
    std::vector<int> progress;
    {
        std::lock_guard<std::mutex> g(m_mu);
        m_blocks.push_back(UpgradeBlock{req.seq, req.body.size(), req.endMark});
        m_upgradeData += req.body;
        // The list is copied so that the answers below can be sent without holding the lock.
        progress = m_upgradeProgress;
    }
    link.SendJson(DEVPTL_UPGRADE_DATA_RSP, req.seq,
                  m_emu.AnswerJson("", m_emu.RetFor(DEVPTL_UPGRADE_DATA, 100), link.Session()));
    // Only the block with the end mark goes on to the progress reports.
    if (!req.endMark) return;
    for (int ret : progress)
        link.SendJson(DEVPTL_UPGRADE_PROGRESS, 0, m_emu.AnswerJson("", ret, link.Session()));
    // The flag is set after the reports have been passed to the link, so a thread in
    // WaitUpgradeDone wakes only once they are on their way.
    std::lock_guard<std::mutex> g(m_mu);
    m_upgradeDone = true;
    m_cv.notify_all();
}

// ---- streaming (service thread) ----

int MediaSim::Tick(DevEmu& emu) {
    // The lock is held for the whole tick, including the calls to Pump, which reads the sources
    // and counters without locking. Code reached from here must not lock m_mu again.
    std::lock_guard<std::mutex> g(m_mu);
    if (!m_notices.empty()) {
        emu.ForEachLink([&](Link& l) {
            // Links without a session are not logged in and get no notices.
            if (!l.Session()) return;
            for (auto& [id, body] : m_notices) l.Send(uint16_t(id), 0, body);
        });
        // The queue is emptied even when no link was logged in, so a link that logs in later does
        // not receive old notices.
        m_notices.clear();
    }
    // Kept answers go out in the order their requests came, and before any stream data of this
    // tick. Those for links that are gone are dropped.
    if (!m_holdPlaybackAnswers && !m_keptAnswers.empty()) {
        for (const KeptAnswer& a : m_keptAnswers)
            if (Link* l = emu.FindLink(a.link)) l->SendJson(a.msgId, a.seq, a.json);
        m_keptAnswers.clear();
    }
    const int64_t now = NowMs();
    bool active = false;
    for (auto it = m_streams.begin(); it != m_streams.end();) {
        Link* link = emu.FindLink(it->first);
        if (!link) {
            // The stream of a closed link is removed here, and erase yields the next entry, which
            // is why the loop advances only for streams that stay.
            it = m_streams.erase(it);
            // Threads in WaitStreaming must see that the number of streams fell.
            m_cv.notify_all();
            continue;
        }
        Stream& s = it->second;
        // Pump stands first in the condition so that it runs for each ready stream. The other way
        // round, one active stream would keep all later ones from sending.
        if (s.started && !s.paused && !s.done) active = Pump(*link, s, now) || active;
        ++it;
    }
    return active ? kActiveTickMs : kIdleTickMs;
}

// Sends what one stream may send now and tells whether it still needs quick ticks. Live and talk
// data repeat endlessly at their rate, while playback and download run once and finish with an end
// mark or end packet.
bool MediaSim::Pump(Link& link, Stream& s, int64_t nowMs) {
    const bool looped = s.kind == 0 || s.kind == 3;
    const Source& src = s.kind == 0   ? m_live
                        : s.kind == 1 ? m_playback
                        : s.kind == 2 ? (s.own         ? *s.own
                                         : s.recording ? m_recordDownload
                                                       : m_download)
                                      : m_talk;
    // With no bytes the stream stays started and sends nothing until its source is filled.
    if (src.bytes.empty()) return false;
    const uint16_t msgId = s.kind == 0   ? DEVPTL_MONITOR_DATA
                           : s.kind == 1 ? DEVPTL_PLAY_DATA
                           : s.kind == 2 ? DEVPTL_DOWNLOAD_DATA
                                         : DEVPTL_TALK_PU_CU_DATA;
    const size_t pb = size_t(src.packetBytes);
    // A held download stops at its share of the data (never at the end mark
    // unless the share is all of it).
    const bool holding = s.kind == 2 && m_downloadHold >= 0;
    // A hold of 50 on 65536 bytes stops at 32768.
    size_t stop = holding ? src.bytes.size() * size_t(m_downloadHold) / 100 : src.bytes.size();
    if (s.kind == 1 && m_playbackHold >= 0) stop = std::min(stop, size_t(m_playbackHold));
    // A playback held from its start stops that many bytes after where it began.
    if (s.kind == 1 && m_playbackHoldFromStart >= 0)
        stop = std::min(stop, s.begin + size_t(m_playbackHoldFromStart));
    auto next = [&](bool* last) {
        // Data replaced under a running stream by a shorter one: a looped
        // stream starts it over, another one is at its end.
        if (s.pos > src.bytes.size()) s.pos = looped ? 0 : src.bytes.size();
        // A packet is cut at the stop: with 8192-byte packets, position 8192 and stop 10000, it
        // has 1808 bytes. The maximum keeps the subtraction from wrapping around when a hold is
        // set behind the current position.
        const size_t n = std::min(pb, std::max(stop, s.pos) - s.pos);
        std::string body = src.bytes.substr(s.pos, n);
        s.pos += n;
        *last = s.pos >= src.bytes.size();
        // A packet does not run across the seam, so the last one of each round may be short and
        // the next begins at the first byte.
        if (*last && looped) s.pos = 0;
        return body;
    };
    if (looped) {
        size_t allowance = SIZE_MAX;
        if (src.bytesPerSecond > 0) {
            // Elapsed time earns bytes: 5 ms at 100000 bytes a second give 500.
            s.budget += double(nowMs - s.lastMs) * double(src.bytesPerSecond) / 1000.0;
            // At most one second's worth is saved up, so a long pause is not followed by a burst
            // of all the missed data.
            s.budget = std::min(s.budget, double(src.bytesPerSecond));
            allowance = s.budget > 0 ? size_t(s.budget) : 0;
        }
        s.lastMs = nowMs;
        size_t used = 0;
        // Packets are sent whole, so the last one may overdraw the budget. With 500 bytes earned
        // and a 4096-byte packet the budget falls to -3596, and at 100000 bytes a second nothing
        // more goes out for about 36 ms.
        while (used < allowance) {
            // The queue may hold the fixed limit or one second of data, whichever is larger, so a
            // high rate alone does not make a link count as behind.
            const bool behind = link.Pending() >= std::max(kMaxPending, size_t(src.bytesPerSecond));
            // An unpaced source has no allowance to use up, so a full queue is what ends its loop.
            if (behind && src.bytesPerSecond == 0) break;
            bool last;
            std::string body = next(&last);
            used += std::max<size_t>(body.size(), 1);
            // A paced stream goes on in time like a real camera: what a slow link cannot take is
            // skipped and counted as dropped, and it still uses up the budget.
            if (behind) {
                m_bytesDropped += int64_t(body.size());
                continue;
            }
            m_bytesSent += int64_t(body.size());
            link.SendRaw(EncodePacket(msgId, s.session, 0, body, uint8_t(s.channel)));
        }
        if (src.bytesPerSecond > 0) s.budget -= double(used);
        return true;
    }
    // A download with a byte rate sends at that rate; others as fast as the link takes them.
    size_t allowance = SIZE_MAX;
    if (src.bytesPerSecond > 0) {
        s.budget += double(nowMs - s.lastMs) * double(src.bytesPerSecond) / 1000.0;
        s.budget = std::min(s.budget, double(src.bytesPerSecond));
        allowance = s.budget > 0 ? size_t(s.budget) : 0;
    }
    s.lastMs = nowMs;
    size_t used = 0;
    // A stream held at its stop sends nothing but is not done, so it goes on by itself when the
    // hold is raised or lifted.
    while (!s.done && s.pos < stop && link.Pending() < kMaxPending && used < allowance) {
        bool last;
        std::string body = next(&last);
        used += body.size();
        m_bytesSent += int64_t(body.size());
        // A playback ends in one of two ways: a mark on its last data packet, or an unmarked
        // packet followed by a separate DEVPTL_PLAY_EOF.
        const bool endPacket = last && s.kind == 1 && m_playbackEndPacket;
        link.SendRaw(EncodePacket(msgId, s.session, 0, body, uint8_t(s.channel), last && !endPacket ? 1 : 0));
        if (endPacket) link.SendRaw(EncodePacket(DEVPTL_PLAY_EOF, s.session, 0, "", uint8_t(s.channel)));
        // The end counts only at the real end of the data, so reaching a hold before it does not
        // finish the stream.
        s.done = last;
    }
    if (src.bytesPerSecond > 0) s.budget -= double(used);
    // Without a byte rate (and not held) the stream stopped only because the
    // link's queue is full: the next tick comes once the socket has room.
    if (!s.done && src.bytesPerSecond <= 0 && s.pos < stop) link.SetMoreWhenWritable(true);
    return !s.done;
}

// ---- control ----

const char* MediaSim::ControlHelp() {
    return "media commands:\n"
           "  media live <bytes/s> <packet bytes> [file]   live source (synthetic frames without a file)\n"
           "  media playback <bytes> <packet bytes> [file] playback source (the file's bytes with a file)\n"
           "  media download <bytes> <packet bytes> [file] download source (the file's bytes with a file)\n"
           "  media download-hold <percent>|off  downloads send no further than that share of their data\n"
           "  media playback-hold <bytes>|off    playbacks send no more than that from where they began\n"
           "  media streams                 claimed and streaming links\n"
           "  media stats                   media bytes sent and dropped\n"
           "  media talk                    talk audio bytes received\n"
           "  notice alarm <json>           alarm report 1504\n"
           "  notice raw <msgId> <text>     raw notice (uploaded data, serial data)\n"
           "  upgrade                       firmware blocks and bytes received, done flag\n";
}

// Returns true for each line that starts with a command known here, including wrong usage, which
// is reported in the answer. For other lines it returns false and leaves the answer untouched.
bool MediaSim::Control(const std::string& line, std::string* answer) {
    std::istringstream in(line);
    std::string cmd, sub;
    in >> cmd;
    if (cmd == "media") {
        in >> sub;
        if (sub == "help" || sub.empty()) {
            *answer = std::string("OK\n") + ControlHelp();
        } else if (sub == "live") {
            int64_t rate = 0;
            int packet = 0;
            std::string file;
            if (!(in >> rate >> packet)) {
                *answer = "ERR usage: media live <bytes/s> <packet bytes> [file]";
                return true;
            }
            in >> file;
            std::string bytes;
            if (!file.empty()) {
                std::ifstream f(file, std::ios::binary);
                bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
                // An empty file is reported like an unreadable one, because a source without bytes
                // would send nothing.
                if (bytes.empty()) {
                    *answer = "ERR cannot read " + file;
                    return true;
                }
            } else {
                // The 25 frames together make one second of data: at 100000 bytes a second each
                // has 4000 bytes. Low rates get frames of 1024 bytes, so a round then lasts
                // longer.
                bytes = SyntheticFrames(25, int(std::max<int64_t>(rate / 25, 1024)));
            }
            SetLive(std::move(bytes), packet, rate);
            *answer = "OK";
        } else if (sub == "playback" || sub == "download") {
            int64_t size = 0;
            int packet = 0;
            std::string file;
            // A size of 0 or less makes the file mandatory, and it is read right here. With a
            // positive size the file is optional and read below.
            if (!(in >> size >> packet) || (size <= 0 && !(in >> file))) {
                *answer = "ERR usage: media " + sub + " <bytes> <packet bytes> [file]";
                return true;
            }
            if (file.empty()) in >> file;
            std::string bytes;
            // When a file is named, its content decides the amount and the given size is not used.
            if (!file.empty()) {
                // A recording made elsewhere (a devstream file), sent whole.
                std::ifstream f(file, std::ios::binary);
                bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
                if (bytes.empty()) {
                    *answer = "ERR cannot read " + file;
                    return true;
                }
            } else {
                bytes.assign(size_t(size), sub == "playback" ? 'p' : 'd');
            }
            if (sub == "playback")
                SetPlayback(std::move(bytes), packet);
            else
                SetDownload(std::move(bytes), packet);
            *answer = "OK";
        } else if (sub == "download-hold") {
            std::string arg;
            in >> arg;
            char* end = nullptr;
            const long percent = arg == "off" ? -1 : strtol(arg.c_str(), &end, 10);
            // For "off" the end pointer stays null, so that case must be ruled out before it is
            // read. Trailing characters as in "50%" are rejected, and the empty text needs its own
            // check because it also ends at a zero byte.
            if (arg != "off" && (arg.empty() || *end != '\0' || percent < 0 || percent > 100)) {
                *answer = "ERR usage: media download-hold <percent 0-100>|off";
                return true;
            }
            HoldDownloads(int(percent));
            *answer = "OK";
        } else if (sub == "playback-hold") {
            std::string arg;
            in >> arg;
            char* end = nullptr;
            // -1 is the value HoldPlaybackFromStart takes as no hold.
            const long long bytes = arg == "off" ? -1 : strtoll(arg.c_str(), &end, 10);
            if (arg != "off" && (arg.empty() || *end != '\0' || bytes < 0)) {
                *answer = "ERR usage: media playback-hold <bytes>|off";
                return true;
            }
            HoldPlaybackFromStart(bytes);
            *answer = "OK";
        } else if (sub == "streams") {
            *answer = "OK " + std::to_string(ClaimedCount()) + " " + std::to_string(StreamingCount());
        } else if (sub == "stats") {
            *answer = "OK " + std::to_string(BytesSent()) + " " + std::to_string(BytesDropped());
        } else if (sub == "talk") {
            *answer = "OK " + std::to_string(TalkReceived().size());
        } else {
            *answer = "ERR unknown media command";
        }
        return true;
    }
    if (cmd == "notice") {
        in >> sub;
        std::string rest;
        if (sub == "alarm") {
            // Blanks before the text are skipped, and the rest of the line is taken whole, so the
            // JSON may contain spaces.
            std::getline(in >> std::ws, rest);
            SendAlarm(rest);
            *answer = "OK";
        } else if (sub == "raw") {
            int id = 0;
            if (!(in >> id)) {
                *answer = "ERR usage: notice raw <msgId> <text>";
                return true;
            }
            std::getline(in >> std::ws, rest);
            SendRaw(id, rest);
            *answer = "OK";
        } else {
            *answer = "ERR usage: notice alarm <json> | notice raw <msgId> <text>";
        }
        return true;
    }
    if (cmd == "upgrade") {
        // The fields are read directly under one lock, so the three values fit together.
        // UpgradeBlocks and UpgradeData lock m_mu themselves and must not be called while it is
        // held here.
        std::lock_guard<std::mutex> g(m_mu);
        *answer = "OK " + std::to_string(m_blocks.size()) + " " + std::to_string(m_upgradeData.size()) + " " +
                  (m_upgradeDone ? "done" : "running");
        return true;
    }
    return false;
}

}  // namespace devemu
