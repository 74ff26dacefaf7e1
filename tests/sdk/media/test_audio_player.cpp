// Sound output through openal-soft. Its "wave" backend writes what it mixes
// (44.1 kHz stereo float, in real time) to a file, which sox and the test
// read back. The players share the process's OpenAL device, which writes one
// file for the whole program: each test reads what was written after it
// began.
#include <AL/al.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "sdk/media/AudioPlayer.h"
#include "view_test_util.h"

using media_test::Gate;

namespace {

constexpr int kRate = 44100;  // what the wave writer mixes at

// Points openal-soft at its wave writer; must come before the first player.
class WaveOutput {
public:
    WaveOutput() {
        const std::string conf = m_dir.File("alsoft.conf");
        support::WriteFile(conf, "[wave]\nfile=" + File() + "\n");
        setenv("ALSOFT_DRIVERS", "wave", 1);
        setenv("ALSOFT_CONF", conf.c_str(), 1);
    }
    std::string File() const { return m_dir.File("out.wav"); }

    // The left channel of what was written so far, from sample |from| on.
    std::vector<float> Left(size_t from = 0) const {
        const std::string s = support::ReadFile(File());
        std::vector<float> out;
        size_t pos = s.find("data");
        if (pos == std::string::npos) return out;
        pos += 8 + from * 8;
        for (; pos + 8 <= s.size(); pos += 8) {
            float v;
            memcpy(&v, s.data() + pos, 4);
            out.push_back(v);
        }
        return out;
    }

private:
    support::TempDir m_dir;
};

// 16-bit mono PCM of a 440 Hz tone at 8000 Hz, cut into 640-byte pieces.
std::vector<std::string> TonePieces(int count, double amplitude = 10000) {
    std::vector<std::string> pieces;
    int n = 0;
    for (int p = 0; p < count; ++p) {
        std::string piece(640, '\0');
        for (int i = 0; i < 320; ++i, ++n) {
            int16_t v = static_cast<int16_t>(amplitude * sin(2 * M_PI * 440 * n / 8000.0));
            memcpy(&piece[i * 2], &v, 2);
        }
        pieces.push_back(piece);
    }
    return pieces;
}

int PostPiece(int h, const std::string& piece, int channels = 1, int rate = 8000, int bits = 16) {
    XData* d = new XData(piece.data(), static_cast<int>(piece.size()));
    return PostMsg(h, new XMSG(-1, EMSG_AUDIO_PCM, channels, rate, bits, d->m_pBuf, nullptr, d));
}

// Posts the pieces one every 40 ms (a few ahead, as a decoder's buffer is).
void Stream(int h, const std::vector<std::string>& pieces) {
    constexpr int kAhead = 10;
    auto next = std::chrono::steady_clock::now();
    for (size_t i = 0; i < pieces.size(); ++i) {
        ASSERT_EQ(PostPiece(h, pieces[i]), 0);
        if (static_cast<int>(i) >= kAhead) {
            next += std::chrono::milliseconds(40);
            std::this_thread::sleep_until(next);
        }
    }
}

struct SSound {
    size_t first = 0, last = 0;  // first and last audible sample
    size_t longestQuiet = 0;     // longest run of silence between them
};

SSound FindSound(const std::vector<float>& s) {
    SSound r;
    bool any = false;
    size_t quietFrom = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (fabsf(s[i]) > 1e-3f) {
            if (!any)
                r.first = i;
            else if (i - quietFrom > r.longestQuiet)
                r.longestQuiet = i - quietFrom;
            any = true;
            r.last = i;
            quietFrom = i + 1;
        }
    }
    return r;
}

// sox's statistics of the left channel from |from| seconds for |len| seconds.
std::string SoxStat(const std::string& file, double from, double len) {
    char cmd[512];
    snprintf(cmd, sizeof cmd, "sox %s -n remix 1 trim %.3f %.3f stat 2>&1", file.c_str(), from, len);
    return media_test::Run(cmd);
}

double StatValue(const std::string& stat, const std::string& name) {
    size_t p = stat.find(name);
    if (p == std::string::npos) return NAN;
    p = stat.find(':', p);
    return atof(stat.c_str() + p + 1);
}

class AudioTest : public ::testing::Test {
protected:
    // The output is set before the first player opens the device and lasts
    // as long as the program.
    static WaveOutput& Wave() {
        static WaveOutput wave;
        return wave;
    }
    static void SetUpTestSuite() {
        Wave();
        InitXBase(4);
    }
    // The samples written before this test began belong to earlier tests.
    void SetUp() override { m_from = Wave().Left().size(); }

    std::vector<float> Left() const { return Wave().Left(m_from); }
    std::string File() const { return Wave().File(); }
    // Seconds into the file of sample |i| of Left().
    double At(size_t i) const { return static_cast<double>(m_from + i) / kRate; }

    size_t m_from = 0;
};

ALint SourceInt(unsigned src, ALenum what) {
    ALint v = -1;
    alGetSourcei(src, what, &v);
    return v;
}

// Pieces of 1..4096 bytes in the four formats; everything else is refused.
TEST_F(AudioTest, PlayTakesPiecesOfOneToFourKilobytes) {
    auto* p = new CAudioPlayer;
    ASSERT_NE(p->GetSource(), 0u);
    std::string piece(4096, '\0');
    EXPECT_EQ(p->Play(piece.data(), 0, 1, 8000, 16), -1);
    EXPECT_EQ(p->Play(piece.data(), 4097, 1, 8000, 16), -1);
    EXPECT_EQ(p->Play(nullptr, 640, 1, 8000, 16), -1);
    EXPECT_EQ(p->Play(piece.data(), 640, 1, 8000, 24), -1);
    EXPECT_EQ(SourceInt(p->GetSource(), AL_BUFFERS_QUEUED), 0);
    EXPECT_EQ(p->Play(piece.data(), 4096, 1, 8000, 16), 0);
    EXPECT_EQ(p->Play(piece.data(), 2, 1, 8000, 16), 0);
    EXPECT_EQ(SourceInt(p->GetSource(), AL_BUFFERS_QUEUED), 2);
    EXPECT_EQ(SourceInt(p->GetSource(), AL_SOURCE_STATE), AL_PLAYING);
    DestroyObj(p->GetHandle());

    // The format follows bits and channels: 0x1100 to 0x1103. Each piece is
    // played out and taken off the queue here to read its buffer.
    struct {
        int channels, bits, length;
    } formats[] = {{1, 8, 1}, {1, 16, 16}, {2, 8, 16}, {2, 16, 16}, {0, 16, 16}, {6, 8, 16}};
    for (const auto& f : formats) {
        auto* q = new CAudioPlayer;
        const unsigned src = q->GetSource();
        ASSERT_EQ(q->Play(piece.data(), f.length, f.channels, 8000, f.bits), 0);
        ASSERT_TRUE(support::WaitUntil([&] { return SourceInt(src, AL_SOURCE_STATE) == AL_STOPPED; }));
        ALuint buffer = 0;
        alSourceUnqueueBuffers(src, 1, &buffer);
        ALint bits = 0, channels = 0;
        alGetBufferi(buffer, AL_BITS, &bits);
        alGetBufferi(buffer, AL_CHANNELS, &channels);
        EXPECT_EQ(bits, f.bits);
        EXPECT_EQ(channels, f.channels >= 2 ? 2 : 1);
        alDeleteBuffers(1, &buffer);
        DestroyObj(q->GetHandle());
    }
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

// Played buffers are taken back before each piece; a drained source starts again.
TEST_F(AudioTest, ReclaimsPlayedBuffersAndRestartsWhenDrained) {
    auto* p = new CAudioPlayer;
    const unsigned src = p->GetSource();
    std::string piece(16, '\0');  // 1 ms each
    ASSERT_EQ(p->Play(piece.data(), 16, 1, 8000, 16), 0);
    ASSERT_EQ(p->Play(piece.data(), 16, 1, 8000, 16), 0);
    ASSERT_TRUE(support::WaitUntil([&] { return SourceInt(src, AL_SOURCE_STATE) == AL_STOPPED; }));
    EXPECT_EQ(SourceInt(src, AL_BUFFERS_PROCESSED), 2);
    const std::string longer(4000, '\x80');  // 8-bit mono at 4000 Hz: one second
    ASSERT_EQ(p->Play(longer.data(), 4000, 1, 4000, 8), 0);
    EXPECT_EQ(SourceInt(src, AL_BUFFERS_QUEUED), 1);
    EXPECT_EQ(SourceInt(src, AL_SOURCE_STATE), AL_PLAYING);
    // A piece while one still plays: nothing unplayed is taken away.
    ASSERT_EQ(p->Play(longer.data(), 4000, 1, 4000, 8), 0);
    EXPECT_EQ(SourceInt(src, AL_BUFFERS_QUEUED), 2);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    DestroyObj(p->GetHandle());
}

// 5512 sets the gain to volume / 100; values outside 0..100 change nothing.
TEST_F(AudioTest, VolumeSetsTheGain) {
    auto* p = new CAudioPlayer;
    auto gain = [&] {
        ALfloat g = -1;
        alGetSourcef(p->GetSource(), AL_GAIN, &g);
        return g;
    };
    EXPECT_FLOAT_EQ(gain(), 1.0f);
    PostMsg(p->GetHandle(), new XMSG(-1, EMSG_SET_VOLUME, 50));
    ASSERT_TRUE(support::WaitUntil([&] { return gain() == 0.5f; }));
    EXPECT_EQ(p->GetVolume(), 50);
    EXPECT_EQ(p->SetVolume(150), 1);
    EXPECT_EQ(p->SetVolume(-1), 1);
    EXPECT_FLOAT_EQ(gain(), 0.5f);
    EXPECT_EQ(p->SetVolume(0), 1);
    EXPECT_FLOAT_EQ(gain(), 0.0f);
    DestroyObj(p->GetHandle());
}

// A player whose Play can be held, to fill its queue.
class CHeldPlayer : public CAudioPlayerBase {
public:
    int Open() override { return 0; }
    int Close() override { return 0; }
    int Play(const void*, int, int, int, int) override {
        m_gate.Pass();
        return 0;
    }
    Gate m_gate;
};

TEST_F(AudioTest, RefusesAPieceWhileMoreThan25Wait) {
    auto* p = new CHeldPlayer;
    p->m_gate.Close();
    const std::string piece(640, '\0');
    ASSERT_EQ(PostPiece(p->GetHandle(), piece), 0);
    ASSERT_TRUE(support::WaitUntil([&] { return p->m_gate.Entered() == 1; }));
    for (int i = 0; i < 25; ++i) ASSERT_EQ(PostPiece(p->GetHandle(), piece), 0) << i;
    EXPECT_EQ(PostPiece(p->GetHandle(), piece), 0);                             // 25 waiting: taken
    EXPECT_EQ(PostPiece(p->GetHandle(), piece), -1);                            // 26 waiting: refused
    EXPECT_EQ(PostMsg(p->GetHandle(), new XMSG(-1, EMSG_SET_VOLUME, 100)), 0);  // not a piece
    p->m_gate.Open();
    ASSERT_TRUE(support::WaitUntil([&] { return p->m_gate.Entered() == 27; }));
    DestroyObj(p->GetHandle());
}

// 640-byte pieces every 40 ms: the tone comes out whole, without gaps.
TEST_F(AudioTest, PiecesEvery40msPlayWithoutGaps) {
    auto* p = new CAudioPlayer;
    const int h = p->GetHandle();
    Stream(h, TonePieces(25));  // one second
    SSound s;
    ASSERT_TRUE(support::WaitUntil(
        [&] {
            std::vector<float> left = Left();
            s = FindSound(left);
            // Written up to a while after the sound ended.
            return s.last > s.first && left.size() > s.last + kRate / 10;
        },
        15000));
    const double seconds = static_cast<double>(s.last - s.first) / kRate;
    EXPECT_NEAR(seconds, 1.0, 0.02);
    EXPECT_LE(s.longestQuiet, static_cast<size_t>(kRate * 5 / 1000))
        << "a gap of " << s.longestQuiet << " samples";
    const std::string stat = SoxStat(File(), At(s.first) + 0.2, 0.6);
    EXPECT_NEAR(StatValue(stat, "Rough   frequency"), 440, 5) << stat;
    DestroyObj(h);
}

// Volume 50 halves the amplitude.
TEST_F(AudioTest, HalfVolumeHalvesTheRMS) {
    auto* p = new CAudioPlayer;
    const int h = p->GetHandle();
    auto playedOut = [&] {
        return support::WaitUntil([&] { return SourceInt(p->GetSource(), AL_SOURCE_STATE) == AL_STOPPED; });
    };
    Stream(h, TonePieces(10));
    ASSERT_TRUE(playedOut());
    PostMsg(h, new XMSG(-1, EMSG_SET_VOLUME, 50));
    Stream(h, TonePieces(10));
    ASSERT_TRUE(playedOut());
    std::vector<float> left;
    ASSERT_TRUE(support::WaitUntil([&] {
        left = Left();
        SSound s = FindSound(left);
        return s.last > s.first && left.size() > s.last + kRate / 10;
    }));
    // The two bursts, each 400 ms long.
    const SSound first = FindSound(left);
    size_t secondStart = first.first;
    for (size_t i = first.first, quiet = 0; i <= first.last; ++i) {
        quiet = fabsf(left[i]) > 1e-3f ? 0 : quiet + 1;
        if (quiet > static_cast<size_t>(kRate / 100)) secondStart = i;
    }
    while (secondStart < left.size() && fabsf(left[secondStart]) <= 1e-3f) ++secondStart;
    ASSERT_GT(secondStart, first.first + kRate * 3 / 10);
    const double full = StatValue(SoxStat(File(), At(first.first) + 0.1, 0.2), "RMS     amplitude");
    const double half = StatValue(SoxStat(File(), At(secondStart) + 0.1, 0.2), "RMS     amplitude");
    ASSERT_GT(full, 0.01);
    EXPECT_NEAR(half / full, 0.5, 0.02) << full << " " << half;
    DestroyObj(h);
}

}  // namespace
