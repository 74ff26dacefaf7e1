// CDeviceV2: members, Logout, the split of incoming messages, destruction.
#include <gtest/gtest.h>

#include <cstring>

#include "DeviceProbe.h"
#include "device_test_util.h"
#include "sdk/device/DeviceReq.h"
#include "sdk/device/DeviceV2.h"

using namespace dev_test;
using namespace support;

namespace {

// Stands for the device network session: records, in the poster's thread,
// every message pushed to it and its own destruction.
class CSessionDouble : public CMSGObject {
public:
    // One entry of the record: the id of a pushed message, or -1 for the destruction of the
    // session. The info stays zeroed when the message carries no block large enough to hold it.
    struct SEvent {
        int id;
        ZIreRUV::SMediaControlInfo info;
    };
    CSessionDouble() : CMSGObject(nullptr, 0, 0) {}
    // Destruction goes into the same list as the messages, which lets a test check that it came
    // after them. The list is static, so it can still be read once the object is gone.
    ~CSessionDouble() override { Add({-1, {}}); }
    // Recording here and not in OnMsg keeps the order in which the device posted. The event is
    // copied before the message goes to the base, and msg is not touched afterwards.
    int PushMsg(XMSG* msg) override {
        SEvent e{msg->id, {}};
        // The length is checked before the copy, so a shorter block is not read past its end.
        if (XData* d = dynamic_cast<XData*>(msg->pObject); d && d->m_nLen >= sizeof(e.info)) {
            memcpy(&e.info, d->m_pBuf, sizeof(e.info));
        }
        Add(e);
        return CMSGObject::PushMsg(msg);
    }
    int OnMsg(XMSG*) override { return 0; }

    // Returns a copy made under the lock, so a test can walk through it while other threads still
    // add events.
    static std::vector<SEvent> Events() {
        std::lock_guard<std::mutex> g(Mu());
        return EventList();
    }
    // The list is shared by all instances and outlives them, so a test must clear it before it
    // creates its session.
    static void Reset() {
        std::lock_guard<std::mutex> g(Mu());
        EventList().clear();
    }

private:
    static std::mutex& Mu() {
        static std::mutex mu;
        return mu;
    }
    static std::vector<SEvent>& EventList() {
        static std::vector<SEvent> events;
        return events;
    }
    static void Add(const SEvent& e) {
        std::lock_guard<std::mutex> g(Mu());
        EventList().push_back(e);
    }
};

// Records which of the two handlers got each message.
class CSplitDevice : public CDeviceV2 {
public:
    CSplitDevice() : CDeviceV2("0123456789abcdef", 1) {}
    // Guards both vectors, which the handlers fill while the test is polling them.
    std::mutex mu;
    std::vector<int> net, user;

protected:
    void OnNetResult(XMSG* msg) override {
        std::lock_guard<std::mutex> g(mu);
        net.push_back(msg->id);
    }
    int OnUserMsg(XMSG* msg, int autoLogin) override {
        std::lock_guard<std::mutex> g(mu);
        // A message that arrives with another autoLogin value is left out, so the wait for six
        // recorded messages would time out.
        if (autoLogin == 1) user.push_back(msg->id);
        return 0;
    }
};

// The raw pointer goes straight into one of the device's maps and the tests keep no copy. A
// receiver of 0 means that no object is there to be told.
SNetFileSender* Sender(int hReceiver, int channel) {
    auto* s = new SNetFileSender;
    s->hReceiver = hReceiver;
    s->nChannel = channel;
    return s;
}

}  // namespace

TEST(DeviceObject, NewObjectStartsLoggedOutWithoutSession) {
    StartRuntime();
    auto* dev = new CDeviceProbe("0123456789abcdef", 0);
    EXPECT_STREQ(dev->GetSerial(), "0123456789abcdef");
    EXPECT_EQ(GetObjStrAttr(dev->GetHandle(), EDEV_ATTR_SERIAL), SZString("0123456789abcdef"));
    ASSERT_TRUE(dev->Run([](CDeviceProbe& d) {
        EXPECT_EQ(d.nLoginResult(), EE_FAILED);
        EXPECT_EQ(d.nLoginTimeout(), 20000);
        EXPECT_EQ(d.nCmdTimeout(), 20000);
        EXPECT_EQ(d.hNetDevice(), 0);
        EXPECT_EQ(d.hLogin(), 0);
        EXPECT_EQ(d.bLogining(), 0);
        EXPECT_EQ(d.bSaveDevInfo(), 0);
        SDBDeviceInfo zero{};
        EXPECT_EQ(memcmp(d.pDevInfo(), &zero, sizeof(zero)), 0);
        // Without a session Logout has nobody to inform. An unchanged count of live messages shows
        // that it left none behind.
        const int64_t before = GetLiveMsgCount();
        d.Logout();
        EXPECT_EQ(GetLiveMsgCount(), before);  // posted nothing
    }));
    DestroyObj(dev->GetHandle());
}

TEST(DeviceObject, LogoutTellsEachPlaybackAndDownloadOnce) {
    StartRuntime();
    auto* playback = new CNullObj();
    auto* download = new CNullObj();
    auto* dev = new CDeviceProbe("0123456789abcdef", 1);
    ASSERT_TRUE(dev->Run([&](CDeviceProbe& d) {
        // A non-zero hLogin makes the device count as logged in, the state in which Logout informs
        // the receivers. No session object stands behind this handle.
        d.hLogin() = 7;
        d.nTalking() = 255;
        d.mapMedia()[11] = SMediaInfo{};
        d.mapPlayBack()[21] = Sender(playback->GetHandle(), 0);
        d.mapDownload()[31] = Sender(download->GetHandle(), 1);
        d.Logout();
        EXPECT_EQ(d.hLogin(), 0);
        EXPECT_EQ(d.nTalking(), 0);
        EXPECT_TRUE(d.mapMedia().empty());
        EXPECT_TRUE(d.mapPlayBack().empty());
        EXPECT_TRUE(d.mapDownload().empty());
    }));
    // The notices arrive asynchronously, after Logout has returned, so both receivers are polled
    // until each has its one message.
    ASSERT_TRUE(WaitUntil([&] { return playback->Ids().size() == 1 && download->Ids().size() == 1; }));
    // Playback and download are told with different ids, so swapping the two maps would show here.
    EXPECT_EQ(playback->Ids(), std::vector<int>{5513});
    EXPECT_EQ(download->Ids(), std::vector<int>{4019});
    DestroyObj(dev->GetHandle());
    DestroyObj(playback->GetHandle());
    DestroyObj(download->GetHandle());
}

TEST(DeviceObject, NetIdsGoToNetResultsOthersToRequests) {
    StartRuntime();
    auto* dev = new CSplitDevice();
    // Network results are the ids from 11000 to 11025, both ends included. 10999 and 11026 are the
    // nearest ids outside, and 11007 comes after 11026 to show that the choice depends on the id
    // and not on the order of arrival.
    for (int id : {10999, 11000, 11025, 11026, 11007, 5128}) PostMsg(dev->GetHandle(), new XMSG(-1, id));
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> g(dev->mu);
        return dev->net.size() + dev->user.size() == 6;
    }));
    {
        std::lock_guard<std::mutex> g(dev->mu);
        EXPECT_EQ(dev->net, (std::vector<int>{11000, 11025, 11007}));
        EXPECT_EQ(dev->user, (std::vector<int>{10999, 11026, 5128}));
    }
    DestroyObj(dev->GetHandle());
}

TEST(DeviceObject, RequestToAnUnreachableDeviceIsAnsweredWithTheLoginFailure) {
    StartRuntime();
    ClockSpeed fast(20);  // the login's own time-out bounds the wait
    ResultSink sink;
    auto* dev = new CDeviceV2("0123456789abcdef", 1);
    // The answer must carry the same message id, sequence 77 and window 4242 as the request, since
    // the sink finds it by id and sequence.
    PostMsg(dev->GetHandle(),
            new XMSG(-1, EMSG_DEV_GET_CONFIG_JSON, 0, 0, 15000, nullptr, "Camera.Param", nullptr, 77, 4242));
    SGot r;
    ASSERT_TRUE(sink.WaitIdSeq(EMSG_DEV_GET_CONFIG_JSON, 77, &r));
    EXPECT_EQ(r.hWnd, 4242);
    EXPECT_LT(r.param1, 0);
    // Attribute messages still reach the base.
    SetObjIntAttr(dev->GetHandle(), 99, 5);
    ASSERT_TRUE(WaitUntil([&] { return GetObjIntAttr(dev->GetHandle(), 99) == 5; }));
    DestroyObj(dev->GetHandle());
}

TEST(DeviceObject, DestructionStopsStreamsThenDestroysTheSession) {
    StartRuntime();
    CSessionDouble::Reset();
    auto* download = new CNullObj();
    auto* session = new CSessionDouble();
    auto* dev = new CDeviceProbe("0123456789abcdef", 1);
    ASSERT_TRUE(dev->Run([&](CDeviceProbe& d) {
        // Both handles name the same double, so everything the device sends to its session lands
        // in one list in order. The test does not destroy the session itself, because the device
        // does that.
        d.hLogin() = session->GetHandle();
        d.hNetDevice() = session->GetHandle();
        SMediaInfo live{};
        live.nChannel = 2;
        d.mapMedia()[11] = live;
        d.mapPlayBack()[21] = Sender(0, 3);
        d.mapDownload()[31] = Sender(download->GetHandle(), 0);
    }));
    DestroyObj(dev->GetHandle());

    // Destruction is the last thing a session can record, so once -1 is at the end the list is
    // complete and can be checked by position.
    ASSERT_TRUE(WaitUntil([&] {
        auto ev = CSessionDouble::Events();
        return !ev.empty() && ev.back().id == -1;
    }));
    auto ev = CSessionDouble::Events();
    // The live stream and the playback each cause one control message. The download causes none
    // and is told through its receiver instead.
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].id, ECMD_MEDIA_CONTROL);
    EXPECT_EQ(ev[0].info.nMediaType, 0);
    // Action 0 is the stop, and media type 0 is the live stream, while the playback below has type
    // 1. The channels 2 and 3 show which map entry each message came from.
    EXPECT_EQ(ev[0].info.nAction, 0);
    EXPECT_EQ(ev[0].info.nChannel, 2);
    EXPECT_EQ(ev[1].id, ECMD_MEDIA_CONTROL);
    EXPECT_EQ(ev[1].info.nMediaType, 1);
    EXPECT_EQ(ev[1].info.nChannel, 3);
    EXPECT_EQ(ev[2].id, -1);  // then the session was destroyed
    // Logged in: the logout told the download.
    ASSERT_TRUE(WaitUntil([&] { return download->Ids().size() == 1; }));
    EXPECT_EQ(download->Ids(), std::vector<int>{4019});
    DestroyObj(download->GetHandle());
}

TEST(DeviceObject, InitMediaControlFillsTheLeadingFields) {
    // The default start and end times are a local date, so the zone must be fixed before the call
    // for the expected seconds to match.
    setenv("TZ", "UTC", 1);
    tzset();
    ZIreRUV::SMediaControlInfo info{};
    // A null name and times that are not positive select the defaults: both 0 and -5 become the
    // same second, and the name becomes a fixed path.
    CDeviceV2::InitMediaControl(&info, 3, 1, 2, 1, 1, nullptr, 0, -5);
    EXPECT_EQ(info.nMediaType, 2);
    EXPECT_EQ(info.nAction, 1);
    EXPECT_EQ(info.nChannel, 3);
    EXPECT_EQ(info.nStreamType, 1);
    EXPECT_EQ(info.nByTime, 1);
    EXPECT_STREQ(info.szFileName, "/idea0/2015-10-20/001/00.00.00-00.00.09[H][@bff][0].h264");
    EXPECT_EQ(info.nStartTime, 1419984000);  // 31 December 2014, 00:00
    EXPECT_EQ(info.nEndTime, 1419984000);

    const std::string longName(300, 'f');
    CDeviceV2::InitMediaControl(&info, 0, 0, 1, 0, 0, longName.c_str(), 1000, 2000);
    // The 300 characters are cut to 127, which leaves one byte for the terminator. The positive
    // times are taken over unchanged.
    EXPECT_EQ(strlen(info.szFileName), 127u);
    EXPECT_EQ(info.nStartTime, 1000);
    EXPECT_EQ(info.nEndTime, 2000);
}
