// Phone end (this process) and device end (a natdev process) of the
// NAT-traversal library connect through the emulated NAT servers, directly,
// through a lossy link and through the relay, and move data both ways.
#include <gtest/gtest.h>

#include <random>

#include "NatTestEnv.h"

BRINDLE_PRIVATE_NETNS();

namespace {

using namespace nattest;
using namespace std::chrono_literals;

constexpr double kSpeed = 10.0;

class NatConnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_PRIVATE_NETNS();
        NatClock::SetSpeed(kSpeed);
        LoopbackOnlyLocalAddrs();
        jx_nat_set_cache_enable(1);
        PhoneSink::Get().Reset();
    }
    void TearDown() override {
        m_dev.reset();
        jx_nat_deinit();
        if (m_srv) m_srv->Stop();
    }
    void StartServer(natsrv::SNatSrvConfig cfg = natsrv::SNatSrvConfig()) {
        m_srv = std::make_unique<natsrv::NatSrv>(cfg);
        ASSERT_TRUE(m_srv->Start()) << m_srv->Error();
    }
    // Starts the device end and waits for its registration.
    void StartDevice(const std::string& uuid) {
        m_uuid = uuid;
        m_dev = std::make_unique<DeviceProcess>(uuid, kSpeed, true);
        ASSERT_TRUE(m_dev->Started());
        ASSERT_EQ(m_dev->WaitLine("init", 30s), "init 1");
        ASSERT_TRUE(m_srv->WaitRegistered(uuid, 1, 30000));
    }
    void InitPhone() {
        jx_nat_callbacks cb = PhoneSink::Callbacks();
        ASSERT_EQ(jx_nat_init(kServerIp, 8000, nullptr, 0, &cb, JX_NAT_CLIENT_PHONE), 1);
        ASSERT_EQ(jx_nat_get_server_status(), 1);
    }
    // Sends |data| as messages of varying size (1 .. 40992 bytes), waiting
    // for room when the send side is full; true when all of it was taken.
    bool SendAll(int id, const std::vector<char>& data, uint32_t seed) {
        std::mt19937 g(seed);
        std::uniform_int_distribution<int> size(1, 40992);
        size_t off = 0;
        auto deadline = std::chrono::steady_clock::now() + 60s;
        while (off < data.size()) {
            int len = static_cast<int>(std::min<size_t>(data.size() - off, static_cast<size_t>(size(g))));
            if (off == 0) len = static_cast<int>(std::min<size_t>(data.size(), 40992));
            for (;;) {
                int rc = jx_nat_send(id, data.data() + off, len, 1, 1);
                if (rc == len) break;
                if (rc < 0 || std::chrono::steady_clock::now() > deadline) return false;
                // No room: acknowledgements free it; the echo shows they come.
                PhoneSink::Get().WaitBytes(id, PhoneSink::Get().Data(id).size() + 1, 5ms);
            }
            off += static_cast<size_t>(len);
        }
        return true;
    }
    // Sends |bytes| random bytes and checks that the device's echo brings
    // them back intact.
    void EchoRoundTrip(int id, size_t bytes, uint32_t seed) {
        std::vector<char> data(bytes);
        std::mt19937 g(seed);
        for (char& c : data) c = static_cast<char>(g());
        size_t before = PhoneSink::Get().Data(id).size();
        ASSERT_TRUE(SendAll(id, data, seed));
        ASSERT_TRUE(PhoneSink::Get().WaitBytes(id, before + bytes, 120s))
            << "echoed " << PhoneSink::Get().Data(id).size() - before << " of " << bytes;
        std::vector<char> got = PhoneSink::Get().Data(id);
        ASSERT_EQ(got.size(), before + bytes);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin() + static_cast<long>(before)))
            << "echoed data differs";
    }
    std::string LastError() {
        char buf[128] = {};
        jx_nat_get_last_error(buf, sizeof buf, 0);
        return buf;
    }

    std::unique_ptr<natsrv::NatSrv> m_srv;
    std::unique_ptr<DeviceProcess> m_dev;
    std::string m_uuid;
};

TEST_F(NatConnectTest, DirectConnectMovesOneMegabyteBothWays) {
    StartServer();
    StartDevice("DEVDIRECT0001");
    InitPhone();
    int id = jx_nat_connect("DEVDIRECT0001", 0);
    ASSERT_GE(id, 100);
    char buf[64];
    EXPECT_EQ(jx_nat_get_last_error(buf, sizeof buf, 0), 1);
    EXPECT_EQ(PhoneSink::Get().WaitEvent("connected", id, 10s), id);
    int devId = LineId(m_dev->WaitLine("connected", 10s));
    EXPECT_GE(devId, 100);
    jx_nat_connect_type type{};
    EXPECT_EQ(jx_nat_get_connect_type(id, &type), 0);
    EXPECT_EQ(m_srv->Stats().relayRegisterReqs, 0);

    EchoRoundTrip(id, 1 << 20, 11);

    // With the cache switch off a close ends the link with a bye.
    jx_nat_set_cache_enable(0);
    EXPECT_EQ(jx_nat_close(id), 0);
    EXPECT_EQ(PhoneSink::Get().WaitEvent("disconnected", id, 10s), id);
    EXPECT_EQ(LineId(m_dev->WaitLine("disconnected", 10s)), devId);
    EXPECT_EQ(jx_nat_close(999), -1);
}

TEST_F(NatConnectTest, OneMegabyteThroughFivePercentLoss) {
    natsrv::SNatSrvConfig cfg;
    cfg.lossyLink = true;
    cfg.linkConfig.seed = 5;
    cfg.linkConfig.lossRate = 0.05;
    StartServer(cfg);
    StartDevice("DEVLOSSY0001");
    InitPhone();
    int id = jx_nat_connect("DEVLOSSY0001", 0);
    ASSERT_GE(id, 100);
    jx_nat_connect_type type{};
    EXPECT_EQ(jx_nat_get_connect_type(id, &type), 0);  // the lossy link is not the relay

    EchoRoundTrip(id, 1 << 20, 12);

    std::vector<SRelayStats> links = m_srv->LinkStats();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_GT(links[0].dropped, 100u) << "the data went around the lossy link";
    EXPECT_GT(links[0].forwarded, 1000u);
}

TEST_F(NatConnectTest, SymmetricNatsOnBothEndsGoThroughTheRelay) {
    natsrv::SNatSrvConfig cfg;
    cfg.emulatedNat = 0;
    cfg.limitStatus = 0x8A03FF85;
    StartServer(cfg);
    StartDevice("DEVRELAY0001");
    EXPECT_EQ(m_srv->RegisteredNatType("DEVRELAY0001"), 0);
    InitPhone();
    int id = jx_nat_connect("DEVRELAY0001", 0);
    ASSERT_GE(id, 100);
    jx_nat_connect_type type{};
    ASSERT_EQ(jx_nat_get_connect_type(id, &type), 1);
    // 0x8A03FF85: bits 0-6 = 5, bit 7 = 1, bits 8-15 = 0xFF (-1), bits 16-18 = 3,
    // bits 19-23 = 0, bits 24-26 = 2, bits 27-31 = 17.
    EXPECT_EQ(type.bits_0_6, 5);
    EXPECT_EQ(type.bit_7, 1);
    EXPECT_EQ(type.bits_8_15, -1);
    EXPECT_EQ(type.bits_16_18, 3);
    EXPECT_EQ(type.bits_19_23, 0);
    EXPECT_EQ(type.bits_24_26, 2);
    EXPECT_EQ(type.bits_27_31, 17);
    EXPECT_GE(m_srv->Stats().relayRegisterReqs, 2);

    EchoRoundTrip(id, 256 * 1024, 13);
    EXPECT_GT(m_srv->Stats().relayForwarded, 200u);
}

TEST_F(NatConnectTest, FullRelayGivesMinus5) {
    natsrv::SNatSrvConfig cfg;
    cfg.emulatedNat = 0;
    cfg.relayCapacity = 0;
    StartServer(cfg);
    StartDevice("DEVFULL0001");
    InitPhone();
    EXPECT_EQ(jx_nat_connect("DEVFULL0001", 0), -5);
    char buf[128];
    EXPECT_EQ(jx_nat_get_last_error(buf, sizeof buf, 0), -105);
    EXPECT_STREQ(buf, "the number of connection in the proxy is full !");
    EXPECT_GE(m_srv->Stats().relayRefused, 1);
}

TEST_F(NatConnectTest, SilentRelayGivesMinus6AfterFourTries) {
    natsrv::SNatSrvConfig cfg;
    cfg.emulatedNat = 0;
    cfg.relayMute = true;
    StartServer(cfg);
    StartDevice("DEVMUTE0001");
    InitPhone();
    EXPECT_EQ(jx_nat_connect("DEVMUTE0001", 0), -6);
    EXPECT_EQ(LastError(), "register for the proxy time out!");
    // Four tries from this end, as many from the device end.
    EXPECT_GE(m_srv->Stats().relayRegisterReqs, 4);
    EXPECT_LE(m_srv->Stats().relayRegisterReqs, 8);
}

TEST_F(NatConnectTest, SleepingConnectionWakesUpWithTheNewId) {
    StartServer();
    StartDevice("DEVSLEEP0001");
    InitPhone();
    int id = jx_nat_connect("DEVSLEEP0001", 0);
    ASSERT_GE(id, 100);
    int devId = LineId(m_dev->WaitLine("connected", 10s));
    EchoRoundTrip(id, 5000, 14);

    // The device keeps sleeping connections: the close puts the link to sleep.
    EXPECT_EQ(jx_nat_close(id), 0);
    EXPECT_EQ(PhoneSink::Get().WaitEvent("disconnected", id, 10s), id);
    EXPECT_EQ(LineId(m_dev->WaitLine("disconnected", 10s)), devId);
    EXPECT_EQ(jx_nat_send(id, "x", 1, 1, 1), -1);  // the old id is gone
    int connectReqs = m_srv->Stats().connectReqs;

    int woken = jx_nat_connect("DEVSLEEP0001", 0);
    EXPECT_EQ(woken, id + 0x10000);
    EXPECT_EQ(PhoneSink::Get().WaitEvent("connected", woken, 10s), woken);
    EXPECT_EQ(LineId(m_dev->WaitLine("connected", 10s)), devId + 0x10000);
    EXPECT_EQ(m_srv->Stats().connectReqs, connectReqs) << "a wake-up needs no new connect request";
    EchoRoundTrip(woken, 50000, 15);
}

TEST_F(NatConnectTest, DeviceRenewsItsRegistrationEvery30Seconds) {
    StartServer();
    StartDevice("DEVREREG0001");
    uint64_t t0 = NatClock::NowMs();
    ASSERT_TRUE(m_srv->WaitRegistered("DEVREREG0001", 3, 60000));
    // Two renewals: at least 60 s of the library's clock.
    EXPECT_GE(NatClock::NowMs() - t0, 55000u);
}

}  // namespace
