// The device records: defaults, copy rules, their archive (what survives
// and what a decoded record lacks), the identifier classifier, the name
// decoding, and the device archive kept in the user defaults.
#include <sys/stat.h>

#include <cstring>

#include "app/records/DeviceManager.h"
#include "app/records/DeviceRecords.h"
#include "app/shell/common/AppLog.h"
#include "platform/Alerts.h"
#include "platform/PlatformFixture.h"
#include "platform/Storage.h"

namespace {

TEST(StrType, ClassifiesWholeTexts) {
    const struct {
        const char* text;
        int type;
    } cases[] = {
        {"1.2.3.4", 1},
        {"192.168.10.1", 1},
        {"255.255.255.255", 1},
        {"1.2.3.256", 2},
        {"1.2.3.4.5", 2},
        {"a.b", 2},
        {"ab.cd", 2},
        {".ab", 0},
        {"ab.", 0},
        {"0123456789abcdef", 3},
        {"0123456789ABCDEF", 0},
        {"0123456789abcdef0", 0},
        {"ab", 0},
        {"a.", 0},
        {"", 0},
        {"abcdef", 0},
        {"x1.2.3.4", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(MyStringManager::getStrType(std::string(c.text)), c.type) << c.text;
    // A missing text is classified like an empty one.
    EXPECT_EQ(MyStringManager::getStrType(std::nullopt), 0);
}

TEST(DeviceRecords, DefaultsAndTimings) {
    Device d;
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.loginTryTimes, 2);
    EXPECT_EQ(d.usecLoginTimeout, 5000);
    EXPECT_EQ(d.usecReconnectInterval, 10000);
    ASSERT_TRUE(d.info);
    EXPECT_EQ(d.info->devicePort, 34567);
    EXPECT_EQ(d.info->loginName, "admin");
    EXPECT_EQ(d.info->deviceType, 1);
    EXPECT_EQ(d.info->deviceSerialNo, "");
    EXPECT_FALSE(d.info->model);
    // An index outside the list, negative or past the end, gives null, so callers can ask without
    // checking the size first.
    EXPECT_EQ(d.videoChannel(0), nullptr);
    EXPECT_EQ(d.videoChannel(-1), nullptr);
    EXPECT_EQ(d.alarmChannel(0), nullptr);

    auto i = std::make_shared<DeviceInfomation>();
    i->loginType = 1;
    // Handing over the info sets the timings from its loginType: type 1 allows a longer timeout
    // and one more try than type 0.
    d.setDeviceInfo(i);
    EXPECT_EQ(d.usecLoginTimeout, 10000);
    EXPECT_EQ(d.loginTryTimes, 3);
    EXPECT_EQ(d.usecReconnectInterval, 10000);
    auto j = std::make_shared<DeviceInfomation>();
    j->loginType = 2;
    d.setDeviceInfo(j);
    // 10000 can only be left over from the type 1 call before, since type 0 and a new Device both
    // use 5000.
    EXPECT_EQ(d.usecLoginTimeout, 10000) << "type 2 keeps the timings";
    j->loginType = 0;
    // The same object is passed again with another type, so the timings must be worked out on
    // every call, not only when the pointer changes.
    d.setDeviceInfo(j);
    EXPECT_EQ(d.usecLoginTimeout, 5000);
    EXPECT_EQ(d.loginTryTimes, 2);
    // Type 0 sets 7000 here, while a new Device starts with 10000: the initial values are not
    // those of a type 0 call.
    EXPECT_EQ(d.usecReconnectInterval, 7000);
}

TEST(DeviceRecords, CopiesTakeOnlyTheirFields) {
    DeviceInfomation i;
    i.deviceName = "Hall";
    i.deviceSerialNo = "0123456789abcdef";
    i.loginPsw = "pw";
    i.socketType = 3;
    i.loginID = 77;
    i.model = "m";
    i.videoChanNum = 4;
    i.deviceModel = "dm";
    auto c = i.copy();
    EXPECT_EQ(c->deviceName, "Hall");
    EXPECT_EQ(c->loginPsw, "pw");
    EXPECT_EQ(c->videoChanNum, 4);
    EXPECT_EQ(c->deviceModel, "dm");
    // The socket type, the login ID and the model are left behind, so the copy has their initial
    // values and not 3, 77 and "m".
    EXPECT_EQ(c->socketType, 0);
    EXPECT_EQ(c->loginID, 0);
    EXPECT_FALSE(c->model);

    Device d;
    // This is the C++ copy constructor, not copy(), so d.info starts with every field,
    // videoChanNum 4 included; what is missing further down was dropped by d.copy().
    d.info = std::make_shared<DeviceInfomation>(i);
    // A null entry is enough to make the list non-empty, so the check below shows that channels
    // are not carried over.
    d.videoChannelArray.push_back(nullptr);
    d.status = 9;
    d.usecLoginTimeout = 1;
    auto dc = d.copy();
    EXPECT_TRUE(dc->videoChannelArray.empty());
    EXPECT_EQ(dc->status, 1);
    EXPECT_EQ(dc->usecLoginTimeout, 5000);
    EXPECT_EQ(dc->info->deviceName, "Hall");
    EXPECT_EQ(dc->info->deviceModel, "dm");
    // DeviceInfomation::copy() keeps this count, as checked above, so a Device copy does not give
    // the same result as copying its info.
    EXPECT_EQ(dc->info->videoChanNum, 0) << "a Device copy takes nine fields only";
}

TEST(DeviceRecords, ArchiveCarriesNineKeysAndDecodingRunsNoDefaults) {
    DeviceInfomation i;
    i.deviceName = "Hall";
    i.deviceModel = "DM";  // not archived by the record itself
    i.loginPsw = "secret";
    i.videoChanNum = 4;
    auto rec = i.encode();
    // The ninth key is written from model, not from deviceModel, so setting deviceModel alone adds
    // nothing.
    EXPECT_EQ(rec.fields.size(), 8u) << "DeviceModel is absent while model is nil";
    auto back =
        DeviceInfomation::decode(platform::UnarchiveRecords(platform::ArchiveRecords({rec}))->at(0).fields);
    EXPECT_EQ(back->deviceName, "Hall");
    EXPECT_EQ(back->loginPsw, "secret") << "the archive format keeps the password";
    EXPECT_FALSE(back->deviceModel);
    EXPECT_FALSE(back->model);
    EXPECT_EQ(back->videoChanNum, 0);
    EXPECT_EQ(back->socketType, 0);

    // An empty archive: nil texts and zero numbers, no defaults.
    auto empty = DeviceInfomation::decode({});
    // A constructed record would hold "admin", 34567 and 1 here; a decoded one has only what its
    // archive contains.
    EXPECT_FALSE(empty->loginName);
    EXPECT_EQ(empty->devicePort, 0);
    EXPECT_EQ(empty->deviceType, 0);

    Device d;
    d.info->deviceModel = "DM";
    d.info->deviceName = "Yard";
    auto dback = Device::decode(d.encode().fields);
    // Unlike the record's own archive, that of a Device carries deviceModel even when model is
    // nil.
    EXPECT_EQ(dback->info->deviceModel, "DM");
    EXPECT_EQ(dback->info->deviceName, "Yard");
    EXPECT_EQ(dback->status, 1);
}

TEST(DeviceRecords, DescriptionNeverShowsThePassword) {
    DeviceInfomation i;
    i.deviceName = "Hall";
    i.loginPsw = "s3cr3t";
    const std::string d = i.description();
    EXPECT_EQ(d.find("s3cr3t"), std::string::npos) << d;
    // Three stars replace a password of six characters, so the text does not give away its length
    // either.
    EXPECT_NE(d.find("LoginPsw:***"), std::string::npos) << d;
    // rfind with start 0 can match only at the very beginning, so this tests a prefix. The two
    // spaces before DeviceMac are part of the expected format.
    EXPECT_EQ(d.rfind("DeviceName:Hall, DevicePort:34567,  DeviceMac:", 0), 0u) << d;
}

TEST(DeviceRecords, TableItemOwnsAZeroFilledCopy) {
    auto rec = std::make_unique<SDBDeviceInfo>();
    // Filling the record with 'x' leaves no zero byte to end a text by luck. It must come before
    // the fields are set, as it overwrites the whole struct.
    std::memset(rec.get(), 'x', sizeof(SDBDeviceInfo));
    // snprintf adds the terminating zero, and Serial() must stop there, although 'x' bytes may
    // follow in the field.
    std::snprintf(rec->Devmac, sizeof rec->Devmac, "0123456789abcdef");
    rec->nType = 2;
    auto item = TableItemInfo::FromRecord(*rec);
    // The record lives on the heap so that it can end here, before the item is read.
    rec.reset();  // the poster's record is gone; the item's copy stays
    EXPECT_EQ(item->Serial(), "0123456789abcdef");
    EXPECT_EQ(item->type, 2);
    EXPECT_EQ(item->state, 0);
}

TEST(DeviceRecords, HtmlEntitiesInNames) {
    // Named, decimal and hexadecimal forms are all decoded: 65 is 'A' and hex 42 is 'B'.
    EXPECT_EQ(DecodeHTMLEntities("A&amp;B &lt;x&gt; &#65;&#x42; &quot;q&quot;"), "A&B <x> AB \"q\"");
    // What cannot be decoded stays as written: an unknown name, a lone ampersand, bad hex digits
    // and the code 0, which would put a zero byte into the name.
    EXPECT_EQ(DecodeHTMLEntities("&unknown; & &#xZZ; &#0;"), "&unknown; & &#xZZ; &#0;");
    // Codes above ASCII come out as UTF-8, so U+4E2D becomes three bytes.
    EXPECT_EQ(DecodeHTMLEntities("&#x4e2d;"), "\xe4\xb8\xad");
}

class DeviceManagerTest : public platform_test::PlatformTest {
protected:
    // The password is built from the name, so a test can tell whose record it has read back.
    std::shared_ptr<DeviceInfomation> Named(const std::string& name) {
        auto i = std::make_shared<DeviceInfomation>();
        i->deviceName = name;
        i->loginPsw = "pw-" + name;
        return i;
    }
    // Reads the user defaults directly, not through a manager, so tests see what was really
    // written and not what is held in memory. A missing key, a value of another type and an
    // unreadable archive all give an empty list.
    std::vector<std::string> StoredNames() {
        std::vector<std::string> out;
        auto v = platform::UserDefaults::Standard().ObjectForKey("DeviceObj");
        if (v.type() != platform::PValue::Type::Data) return out;
        auto recs = platform::UnarchiveRecords(v.Bytes());
        if (!recs) return out;
        for (auto& r : *recs) out.push_back(r.fields.at("DeviceName").AsString());
        return out;
    }
};

TEST_F(DeviceManagerTest, ADuplicateNameIsRefusedWithTheAlert) {
    DeviceManager m;
    // With nothing stored the load reports false and Devices() stays null, which differs from the
    // empty list that clearing leaves; adding works all the same.
    EXPECT_FALSE(m.getDeviceListFromSource(0, std::nullopt, std::nullopt));
    EXPECT_FALSE(m.Devices());
    EXPECT_TRUE(m.addDevice(Named("a")));
    EXPECT_FALSE(m.addDevice(Named("a")));
    auto alert = platform::TopAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->Message(), "name is exist");
    EXPECT_EQ(alert->Title(), "error warning");
    EXPECT_EQ(StoredNames(), std::vector<std::string>{"a"});
    // The defaults file holds the password: owner only.
    ASSERT_TRUE(platform::UserDefaults::Standard().Synchronize());
    struct stat st {};
    ASSERT_EQ(::stat(platform::UserDefaults::Standard().File().c_str(), &st), 0);
    // The mask removes the file type bits from st_mode and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DeviceManagerTest, ClearingAndUnknownDeletesWriteNothingAndAnEditMayDuplicateAName) {
    DeviceManager m;
    ASSERT_TRUE(m.addDevice(Named("a")));
    ASSERT_TRUE(m.addDevice(Named("b")));
    EXPECT_TRUE(m.clearDeviceList());
    EXPECT_TRUE(m.Devices()->empty());
    // Clearing empties only the list in memory, so the next load brings both devices back.
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(m.getDeviceListFromSource(0, std::nullopt, std::nullopt));
    EXPECT_EQ(m.Devices()->size(), 2u);

    const auto before = platform::UserDefaults::Standard().ObjectForKey("DeviceObj");
    // Deleting a name that is not there counts as success.
    EXPECT_TRUE(m.deleteDeviceWithName("zzz"));
    EXPECT_EQ(platform::UserDefaults::Standard().ObjectForKey("DeviceObj"), before);

    // Editing does not check for duplicates as addDevice() does, so two records can end up with
    // one name.
    EXPECT_TRUE(m.editDeviceOnName("b", Named("a")));
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"a", "a"}));
    // Deleting goes by name and removes every match, here both records.
    EXPECT_TRUE(m.deleteDeviceWithName("a"));
    EXPECT_TRUE(StoredNames().empty());
}

TEST_F(DeviceManagerTest, AChangeBeforeAnyLoadKeepsTheStoredList) {
    {
        // This manager is gone at the end of the block, so its device survives only in the user
        // defaults.
        DeviceManager first;
        ASSERT_TRUE(first.addDevice(Named("kept")));
    }
    DeviceManager m;  // nothing loaded yet
    // The manager must read the stored list before it adds; saving just its own empty list plus
    // "new" would wipe out "kept".
    EXPECT_TRUE(m.addDevice(Named("new")));
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"kept", "new"}));
    DeviceManager n;
    EXPECT_TRUE(n.deleteDeviceWithName("new"));
    EXPECT_EQ(StoredNames(), std::vector<std::string>{"kept"});
    // The first record has by now been loaded and saved again twice, for the addition and for the
    // deletion, and its password must come through both.
    EXPECT_EQ(
        DeviceInfomation::decode(
            platform::UnarchiveRecords(platform::UserDefaults::Standard().ObjectForKey("DeviceObj").Bytes())
                ->at(0)
                .fields)
            ->loginPsw,
        "pw-kept");
}

}  // namespace
