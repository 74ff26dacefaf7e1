// The smart socket's USB dial on raw touches, and its energy statistics,
// sensor settings and password change with the real SDK against devemu as
// a smart socket on loopback, on a manual clock. The device's stored
// configuration and the requests it received are the oracle; the password
// hashes are checked against a separate implementation in Python.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "SmartFixture.h"
#include "app/shell/common/AppLog.h"
#include "app/shell/common/GUI.h"
#include "app/shell/common/XValue.h"
#include "app/smart/IntelligentControlProbe.h"
#include "app/smart/TBCircularSlider.h"
#include "app/socket/BatteryStatVC.h"
#include "app/socket/PicViewController.h"
#include "app/socket/SocketProbe.h"
#include "app/socket/SocketSetPasswordViewController.h"
#include "platform/Gestures.h"
#include "platform/Notifications.h"
#include "support/screen_kit.h"

// Checks the USB dial by feeding touches to a window that each scene builds for itself, and the
// socket's screens by presenting them over a live link to an emulated device. The screen tests
// share a fixture: it starts the device, presents a screen, waits for a result and tidies up. They
// then compare what the screen shows with the requests the device received and, after writes,
// often with what it stored. Time stands still unless a test advances the clock, so waiting for
// anything delayed goes through Until or an explicit Advance. In the tests with a table of cases
// on one device, the order matters wherever a case leaves a stored value behind.
BRINDLE_PRIVATE_NETNS();

using namespace smart_test;
using devemu::AccessorySim;
using platform::PValue;

namespace {

// Expected texts come from this lookup rather than from fixed wording, so a change of language or
// of a translation does not break the comparisons.
std::string TS(const char* key) {
    return GUI::GUI_TS(key);
}

// ---- the USB dial ----

// A USB dial of the screen's size at the window's origin (dial points are
// window points), drawn once as the screen shows it.
struct UsbDialScene {
    // Puts the dial in a key window, since the touches are delivered by window position and not to
    // the dial directly. The display pass comes before any touch because the tests read the
    // handle's place from what was drawn.
    UsbDialScene() {
        window = std::make_shared<platform::Window>(platform::Rect{0, 0, platform::kScreenWidth, 600});
        auto vc = std::make_shared<platform::ViewController>();
        window->SetRootViewController(vc);
        window->MakeKeyAndVisible();
        dial = std::make_shared<TBUSBslider>(platform::Rect{0, 0, 300, 300});
        vc->GetView()->AddSubview(dial);
        platform::View::RunDisplayPass();
        // Records the turn notifications as "name=number" in the order they arrive, so one vector
        // comparison checks names, counts and order together.
        for (const char* n : {"USBtongzhi", "USBtongzhi11", "USBjiantongzhi", "USBjiantongzhi11"})
            platform::NotificationCenter::Default().AddObserver(
                this, n, [this](const platform::Notification& note) {
                    // The pointer form of any_cast gives null on another type instead of throwing.
                    // A notification without a usable number is thus recorded as "?" and fails the
                    // comparison instead of ending the test.
                    const PValue* info = std::any_cast<PValue>(&note.userInfo);
                    const PValue* number = info ? info->Find("number") : nullptr;
                    posted.push_back(note.name + "=" + (number ? std::to_string(number->AsInt()) : "?"));
                });
    }
    // The four observers capture this and append to posted, so they have to go before the members
    // do. One call removes them together because they were registered under the same owner.
    ~UsbDialScene() { platform::NotificationCenter::Default().RemoveObserver(this); }
    // One finger: down at the first point, through the others, up at the last.
    void Drag(const std::vector<platform::Point>& path) {
        // The path must hold at least one point, as front() and back() are read without a check.
        // The last point is delivered twice, as a move and as the release; a path of one point
        // gives a press and a release without a move.
        platform::DeliverTouch(platform::TouchPhase::Began, {path.front()});
        for (size_t i = 1; i < path.size(); i++) {
            platform::DeliverTouch(platform::TouchPhase::Moved, {path[i]});
            // Drawing after every move keeps the handle's place and the dial's text in step with
            // the finger.
            platform::View::RunDisplayPass();
        }
        platform::DeliverTouch(platform::TouchPhase::Ended, {path.back()});
        platform::View::RunDisplayPass();
    }
    platform::Point Handle() const { return DialProbe::HandleCentre(*dial); }
    // Declared before the window and the dial so that it is constructed first and destroyed last,
    // outliving both.
    api_test::PlatformScope main;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<TBUSBslider> dial;
    std::vector<std::string> posted;
};

TEST(UsbDialTest, TheHandleSitsAtTheRoundedRingPointAndDragsStartOnlyStrictlyWithinTwentyFivePoints) {
    {
        UsbDialScene s;
        // r = 90 on the 300-point dial; the first drawing at angle 0 shows the
        // handle at the top: corner (137, 44), centre 15 points further.
        const struct {
            // The expected corners follow x = 47 + 90 cos(angle) and y = 44 - 90 sin(angle),
            // rounded to whole points. For 45 degrees, 47 + 63.64 = 110.64 gives 111 and 44 -
            // 63.64 = -19.64 gives -20.
            int angle;
            double x, y;
        } points[] = {{0, 137, 44}, {90, 47, -46}, {180, -43, 44}, {270, 47, 134}, {45, 111, -20}};
        for (const auto& p : points) {
            EXPECT_EQ(s.dial->pointFromAngle(p.angle).x, p.x) << p.angle;
            EXPECT_EQ(s.dial->pointFromAngle(p.angle).y, p.y) << p.angle;
        }
        EXPECT_EQ(s.Handle().x, 152);
        EXPECT_EQ(s.Handle().y, 59);
    }

    // Offsets from the handle's centre. Each axis is compared by itself, so the reach is a square:
    // (24.9, -24.9) starts a drag although it is about 35 points away, while exactly 25 on one
    // axis does not.
    const struct {
        double dx, dy;
        bool starts;
    } touches[] = {{0, 0, true}, {24.9, -24.9, true}, {25, 0, false}, {0, -25, false}, {-30, 3, false}};
    for (const auto& t : touches) {
        // A new scene per touch, because a drag changes both the handle and the countdown flag
        // that the next case starts from.
        UsbDialScene fresh;
        const platform::Point at{fresh.Handle().x + t.dx, fresh.Handle().y + t.dy};
        platform::DeliverTouch(platform::TouchPhase::Began, {at});
        // The handle grows from 30 to 40 points while it is held, which makes its size the visible
        // sign that a drag has begun.
        EXPECT_EQ(DialProbe::HandleSize(*fresh.dial), t.starts ? 40 : 30) << t.dx << "," << t.dy;
        EXPECT_FALSE(fresh.dial->CanCountdown()) << "every touch stops the countdown's moves";
        platform::DeliverTouch(platform::TouchPhase::Ended, {at});
        EXPECT_EQ(fresh.dial->CanCountdown(), t.starts) << "set again only by the end of a drag";
    }
}

TEST(UsbDialTest, CrossingTheTopCountsTurnsPostsThePairsAndSnapsAtZero) {
    // Clockwise round from the top to just past it; anticlockwise over the
    // top from just right of it.
    const std::vector<platform::Point> clockwise = {{152, 59}, {240, 150}, {150, 240},
                                                    {60, 150}, {100, 80},  {160, 62}};
    const std::vector<platform::Point> back = {{152, 59}, {140, 61}, {100, 80}};
    // The count runs from 0 to 48: one more clockwise crossing at 48 wraps to 0 and still posts.
    // An anticlockwise crossing at 0 posts nothing and sets the dial to 90 instead. An angle of 0
    // in this table means that the text is worked out from the last touch point.
    const struct {
        int turns;
        bool clockwise;
        int turnsAfter;
        std::vector<std::string> posted;
        float angle;
    } cases[] = {
        {0, true, 1, {"USBtongzhi=1", "USBtongzhi11=1"}, 0},
        {48, true, 0, {"USBtongzhi=0", "USBtongzhi11=0"}, 0},
        {2, false, 1, {"USBjiantongzhi=1", "USBjiantongzhi11=1"}, 0},
        {0, false, 0, {}, 90},
    };
    for (const auto& c : cases) {
        UsbDialScene s;
        // Round |turns| times first, from the handle to just right of the top.
        std::vector<platform::Point> before{s.Handle()};
        // Each round skips the first point of the path, which is the starting grip on the handle,
        // so the rounds join into a single drag. It ends at (160, 62), close enough to the top for
        // the next drag, starting at (152, 59), to catch the handle again.
        for (int i = 0; i < c.turns; i++) before.insert(before.end(), clockwise.begin() + 1, clockwise.end());
        if (c.turns) s.Drag(before);
        ASSERT_EQ(DialProbe::Turns(*s.dial), c.turns);
        // The preparatory rounds post notifications as well; only those of the drag under test are
        // to be compared.
        s.posted.clear();
        s.Drag(c.clockwise ? clockwise : back);
        EXPECT_EQ(DialProbe::Turns(*s.dial), c.turnsAfter) << c.turns << " " << c.clockwise;
        EXPECT_EQ(s.posted, c.posted) << c.turns << " " << c.clockwise;
        if (c.angle == 90) {
            EXPECT_EQ(s.dial->Angle(), 90.0f) << "snapped to the zero position";
            // A snapped dial shows six decimals, whereas a dragged one shows a single decimal, so
            // the two branches expect different formats.
            EXPECT_EQ(DialProbe::Text(*s.dial), "90.000000");
        } else {
            const platform::Point last = c.clockwise ? clockwise.back() : back.back();
            // The dial's text is 360 minus the screen angle around the centre (150, 150), with y
            // pointing down. For the last clockwise point (160, 62), atan2(-88, 10) is about
            // -83.5, which becomes 276.5 and is shown as "83.5". For (100, 80) the result is
            // "125.5".
            float a = static_cast<float>(std::atan2(last.y - 150, last.x - 150) * 180 / M_PI);
            if (a < 0) a += 360;
            char text[16];
            std::snprintf(text, sizeof text, "%.1f", 360 - a);
            EXPECT_EQ(DialProbe::Text(*s.dial), text);
        }
    }
}

TEST(UsbDialTest, ThreeOClockIsThreeSixtyAndTurnsCountOnTheNewestUsbDial) {
    UsbDialScene s;
    // At (250, 150) the screen angle is exactly 0, so 360 - 0 is shown as 360.0. Three o'clock
    // never appears as 0 here.
    s.Drag({{152, 59}, {240, 150}, {250, 150}});
    EXPECT_EQ(DialProbe::Text(*s.dial), "360.0");
    EXPECT_FLOAT_EQ(s.dial->Angle(), 360.0f);

    // A newer USB dial (never shown) takes the turns of the shown one; a
    // newer dial of another output does not.
    auto newer = std::make_shared<TBUSBslider>(platform::Rect{0, 0, 300, 300});
    auto other = std::make_shared<TBslider>(platform::Rect{0, 0, 300, 300});
    EXPECT_EQ(TBUSBslider::MostRecent(), newer.get());
    // The finger moves the shown dial, yet the turn is counted on the newest USB dial. The
    // notifications are still posted, with that dial's new count of 1.
    s.Drag({s.Handle(), {150, 240}, {60, 150}, {100, 80}, {160, 62}});
    EXPECT_EQ(DialProbe::Turns(*newer), 1);
    EXPECT_EQ(DialProbe::Turns(*s.dial), 0);
    EXPECT_EQ(DialProbe::Turns(*other), 0);
    EXPECT_EQ(s.posted, (std::vector<std::string>{"USBtongzhi=1", "USBtongzhi11=1"}));
    // Once the newest dial is gone there is no most recent one, although the older, shown dial
    // still exists: the pointer does not fall back to it.
    newer.reset();
    EXPECT_EQ(TBUSBslider::MostRecent(), nullptr);
}

// ---- the screens against the socket ----

constexpr const char* kRecord = "PowerSocket.WorkRecord";

// The device hashes of texts by a separate implementation (Python's MD5),
// in one run of the interpreter.
std::map<std::string, std::string> PyHashes(const std::vector<std::string>& texts) {
    // Every two neighbouring digest bytes are added and taken modulo 62 as an index into the
    // alphabet, which turns 16 bytes into 8 characters. The empty text's MD5 starts d4 1d: 212 +
    // 29 = 241, and 241 % 62 = 55, which is "t". The script drops the leading "x" of each argument
    // before decoding the hex.
    std::string cmd =
        "python3 -c \"import hashlib,sys\n"
        "a='0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz'\n"
        "for h in sys.argv[1:]:\n"
        " d=hashlib.md5(bytes.fromhex(h[1:])).digest()\n"
        " print(''.join(a[(d[2*i]+d[2*i+1])%62] for i in range(8)))\"";
    for (const std::string& t : texts) {
        std::string hex = "x";  // never an empty argument
        // Hex keeps blanks, quotes and UTF-8 bytes out of the shell command line. The loop
        // variable is unsigned because a negative char would be sign-extended and print more than
        // two digits.
        for (unsigned char c : t) {
            char b[3];
            std::snprintf(b, sizeof b, "%02x", c);
            hex += b;
        }
        cmd += " " + hex;
    }
    std::map<std::string, std::string> out;
    FILE* f = popen(cmd.c_str(), "r");
    char line[64];
    // The script prints one line per argument, so lines and texts are matched by order. If Python
    // is missing or stops early, the map stays short, and the caller notices this by its size.
    for (const std::string& t : texts) {
        if (!f || !std::fgets(line, sizeof line, f)) break;
        std::string h = line;
        while (!h.empty() && (h.back() == '\n' || h.back() == '\r')) h.pop_back();
        out[t] = h;
    }
    if (f) pclose(f);
    return out;
}

// Runs each test against a freshly started socket device and remembers the screen last presented,
// so that a test that stops halfway still has its screen closed.
class SocketSettingsTest : public SmartScreenTest {
protected:
    void SetUp() override {
        SmartScreenTest::SetUp();
        StartAccessory(AccessorySim::Kind::kSocket);
    }
    void TearDown() override {
        // Moving the clock on by 5 seconds lets delayed work fire while the screen still exists.
        // After that the alerts are taken away, then the screen itself if it has not closed
        // already, and its reference is dropped before the base class tears down what it ran on.
        main.Clock().Advance(5000);
        main.RunUntilIdle();
        while (auto a = platform::TopAlert()) a->DismissWithClickedButtonIndex(0, false);
        if (opened && opened->PresentingViewController()) opened->DismissViewController(false);
        opened.reset();
        SmartScreenTest::TearDown();
    }
    // Keeps a reference for TearDown and returns the screen with its own type. Since only one
    // screen is remembered, a loop has to dismiss each screen before presenting the next.
    template <class T>
    std::shared_ptr<T> Present(std::shared_ptr<T> vc) {
        opened = vc;
        EXPECT_TRUE(root->PresentViewController(vc, false));
        main.RunUntilIdle();
        return vc;
    }
    // Runs the main loop, moving the clock on while nothing is left to do.
    bool Until(const std::function<bool()>& pred) {
        // Moves the manual clock by at most 300 steps of 100 ms, 30 seconds in all. The clock may
        // therefore have advanced by the time this returns, which rules it out before a check of
        // exact timing. The predicate is called repeatedly.
        for (int i = 0; i < 300; i++) {
            if (main.RunUntil(pred, 100)) return true;
            main.Clock().Advance(100);
        }
        return false;
    }
    int StoredInt(const char* name, const char* member) {
        std::string json;
        EXPECT_TRUE(emu->GetConfig(name, &json));
        // This local root hides the fixture's member of the same name. Missing members, members
        // that are not numbers and JSON that does not parse all give -999, because the cJSON calls
        // accept null.
        cJSON* root = cJSON_Parse(json.c_str());
        const cJSON* v = cJSON_GetObjectItemCaseSensitive(root, member);
        const int n = cJSON_IsNumber(v) ? v->valueint : -999;
        cJSON_Delete(root);
        return n;
    }
    std::vector<Seen> Writes() {
        std::vector<Seen> out;
        for (auto& s : ConfigRequests())
            if (s.msgId == DEVPTL_CONFIG_SET_REQ) out.push_back(s);
        return out;
    }
    // Looks through the device's whole request log, as password changes and logins are not
    // configuration requests.
    std::vector<std::string> Bodies(int msgId) {
        std::vector<std::string> out;
        for (auto& rec : emu->Requests())
            if (rec.packet.msgId == msgId) out.push_back(rec.packet.Text());
        return out;
    }
    std::shared_ptr<platform::ViewController> opened;
};

// The cell the list's data gives for |row| (the screen's own answer, shown or not).
std::string Detail(BatteryStatVC& vc, int row) {
    auto* table = screen_kit::Find<platform::TableView>(vc, BatteryStatProbe(vc).Table());
    // "?" stands for a missing table or cell and so differs from "", which a row without data
    // returns.
    if (!table) return "?";
    auto cell = std::dynamic_pointer_cast<BatteryInfoCell>(vc.CellForRow(*table, {0, row}));
    return cell ? BatteryStatProbe::Detail(*cell).Text() : "?";
}

TEST_F(SocketSettingsTest, EnergyRowsShowTheRecordInDataModelOrder) {
    auto vc = std::make_shared<BatteryStatVC>(kAddr);
    Present(vc);
    // Nine rows are the settings row and eight values; reaching that number shows that the record
    // has been read.
    ASSERT_TRUE(Until([&] { return BatteryStatProbe(*vc).Table().NumberOfRows(0) == 9; }));
    EXPECT_FALSE(platform::ProgressHud::Shared().IsVisible());
    const std::string degree = TS("degree");
    // Starts at row 1, hence the index shifted by one below. A duration begins at its largest unit
    // that is not zero and keeps the zeros after it: 90061 seconds give 1 day, 1 hour, 1 minute, 1
    // second, 3600 give 1 hour, 0 minutes, 0 seconds, and 59 give seconds alone.
    const std::vector<std::string> want = {
        "1.500000" + degree,
        "0.500000" + degree,
        "0.000000" + degree,
        "1" + TS("day2") + "1" + TS("hour") + "1" + TS("minute") + "1" + TS("s"),
        "1" + TS("hour") + "0" + TS("minute") + "0" + TS("s"),
        "59" + TS("s"),
        "0",
        "100" + degree,
    };
    for (int row = 1; row <= 8; row++) EXPECT_EQ(Detail(*vc, row), want[row - 1]) << row;
    EXPECT_EQ(Detail(*vc, 0), TS("Settings"));
    const auto reads = ConfigRequests();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].name, kRecord);
}

TEST_F(SocketSettingsTest, ThePowerEntryDecidesWhatIsWrittenAndASuccessReadsAgain) {
    // A number at the start of the text counts, with blanks before it and text after it ignored.
    // The fraction is cut off and the value is capped at 9999. Whatever then is not at least 1
    // sends nothing: 0.5 is cut to 0, and "0x10" is not read as sixteen.
    const struct {
        const char* text;
        int sent;  // -1: nothing
    } cases[] = {{"12.7", 12}, {"20000", 9999}, {" 42 W", 42}, {"1e3", 1000}, {"0", -1},   {"-5", -1},
                 {"abc", -1},  {"", -1},        {"nan", -1},   {"inf", -1},   {"0.5", -1}, {"0x10", -1}};
    std::vector<std::string> appLog;
    SetAppLogSink([&](const std::string& line) { appLog.push_back(line); });
    auto vc = std::make_shared<BatteryStatVC>(kAddr);
    Present(vc);
    ASSERT_TRUE(Until([&] { return BatteryStatProbe(*vc).Table().NumberOfRows(0) == 9; }));
    for (const auto& c : cases) {
        // Emptied for each case so that the first request seen is this case's write and the second
        // the read that follows it.
        emu->ClearRequests();
        ASSERT_TRUE(screen_kit::SelectRow(*vc, BatteryStatProbe(*vc).Table(), 0));
        ASSERT_TRUE(BatteryStatProbe(*vc).PowerView()) << c.text;
        auto* pop = screen_kit::Find<SetPowerView>(*vc, *BatteryStatProbe(*vc).PowerView());
        ASSERT_TRUE(pop) << c.text;
        ASSERT_TRUE(screen_kit::TypeIn(*pop, SetPowerProbe(*pop).Field(), c.text));
        pop->btnConfirmClicked();
        if (c.sent < 0) {
            main.RunUntilIdle();
            EXPECT_TRUE(Writes().empty()) << c.text;
            EXPECT_TRUE(pop->Superview()) << "the pop-up stays open: " << c.text;
            pop->btnCancelClicked();
            EXPECT_FALSE(pop->Superview());
            continue;
        }
        EXPECT_FALSE(pop->Superview()) << c.text;
        // Two requests alone only prove that the second read was sent. Waiting for the indicator
        // to go as well means its answer has arrived, which the check of row 8 needs.
        ASSERT_TRUE(Until([&] {
            return ConfigRequests().size() >= 2 && !platform::ProgressHud::Shared().IsVisible();
        })) << c.text;
        const auto seen = ConfigRequests();
        EXPECT_EQ(seen[0].msgId, DEVPTL_CONFIG_SET_REQ);
        EXPECT_EQ(seen[1].msgId, DEVPTL_CONFIG_GET_REQ) << "a success reads again";
        // The written object is nested under the configuration's name. The nodes below belong to
        // body, so they may be used only until it is deleted.
        cJSON* body = cJSON_Parse(seen[0].body.c_str());
        const cJSON* inner = cJSON_GetObjectItemCaseSensitive(body, kRecord);
        const cJSON* power = cJSON_GetObjectItemCaseSensitive(inner, "DevicePower");
        ASSERT_TRUE(cJSON_IsNumber(power)) << c.text;
        EXPECT_EQ(power->valuedouble, c.sent) << c.text;
        const cJSON* type = cJSON_GetObjectItemCaseSensitive(inner, "DeviceType");
        EXPECT_TRUE(cJSON_IsNumber(type) && type->valuedouble == 0);
        EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItemCaseSensitive(inner, "SetDefault")));
        cJSON_Delete(body);
        EXPECT_EQ(StoredInt(kRecord, "DevicePower"), c.sent);
        EXPECT_EQ(StoredInt(kRecord, "TotalEnergy"), 90000) << "the counters stay";
        EXPECT_EQ(Detail(*vc, 8), std::to_string(c.sent) + TS("degree"));
    }
    SetAppLogSink(nullptr);
    // The request is logged by name and length, not printed whole.
    size_t named = 0;
    // rfind with position 0 tests whether the line begins with the text, and the comparison adds 1
    // for each such line. The total has to equal the four cases that were sent.
    for (const std::string& line : appLog) {
        named += line.rfind(std::string(kRecord) + " write: ", 0) == 0;
        EXPECT_EQ(line.find("DevicePower"), std::string::npos) << line;
    }
    EXPECT_EQ(named, 4u);
}

TEST_F(SocketSettingsTest, FailedWritesAndReadsShowTheirErrorsAndAnEmptyListShowsBlankRows) {
    auto vc = std::make_shared<BatteryStatVC>(kAddr);
    Present(vc);
    ASSERT_TRUE(Until([&] { return BatteryStatProbe(*vc).Table().NumberOfRows(0) == 9; }));
    // Set only after the first read has succeeded, so the list holds values when the write fails.
    // The write case has to come first, because it checks that those values remain, while the read
    // case empties the list.
    sim->SetFailure(kRecord, AccessorySim::Fail::kRet, 103);
    const struct {
        bool write;
        const char* message;
    } cases[] = {{true, "Set_Failed"}, {false, "Get_Failed"}};
    for (const auto& c : cases) {
        if (c.write) {
            vc->SetPower(true, 50);
        } else {
            vc->prepareMyData();
            EXPECT_EQ(BatteryStatProbe(*vc).Table().NumberOfRows(0), 9)
                << "the row count stays while the list is empty";
            for (int row = 1; row <= 8; row++) EXPECT_EQ(Detail(*vc, row), "") << row;
        }
        ASSERT_TRUE(Until([&] { return platform::TopAlert() != nullptr; })) << c.message;
        EXPECT_FALSE(platform::ProgressHud::Shared().IsVisible());
        EXPECT_EQ(platform::TopAlert()->Message(), TS(c.message));
        if (c.write) {
            EXPECT_EQ(Detail(*vc, 1), "1.500000" + TS("degree")) << "a failed write keeps the values";
        }
        platform::TopAlert()->DismissWithClickedButtonIndex(0, false);
        main.RunUntilIdle();
    }
}

TEST_F(SocketSettingsTest, TheSensorScreenReadsThreeConfigurationsAndShowsThem) {
    // Level 0 is high, 1 medium and 2 low; 3 selects no button. A switch is on for any value other
    // than 0, which is why a flip of 2 is tried.
    const struct {
        int flip, ban, level;
        bool high, medium, low;
    } cases[] = {{0, 1, 0, true, false, false},
                 {2, 0, 1, false, true, false},
                 {1, 1, 2, false, false, true},
                 {0, 0, 3, false, false, false}};
    for (const auto& c : cases) {
        sim->SetMember("PowerSocket.Image", "flip", std::to_string(c.flip));
        sim->SetMember("PowerSocket.BanLed", "Banstatus", std::to_string(c.ban));
        sim->SetMember("PowerSocket.Sensitive", "Sensitive", std::to_string(c.level));
        emu->ClearRequests();
        auto vc = std::make_shared<PicViewController>(kAddr);
        Present(vc);
        ASSERT_TRUE(Until([&] { return !platform::ProgressHud::Shared().IsVisible(); })) << c.level;
        const auto seen = ConfigRequests();
        // Exactly three requests also shows that setting the switches from the answers does not
        // write them back to the device.
        ASSERT_EQ(seen.size(), 3u) << "reads only";
        EXPECT_EQ(seen[0].name, "PowerSocket.Image");
        EXPECT_EQ(seen[1].name, "PowerSocket.BanLed");
        EXPECT_EQ(seen[2].name, "PowerSocket.Sensitive");
        EXPECT_EQ(PicSettingProbe(*vc).FlipSwitch().On(), c.flip != 0);
        EXPECT_EQ(PicSettingProbe(*vc).LightSwitch().On(), c.ban != 0);
        EXPECT_EQ(PicSettingProbe(*vc).High().Selected(), c.high) << c.level;
        EXPECT_EQ(PicSettingProbe(*vc).Medium().Selected(), c.medium) << c.level;
        EXPECT_EQ(PicSettingProbe(*vc).Low().Selected(), c.low) << c.level;
        vc->DismissViewController(false);
        main.RunUntilIdle();
    }
}

TEST_F(SocketSettingsTest, AChangedControlWritesItsIntegerAndASuccessClosesAfterATenthOfASecond) {
    const struct {
        const char* what;
        const char* name;
        const char* member;
        int value;
    } cases[] = {{"high", "PowerSocket.Sensitive", "Sensitive", 0},
                 {"low", "PowerSocket.Sensitive", "Sensitive", 2},
                 {"flip", "PowerSocket.Image", "flip", 1},
                 {"ban", "PowerSocket.BanLed", "Banstatus", 0}};
    for (const auto& c : cases) {
        // The "high" and "low" cases leave 0 and 2 on the device, so the level goes back to medium
        // before each screen opens. The other two settings are each changed by one case only and
        // need no reset.
        sim->SetMember("PowerSocket.Sensitive", "Sensitive", "1");
        auto vc = std::make_shared<PicViewController>(kAddr);
        Present(vc);
        ASSERT_TRUE(Until([&] { return !platform::ProgressHud::Shared().IsVisible(); }));
        emu->ClearRequests();
        // Medium is the device's level: tapping it again sends nothing.
        screen_kit::Find(*vc, PicSettingProbe(*vc).Medium())->Tap({15, 15});
        const std::string w = c.what;
        if (w == "high")
            screen_kit::Find(*vc, PicSettingProbe(*vc).High())->Tap({15, 15});
        else if (w == "low")
            screen_kit::Find(*vc, PicSettingProbe(*vc).Low())->Tap({15, 15});
        else if (w == "flip")
            screen_kit::Find(*vc, PicSettingProbe(*vc).FlipSwitch())->Tap({5, 5});
        else
            screen_kit::Find(*vc, PicSettingProbe(*vc).LightSwitch())->Tap({5, 5});
        if (w == "high" || w == "low") {
            EXPECT_EQ(PicSettingProbe(*vc).High().Selected(), w == "high") << "at once, before the answer";
            EXPECT_EQ(PicSettingProbe(*vc).Low().Selected(), w == "low");
            EXPECT_FALSE(PicSettingProbe(*vc).Medium().Selected());
        }
        // Waits without Until, which would move the clock and might close the screen before the
        // check at 99 ms.
        ASSERT_TRUE(main.RunUntil([&] {
            return platform::ProgressHud::Shared().IsVisible() &&
                   platform::ProgressHud::Shared().Status() == TS("success");
        })) << c.what;
        const auto writes = Writes();
        // A single write also proves that the earlier tap on the medium button sent nothing.
        ASSERT_EQ(writes.size(), 1u) << c.what;
        EXPECT_EQ(writes[0].name, c.name);
        cJSON* body = cJSON_Parse(writes[0].body.c_str());
        const cJSON* v =
            cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(body, c.name), c.member);
        ASSERT_TRUE(cJSON_IsNumber(v)) << "an integer, not a text: " << writes[0].body;
        EXPECT_EQ(v->valuedouble, c.value);
        cJSON_Delete(body);
        EXPECT_EQ(StoredInt(c.name, c.member), c.value);
        main.Clock().Advance(99);
        main.RunUntilIdle();
        EXPECT_TRUE(vc->PresentingViewController()) << "not before 0.1 s";
        main.Clock().Advance(1);
        main.RunUntilIdle();
        EXPECT_FALSE(vc->PresentingViewController()) << c.what;
        EXPECT_FALSE(platform::ProgressHud::Shared().IsVisible());
        main.Clock().Advance(1000);
        main.RunUntilIdle();
    }
}

TEST_F(SocketSettingsTest, AFailedSensitivityReadTakesTheIndicatorAwayWithTheError) {
    // Only the last of the three reads fails, so the screen has already had two good answers when
    // the error comes. It then stays open with no level selected.
    sim->SetFailure("PowerSocket.Sensitive", AccessorySim::Fail::kRet, 103);
    auto vc = std::make_shared<PicViewController>(kAddr);
    Present(vc);
    ASSERT_TRUE(Until([&] { return platform::TopAlert() != nullptr; }));
    EXPECT_FALSE(platform::ProgressHud::Shared().IsVisible());
    EXPECT_FALSE(PicSettingProbe(*vc).High().Selected() || PicSettingProbe(*vc).Medium().Selected() ||
                 PicSettingProbe(*vc).Low().Selected());
    EXPECT_TRUE(vc->PresentingViewController());
}

TEST_F(SocketSettingsTest, PasswordChangeSendsTheHashesOnceAndTheDeviceTakesTheNewPassword) {
    auto hashes = PyHashes({"", "Secret-1", "wrong", "x", "密码 ü"});
    // Asks count first, because operator[] alone would add an empty entry for an unknown text.
    // Such a text gives "?", which fails the comparison visibly.
    auto PyHash = [&](const std::string& t) { return hashes.count(t) ? hashes[t] : std::string("?"); };
    ASSERT_EQ(hashes.size(), 5u);
    EXPECT_EQ(SocketSetPasswordViewController::Hash(""), PyHash(""));
    std::vector<std::string> appLog;
    SetAppLogSink([&](const std::string& line) { appLog.push_back(line); });
    // The rows build on one another: each old password has to be the one the last accepted row
    // set. The row with "wrong" is refused and leaves "Secret-1" in force for the row after it.
    const struct {
        const char* old;
        const char* next;
        const char* again;
        bool sent, accepted;
    } cases[] = {
        {"", "Secret-1", "secret-1", false, false},  // differ only in case
        {"", "Secret-1", "Secret-1", true, true},    // the factory password is empty
        {"wrong", "x", "x", true, false},
        {"Secret-1", "密码 ü", "密码 ü", true, true},
        {"密码 ü", "", "", true, true},
    };
    std::string current = "";
    for (const auto& c : cases) {
        emu->ClearRequests();
        auto vc = std::make_shared<SocketSetPasswordViewController>();
        Present(vc);
        ASSERT_TRUE(screen_kit::Type(*vc, SocketSetPasswordProbe(*vc).OldField(), c.old));
        ASSERT_TRUE(screen_kit::Type(*vc, SocketSetPasswordProbe(*vc).NewField(), c.next));
        ASSERT_TRUE(screen_kit::Type(*vc, SocketSetPasswordProbe(*vc).AgainField(), c.again));
        vc->btnSaveClicked();
        vc->btnSaveClicked();  // a second tap while the first is on its way
        if (!c.sent) {
            EXPECT_EQ(platform::ProgressHud::Shared().Status(),
                      TS("Twice input the new password is not the same"));
            main.RunUntilIdle();
            EXPECT_TRUE(Bodies(DEVPTL_MODIFY_PASSWORD_REQ).empty());
        } else {
            // The indicator stays in its progress kind until the answer replaces it with a success
            // or failure message, so the change of kind marks the end of the request.
            ASSERT_TRUE(Until([&] {
                return platform::ProgressHud::Shared().GetKind() != platform::HudKind::Progress;
            })) << c.next;
            const auto bodies = Bodies(DEVPTL_MODIFY_PASSWORD_REQ);
            // Save was pressed twice, so one body means that the second press was ignored while
            // the first request was pending.
            ASSERT_EQ(bodies.size(), 1u) << c.next;
            cJSON* root = cJSON_Parse(bodies[0].c_str());
            cJSON* cmd = cJSON_GetObjectItemCaseSensitive(root, "ModifyPassword");
            // Takes the fields from the nested "ModifyPassword" object if there is one, and
            // otherwise from the top level.
            if (!cmd) cmd = root;
            auto text = [&](const char* key) {
                const cJSON* v = cJSON_GetObjectItemCaseSensitive(cmd, key);
                return std::string(cJSON_IsString(v) ? v->valuestring : "?");
            };
            EXPECT_EQ(text("EncryptType"), "MD5");
            EXPECT_EQ(text("UserName"), "admin");
            EXPECT_EQ(text("PassWord"), PyHash(c.old)) << c.old;
            EXPECT_EQ(text("NewPassWord"), PyHash(c.next)) << c.next;
            cJSON_Delete(root);
            EXPECT_EQ(platform::ProgressHud::Shared().Status(), TS(c.accepted ? "save_s" : "save_f"));
            EXPECT_EQ(vc->PresentingViewController() == nullptr, c.accepted);
            if (c.accepted) current = c.next;
            // Compared after refusals too: the device's hash then still has to be that of the last
            // accepted password.
            EXPECT_EQ(emu->CurrentPasswordHash(), PyHash(current));
        }
        // Clears the message so that the next case cannot mistake this result for its own.
        platform::ProgressHud::Shared().Dismiss();
        if (vc->PresentingViewController()) vc->DismissViewController(false);
        main.Clock().Advance(1000);
        main.RunUntilIdle();
    }
    SetAppLogSink(nullptr);
    // The hashes let one log in: no log line shows them.
    for (const char* password : {"Secret-1", "wrong", "x", "密码 ü"})
        for (const std::string& line : appLog)
            EXPECT_EQ(line.find(PyHash(password)), std::string::npos) << line;
}

TEST_F(SocketSettingsTest, APasswordAnswerWithoutRetIsAFailure) {
    // Replaces the device's answer with one that has the matching message number and sequence but
    // no result code. Without a code the screen has to report failure and stay open rather than
    // assume success.
    emu->SetHandler(DEVPTL_MODIFY_PASSWORD_REQ,
                    [](devemu::DevEmu&, devemu::Link& l, const devemu::Packet& p) {
                        l.SendJson(DEVPTL_MODIFY_PASSWORD_REQ + 1, p.seq, "{\"Name\":\"ModifyPassword\"}");
                    });
    auto vc = std::make_shared<SocketSetPasswordViewController>();
    Present(vc);
    vc->btnSaveClicked();
    ASSERT_TRUE(
        Until([&] { return platform::ProgressHud::Shared().GetKind() != platform::HudKind::Progress; }));
    EXPECT_EQ(platform::ProgressHud::Shared().Status(), TS("save_f"));
    EXPECT_TRUE(vc->PresentingViewController());
}

TEST_F(SocketSettingsTest, AfterAChangeALoginWithTheNewPasswordSucceeds) {
    auto vc = std::make_shared<SocketSetPasswordViewController>();
    Present(vc);
    // The old password field is left empty because that is the factory password of the fresh
    // device.
    ASSERT_TRUE(screen_kit::Type(*vc, SocketSetPasswordProbe(*vc).NewField(), "Secret-1"));
    ASSERT_TRUE(screen_kit::Type(*vc, SocketSetPasswordProbe(*vc).AgainField(), "Secret-1"));
    vc->btnSaveClicked();
    ASSERT_TRUE(
        Until([&] { return platform::ProgressHud::Shared().GetKind() != platform::HudKind::Progress; }));
    ASSERT_EQ(platform::ProgressHud::Shared().Status(), TS("save_s"));

    WndScope w(KIV_RegWnd(&r));
    SDelivered got;
    // The new password in the list: the next login succeeds.
    SDBDeviceInfo d{};
    std::snprintf(d.Devmac, sizeof d.Devmac, "%s", kAddr);
    std::snprintf(d.loginName, sizeof d.loginName, "admin");
    std::snprintf(d.loginPsw, sizeof d.loginPsw, "Secret-1");
    d.nPort = emu->Port();
    // The final 8 is the sequence number under which the result is awaited on the next line.
    ASSERT_EQ(KIV_SysChangeDevInfo(w.get(), &d, "", "", 8), 0);
    ASSERT_TRUE(RunUntilResult(r, 5005, 8, &got));
    ASSERT_GE(got.param1, 0);
    // Logged out: the next read logs in again, with the new password.
    emu->ClearRequests();
    // The links are cut so that the next read cannot use the existing session. The log was emptied
    // just before, so a login found in it afterwards must be a new one.
    emu->DropLinks();
    int seq = 100;
    // Each try sends the read again under a new sequence number, so a late answer to an earlier
    // try is not taken for the current one. A refused call or a failed result just leads to
    // another try until Until gives up.
    ASSERT_TRUE(Until([&] {
        if (KIV_DevGetConfigJson(w.get(), kAddr, kRecord, 1024, -2, 15000, ++seq) != 0) return false;
        SDelivered again;
        return RunUntilResult(r, EMSG_DEV_GET_CONFIG_JSON, seq, &again) && again.param1 >= 1;
    }));
    EXPECT_FALSE(Bodies(DEVPTL_LOGIN_REQ).empty()) << "a new login";
}

}  // namespace
