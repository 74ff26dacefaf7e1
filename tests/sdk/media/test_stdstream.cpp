// CSTDStream and FRAME_INFO: cutting the device stream into frames whatever
// the chunking, the pending last frame, the key-frame gate, damaged headers
// and resynchronisation, and the times and audio fields of frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "DevStream.h"
#include "sdk/media/STDStream.h"
#include "sdk/runtime/XLog.h"

namespace {

// Local times in these tests are those of a zone 8 hours east of UTC.
class LocalZone {
public:
    // POSIX writes zones with the sign reversed, so CST-8 means UTC+8. The last argument
    // overwrites a TZ already set, and tzset makes the C library take the new value up.
    LocalZone() {
        setenv("TZ", "CST-8", 1);
        tzset();
    }
};
// A namespace-scope object, so the zone is set during static initialisation, before the tests call
// mktime.
const LocalZone g_zone;

// Turns a local calendar time into seconds since the epoch. struct tm counts years from 1900 and
// months from 0, and tm_isdst = -1 leaves daylight saving to the library. Under the zone above,
// Local(2015, 5, 5, 5, 44, 30) gives 1430775870.
time_t Local(int y, int mo, int d, int h, int mi, int s) {
    struct tm t {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return mktime(&t);
}

// A copy of one frame's bytes and fields that stays valid after the frame is released. Equality
// leaves out year to second; tests that care about them compare them by name.
struct SOut {
    std::string bytes;
    int type, subType, encode;
    uint64_t payload;
    uint64_t ts;
    int rate, width, height, channels, bits, sampleRate;
    int64_t codec, rateHigh;
    int64_t year, month, day, hour, minute, second;

    bool operator==(const SOut& o) const {
        return bytes == o.bytes && type == o.type && subType == o.subType && encode == o.encode &&
               payload == o.payload && ts == o.ts && rate == o.rate && width == o.width &&
               height == o.height && channels == o.channels && bits == o.bits && sampleRate == o.sampleRate &&
               codec == o.codec && rateHigh == o.rateHigh;
    }
};

// Takes every frame out of the parser.
void Drain(XStreamParser& p, std::vector<SOut>* out) {
    // PopFrame gives null once the queue is empty, which ends the loop. A popped frame comes with
    // a reference that this loop must give back.
    while (FRAME_INFO* f = p.PopFrame()) {
        SOut o{};
        o.bytes.assign(reinterpret_cast<const char*>(f->pHeader), f->nFrameLength);
        // The payload has to be the tail of the frame: for a P-frame of 10 bytes with a payload of
        // 2, pContent lies 8 bytes after pHeader.
        EXPECT_EQ(f->pContent, f->pHeader + f->nFrameLength - f->nLength);
        o.type = f->nType;
        o.subType = f->nSubType;
        o.encode = f->nEncodeType;
        o.payload = f->nLength;
        o.ts = f->nTimeStamp;
        o.rate = f->nFrameRate;
        o.width = f->nWidth;
        o.height = f->nHeight;
        o.channels = f->nChannels;
        o.bits = f->nBitsPerSample;
        o.sampleRate = f->nSampleRate;
        o.codec = f->nCodec;
        o.rateHigh = f->nRateHighBits;
        o.year = f->nYear;
        o.month = f->nMonth;
        o.day = f->nDay;
        o.hour = f->nHour;
        o.minute = f->nMinute;
        o.second = f->nSecond;
        out->push_back(o);
        // The bytes were copied into o above, because pHeader and pContent must not be used once
        // the reference is gone.
        f->Release();
    }
}

// Feeds the stream to a fresh parser in pieces and drains it after each push. The sizes in chunks
// are used in rotation; an empty list means one push of the whole stream. A size of 0 must not be
// the only one, or the loop never advances. A frame still pending at the end dies with the parser
// and is not in the result.
std::vector<SOut> Parse(const std::string& stream, const std::vector<size_t>& chunks) {
    XStreamParser p;
    std::vector<SOut> out;
    size_t at = 0;
    for (size_t i = 0; at < stream.size(); ++i) {
        // The second operand cuts the last piece to what is left: with 20 bytes and chunks of 16,
        // the pushes are 16 and 4.
        const size_t n =
            std::min(chunks.empty() ? stream.size() : chunks[i % chunks.size()], stream.size() - at);
        p.PushData(reinterpret_cast<const uint8_t*>(stream.data() + at), static_cast<int>(n));
        at += n;
        Drain(p, &out);
    }
    return out;
}

std::vector<SOut> ParseAll(const std::string& stream) {
    return Parse(stream, {});
}

std::string Bytes(size_t n, char c) {
    return std::string(n, c);
}

// The time stamp shared by the key frames here, equal to Local(2015, 5, 5, 5, 44, 30) once
// decoded.
const uint32_t kT0 = devstream::PackTime(2015, 5, 5, 5, 44, 30);

// A stream of every frame kind, short frames (below 16 bytes) included.
std::string MixedStream() {
    using namespace devstream;
    std::string s;
    s += AudioFrame(Bytes(320, 'a'), 14, 2);
    s += PFrame(Bytes(100, 'x'));  // before any key frame
    s += KeyFrame(Bytes(1000, 'k'), 25, 320, 240, kT0, 2, 5);
    s += PFrame(Bytes(2, 'p'));  // 10 bytes in all
    s += PFrame(Bytes(0, 'p'));  // header alone
    s += InfoFrame(Bytes(3, 'i'));
    s += AudioFrame("", 10, 8);
    // A payload of 70000 bytes needs a length above 65535, so a length kept in 16 bits would cut
    // the stream in the wrong place.
    s += PFrame(Bytes(70000, 'q'));
    s += KeyFrame(Bytes(5, 'K'), 30, 640, 480, kT0 + 1, 2);
    s += AudioFrame(Bytes(7, 'b'), 7, 4);
    s += PFrame(Bytes(1, 'r'));
    s += PFrame(Bytes(9, 's'));  // the last frame: stays pending
    return s;
}

}  // namespace

// The result of a single push is checked by hand first, then serves as the reference for the other
// chunkings. Of the 12 frames in the stream, one is gated and one stays pending, which leaves 10.
TEST(STDStream, SameFramesWhateverTheChunking) {
    const std::string s = MixedStream();
    const std::vector<SOut> whole = ParseAll(s);
    // The leading P-frame is gated and the last frame stays pending.
    ASSERT_EQ(whole.size(), 10u);
    EXPECT_EQ(whole[0].type, MEDIA_FRAME_AUDIO);
    EXPECT_EQ(whole[1].type, MEDIA_FRAME_VIDEO);
    EXPECT_EQ(whole[1].subType, MEDIA_FRAME_KEY);
    EXPECT_EQ(whole[2].bytes, devstream::PFrame(Bytes(2, 'p')));
    EXPECT_EQ(whole[3].bytes, devstream::PFrame(""));
    EXPECT_EQ(whole[4].type, MEDIA_FRAME_OTHER);
    EXPECT_EQ(whole[9].bytes, devstream::PFrame(Bytes(1, 'r')));

    // One-byte pushes split headers at every position, and 15 and 16 lie on both sides of the
    // number of header bytes the parser waits for.
    EXPECT_EQ(Parse(s, {1}), whole);
    EXPECT_EQ(Parse(s, {2}), whole);
    EXPECT_EQ(Parse(s, {15}), whole);
    EXPECT_EQ(Parse(s, {16}), whole);
    EXPECT_EQ(Parse(s, {17, 3, 1, 4096}), whole);
    // The seed is fixed and mt19937 is specified exactly, so a failing round can be repeated.
    // Chunk sizes run from 1 to 40, and the 64 of them are reused in rotation over the stream.
    std::mt19937 rng(21);
    for (int round = 0; round < 20; ++round) {
        std::vector<size_t> chunks;
        for (int i = 0; i < 64; ++i) chunks.push_back(1 + rng() % 40);
        EXPECT_EQ(Parse(s, chunks), whole) << "round " << round;
    }
}

// A frame's own length is not enough to release it: the parser wants to see 16 bytes of what
// follows. Both a key frame and a P-frame are tried as the follower, since their headers differ in
// length.
TEST(STDStream, AFrameLeavesOnlyWhenSixteenBytesOfTheNextHeaderAreIn) {
    using namespace devstream;
    for (const std::string& next : {KeyFrame(Bytes(40, 'n'), 25, 320, 240, kT0), PFrame(Bytes(40, 'n'))}) {
        XStreamParser p;
        std::vector<SOut> out;
        const std::string key = KeyFrame(Bytes(500, 'k'), 25, 320, 240, kT0);
        p.PushData(reinterpret_cast<const uint8_t*>(key.data()), static_cast<int>(key.size()));
        Drain(p, &out);
        EXPECT_TRUE(out.empty()) << "one whole frame yields nothing";
        // Even after an 8-byte header, the frame waits for 16 bytes.
        p.PushData(reinterpret_cast<const uint8_t*>(next.data()), 15);
        // With a P-frame as follower, these 15 bytes already hold its whole 8-byte header and 7
        // bytes of payload, yet the key frame must still be held.
        Drain(p, &out);
        EXPECT_TRUE(out.empty());
        p.PushData(reinterpret_cast<const uint8_t*>(next.data()) + 15, 1);
        Drain(p, &out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].bytes, key);
    }
}

TEST(STDStream, PFramesBeforeTheFirstKeyFrameAreDroppedAudioIsNot) {
    using namespace devstream;
    // The closing info frame is there to push the last P-frame out. It must be at least 16 bytes
    // long for that, and it stays pending itself, so it is not among the results.
    std::string s = PFrame(Bytes(30, '1')) + AudioFrame(Bytes(20, 'a'), 14, 2) + PFrame(Bytes(30, '2')) +
                    KeyFrame(Bytes(50, 'k'), 25, 320, 240, kT0) + PFrame(Bytes(30, '3')) +
                    InfoFrame("end-mark");
    const auto out = ParseAll(s);
    // Six frames go in: two P-frames are gated and the end mark stays pending, which leaves the
    // audio frame, the key frame and the third P-frame.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].type, MEDIA_FRAME_AUDIO);
    EXPECT_EQ(out[1].subType, MEDIA_FRAME_KEY);
    EXPECT_EQ(out[2].bytes, PFrame(Bytes(30, '3')));
}

TEST(STDStream, BadStartCodeCostsThePendingFrameAndResyncsAtAudioOrKeyFrame) {
    using namespace devstream;
    // The order matters, as the expectations below use these indexes. The lambda builds entry 5,
    // so the audio frame is entry 6 and the end mark entry 10.
    const std::string frames[] = {
        KeyFrame(Bytes(60, 'k'), 25, 320, 240, kT0),  // 0
        PFrame(Bytes(30, '1')),                       // 1
        PFrame(Bytes(30, '2')),                       // 2: pending when the bad header comes: lost
        PFrame(Bytes(30, '3')),                       // 3: damaged below
        PFrame(Bytes(30, '4')),                       // skipped: no resynchronisation at P-frames
        [] {
            std::string fe = KeyFrame(Bytes(40, 'e'), 25, 320, 240, kT0);
            fe[3] = static_cast<char>(0xFE);  // a valid key frame, but no resynchronisation point
            return fe;
        }(),
        AudioFrame(Bytes(16, 'a'), 14, 2),            // 6: parsing starts again here
        PFrame(Bytes(30, '5')),                       // gated until the next key frame
        KeyFrame(Bytes(60, 'K'), 25, 320, 240, kT0),  // 8
        PFrame(Bytes(30, '6')),                       // 9
        InfoFrame("end-mark"),
    };
    std::string s;
    for (const auto& f : frames) s += f;
    // Offset of frame 3 in the joined stream. Byte 3 of a frame is its code, and 0xFB is not one
    // the parser accepts.
    const size_t damaged = frames[0].size() + frames[1].size() + frames[2].size();
    s[damaged + 3] = static_cast<char>(0xFB);

    // The same damage is met in one push, byte by byte, and in pieces of 7 and 13, so that the
    // search for a new start also has to work across pushes.
    for (const std::vector<size_t>& chunks : {std::vector<size_t>{}, std::vector<size_t>{1}, {7, 13}}) {
        // The log must go to stdout for the capture below to see it, so the target is set before
        // the capture starts.
        SetLogClientHandle(0);
        SetLogFlags(XLOG_FLAG_PRINT);
        testing::internal::CaptureStdout();
        const auto out = Parse(s, chunks);
        const std::string log = testing::internal::GetCapturedStdout();
        // The number in brackets is hexadecimal and ends in the damaged code byte, fb.
        EXPECT_NE(log.find("EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE0000000000000000000[1fb]\n"), std::string::npos)
            << log;
        // Of 11 frames, 2 to 5 are lost to the damage, 7 is gated and 10 stays pending. That 7 is
        // missing shows that a resynchronisation closes the key-frame gate again, although a key
        // frame had passed before.
        ASSERT_EQ(out.size(), 5u);
        EXPECT_EQ(out[0].bytes, frames[0]);
        EXPECT_EQ(out[1].bytes, frames[1]);
        EXPECT_EQ(out[2].bytes, frames[6]);
        EXPECT_EQ(out[3].bytes, frames[8]);
        EXPECT_EQ(out[4].bytes, frames[9]);
    }
}

TEST(STDStream, EveryCodeOutsideF9ToFEIsInvalid) {
    using namespace devstream;
    // 0xF8 and 0xFF border the range from outside. 0xFB lies inside it and is refused as well, so
    // the range alone does not decide what is valid.
    for (uint8_t code : {0x00, 0xF8, 0xFB, 0xFF}) {
        std::string bad = PFrame(Bytes(30, 'x'));
        bad[3] = static_cast<char>(code);
        // Garbage between two frames: the key frame before it is lost; the
        // audio frame after it is found again.
        const std::string s = KeyFrame(Bytes(40, 'k'), 25, 320, 240, kT0) + bad +
                              AudioFrame(Bytes(20, 'a'), 14, 2) + InfoFrame("end-mark");
        // What the parser logs here is captured and thrown away; only the frames count in this
        // test.
        testing::internal::CaptureStdout();
        const auto out = ParseAll(s);
        testing::internal::GetCapturedStdout();
        // The key frame is pending when the bad header comes and goes with it, and the end mark is
        // pending at the end, so the audio frame is left alone.
        ASSERT_EQ(out.size(), 1u) << std::hex << int(code);
        EXPECT_EQ(out[0].type, MEDIA_FRAME_AUDIO);
    }
}

TEST(STDStream, WithoutAResyncPointEverythingHeldIsDroppedAndTheNextPushStartsAFrame) {
    using namespace devstream;
    XStreamParser p;
    std::vector<SOut> out;
    // Forty bytes are more than the 16 the parser waits for, so it does look at them, and they
    // contain no start code to go on from.
    const std::string garbage = Bytes(40, 'g');
    testing::internal::CaptureStdout();
    p.PushData(reinterpret_cast<const uint8_t*>(garbage.data()), static_cast<int>(garbage.size()));
    testing::internal::GetCapturedStdout();
    const std::string s = KeyFrame(Bytes(40, 'k'), 25, 320, 240, kT0) + InfoFrame("end-mark");
    p.PushData(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int>(s.size()));
    Drain(p, &out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].subType, MEDIA_FRAME_KEY);
}

TEST(STDStream, KeyFrameFieldsAndPFrameTimes) {
    using namespace devstream;
    // The time is given as 0 because it is overwritten below. The last two arguments come back as
    // the codec, 7, and the high rate bits, 5.
    std::string key = KeyFrame(Bytes(10, 'k'), 25, 320, 240, 0, 7, 5);
    // The packed time is put in as literal bytes, at offset 8 of the header, so that the expected
    // date does not depend on the helper PackTime.
    const uint8_t packed[4] = {0x1E, 0x5B, 0x4A, 0x3D};
    memcpy(&key[8], packed, 4);
    std::string s = key;
    // At 25 frames a second, 55 P-frames cover more than two seconds, enough to reach the change
    // at frame 50 checked below.
    for (int i = 1; i <= 55; ++i) s += PFrame(Bytes(3, 'p'));
    s += InfoFrame("end-mark");
    const auto out = ParseAll(s);
    ASSERT_EQ(out.size(), 56u);
    const SOut& k = out[0];
    EXPECT_EQ(k.year, 2015);
    EXPECT_EQ(k.month, 5);
    EXPECT_EQ(k.day, 5);
    EXPECT_EQ(k.hour, 5);
    EXPECT_EQ(k.minute, 44);
    EXPECT_EQ(k.second, 30);
    const uint64_t T = static_cast<uint64_t>(Local(2015, 5, 5, 5, 44, 30)) * 1000;
    EXPECT_EQ(k.ts, T);
    // Guards the helper itself: if TZ had not taken effect, Local and the parser could agree with
    // each other in the wrong zone.
    EXPECT_EQ(T, (1430804670ull - 8 * 3600) * 1000);  // the zone really is UTC+8
    EXPECT_EQ(k.rate, 25);
    EXPECT_EQ(k.rateHigh, 5);
    EXPECT_EQ(k.codec, 7);
    EXPECT_EQ(k.width, 320);
    EXPECT_EQ(k.height, 240);
    EXPECT_EQ(k.encode, MEDIA_ENC_VIDEO);
    EXPECT_EQ(k.payload, 10u);

    // P-frames are timed from the key frame in steps of 1000 / 25 = 40 ms, so frame 49 is at 49 *
    // 40 = 1960.
    EXPECT_EQ(out[1].ts, T + 40);
    EXPECT_EQ(out[49].ts, T + 1960);
    // A plain count would give 2000 here. The expected time is instead 60 ms earlier than that of
    // frame 49, so time stamps may step back, and they stay the same in the frames after it.
    EXPECT_EQ(out[50].ts, T + 1900);  // the base moves on by 1.9 s
    EXPECT_EQ(out[51].ts, T + 1900);
    EXPECT_EQ(out[55].ts, T + 1900);
    // Rate and size are carried over from the key frame, while the codec field is not and reads 0.
    for (int i = 1; i <= 55; ++i) {
        EXPECT_EQ(out[i].rate, 25);
        EXPECT_EQ(out[i].width, 320);
        EXPECT_EQ(out[i].encode, MEDIA_ENC_VIDEO);
        EXPECT_EQ(out[i].codec, 0);
    }
    // The date-time fields of a P-frame follow its time stamp.
    EXPECT_EQ(out[50].second, 31);
    // Milliseconds are cut off, not rounded: 30 s + 1960 ms shows 31, and frame 24 at 30 s + 960
    // ms still shows 30.
    EXPECT_EQ(out[49].second, 31);
    EXPECT_EQ(out[24].second, 30);
}

TEST(STDStream, YearsPast2031AreNotTakenForTheLastCentury) {
    using namespace devstream;
    // The years lie on both sides of 2031. Those after 2038 also need more than 31 bits for the
    // seconds since the epoch, so time_t must be 64 bits wide.
    for (int year : {2031, 2032, 2045, 2063}) {
        const std::string s =
            KeyFrame("k", 25, 320, 240, PackTime(year, 2, 3, 4, 5, 6)) + InfoFrame("end-mark");
        const auto out = ParseAll(s);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].year, year);
        EXPECT_EQ(out[0].ts, static_cast<uint64_t>(Local(year, 2, 3, 4, 5, 6)) * 1000);
    }
}

TEST(STDStream, AudioFields) {
    using namespace devstream;
    // Code 10 is reported as encoding 22, the other codes as themselves. Codes 7 and 30 give 8
    // bits, the others 16. The rate codes 0 and 77 stand for no listed rate and fall back to 8000.
    struct Case {
        int code, rateCode, encode, sampleRate, bits;
    } cases[] = {
        {10, 8, 22, 44100, 16}, {7, 2, 7, 8000, 8},     {30, 1, 30, 4000, 8},   {14, 3, 14, 11025, 16},
        {15, 4, 15, 16000, 16}, {16, 5, 16, 20000, 16}, {14, 6, 14, 22050, 16}, {14, 7, 14, 32000, 16},
        {14, 9, 14, 48000, 16}, {14, 0, 14, 8000, 16},  {14, 77, 14, 8000, 16},
    };
    std::string s;
    for (const Case& c : cases) s += AudioFrame("abcd", c.code, c.rateCode);
    s += InfoFrame("end-mark");
    const auto out = ParseAll(s);
    ASSERT_EQ(out.size(), std::size(cases));
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].type, MEDIA_FRAME_AUDIO);
        EXPECT_EQ(out[i].encode, cases[i].encode) << i;
        EXPECT_EQ(out[i].sampleRate, cases[i].sampleRate) << i;
        EXPECT_EQ(out[i].bits, cases[i].bits) << i;
        EXPECT_EQ(out[i].channels, 1);
        EXPECT_EQ(out[i].payload, 4u);
        // The stream has no key frame, and the audio frames are expected to carry neither a time
        // nor a picture size.
        EXPECT_EQ(out[i].ts, 0u);
        EXPECT_EQ(out[i].width, 0);
    }
}

TEST(STDStream, ClearFramesEmptiesOnlyTheQueue) {
    using namespace devstream;
    XStreamParser p;
    // The arrival of k2 completes k1 and that of k3 completes k2, so two frames are queued and k3
    // is pending when the queue is cleared.
    const std::string s = KeyFrame("k1", 25, 320, 240, kT0) + KeyFrame("k2", 25, 320, 240, kT0) +
                          KeyFrame("k3", 25, 320, 240, kT0);
    p.PushData(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int>(s.size()));
    EXPECT_EQ(p.ClearFrames(), 0);
    EXPECT_EQ(p.PopFrame(), nullptr);
    // The pending third frame is still there.
    const std::string next = InfoFrame("end-mark");
    p.PushData(reinterpret_cast<const uint8_t*>(next.data()), static_cast<int>(next.size()));
    std::vector<SOut> out;
    Drain(p, &out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bytes, KeyFrame("k3", 25, 320, 240, kT0));
}

TEST(FrameInfo, SetTimeKeepsTheWholeTimeStamp) {
    FRAME_INFO f;
    // This is 1640966398789. The date sits at the end of a year, where a month counted from 0
    // would show 11 and a conversion in UTC would show hour 15.
    const uint64_t ms = static_cast<uint64_t>(Local(2021, 12, 31, 23, 59, 58)) * 1000 + 789;
    f.SetTime(ms);
    EXPECT_EQ(f.nTimeStamp, ms);  // ms since the epoch, not only its millisecond part
    EXPECT_EQ(f.nYear, 2021);
    EXPECT_EQ(f.nMonth, 12);
    EXPECT_EQ(f.nDay, 31);
    EXPECT_EQ(f.nHour, 23);
    EXPECT_EQ(f.nMinute, 59);
    EXPECT_EQ(f.nSecond, 58);
}

// The source is released before the copy is read, so a copy that only took over pointers would
// read freed memory.
TEST(FrameInfo, CopyFromOwnsItsBytes) {
    const std::string frame = devstream::KeyFrame("payload", 25, 320, 240, kT0, 3);
    std::vector<SOut> unused;
    XStreamParser p;
    const std::string s = frame + devstream::InfoFrame("end-mark");
    p.PushData(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int>(s.size()));
    FRAME_INFO* src = p.PopFrame();
    ASSERT_NE(src, nullptr);
    auto* copy = new FRAME_INFO;
    // The reference taken here is the one the last line gives back; the copy must not be used
    // after that.
    copy->AddRef();
    copy->CopyFrom(src);
    src->Release();  // the source's buffer goes away
    ASSERT_NE(copy->pData, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy->pHeader), copy->nFrameLength), frame);
    // pContent has to be set anew to point into the copy's own buffer, at the same distance from
    // pHeader as in the source.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy->pContent), copy->nLength), "payload");
    EXPECT_EQ(copy->nCodec, 3);
    EXPECT_EQ(copy->nWidth, 320);
    EXPECT_EQ(copy->nTimeStamp, static_cast<uint64_t>(Local(2015, 5, 5, 5, 44, 30)) * 1000);
    copy->Release();
}
