// The control endpoint over real loopback HTTP, on the manual clock: access
// checks, bounds, the tree with its long poll, and every action.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/CollectionView.h"
#include "platform/Controllers.h"
#include "platform/DatePicker.h"
#include "platform/Dump.h"
#include "platform/Endpoint.h"
#include "platform/Gestures.h"
#include "platform/Image.h"
#include "platform/LongPress.h"
#include "platform/Network.h"
#include "platform/Notifications.h"
#include "platform/Orientation.h"
#include "platform/Pan.h"
#include "platform/PhotoLibrary.h"
#include "platform/ScrollView.h"
#include "platform/SegmentedControl.h"
#include "platform/Slider.h"
#include "platform/SocialShare.h"
#include "platform/TableView.h"
#include "platform/VideoView.h"
#include "platform/Views.h"
#include "support/Threads.h"
#include "tests/platform/HttpClient.h"
#include "tests/platform/PlatformFixture.h"

using namespace platform;
using namespace platform_test;
using Strings = std::vector<std::string>;

namespace {

// Data source and delegate in one object. Its log takes selections, deletions and drags in the
// order the table reports them, so a test can compare the whole sequence at once.
class Rows : public TableViewDataSource, public TableViewDelegate {
public:
    Strings items{"a", "b", "c"};
    Strings log;
    int NumberOfRows(TableView&, int) override { return static_cast<int>(items.size()); }
    std::shared_ptr<TableViewCell> CellForRow(TableView& t, IndexPath p) override {
        auto c = t.DequeueReusableCell("cell");
        c->TextLabel()->SetText(items[static_cast<size_t>(p.row)]);
        return c;
    }
    bool CanEditRow(TableView&, IndexPath) override { return true; }
    // The text is logged before the erase, because afterwards the same index names the next row:
    // deleting row 0 of a, b, c logs "delete a" and leaves b, c. The reload comes last so that the
    // table asks for the shorter count.
    void CommitDelete(TableView& t, IndexPath p) override {
        log.push_back("delete " + items[static_cast<size_t>(p.row)]);
        items.erase(items.begin() + p.row);
        t.ReloadData();
    }
    void DidSelectRow(TableView&, IndexPath p) override {
        log.push_back("select " + items[static_cast<size_t>(p.row)]);
    }
    // The offset is cut to a whole number and taken at the moment the finger lifts, so a pull
    // shows up as a negative value such as "drag -80".
    void DidEndDragging(TableView& t, bool) override {
        log.push_back("drag " + std::to_string(int(t.ContentOffset().y)));
    }
};

// Keeps the two outcomes of a touch apart, so a test can tell a press from a tap and see that a
// touch did not count as both. The points it stores are in its own coordinates: with its frame at
// (0, 400), a press at (25, 425) in the window arrives as (25, 25).
class Pressable : public View, public LongPressTarget {
public:
    using View::View;
    std::vector<Point> presses;
    int taps = 0;
    void LongPressBegan(Point p) override { presses.push_back(p); }
    void Tap(Point) override { taps++; }
};

// The screen that the endpoint tests act on. Its frames are part of the tests, which send raw
// window coordinates: (30, 70) lies in the button, which spans y 60 to 100, and (250, 380) lies in
// the pager, which spans y 340 to 440. Moving a view here means changing those numbers too.
class Screen : public ViewController {
public:
    std::shared_ptr<Label> label;
    std::shared_ptr<Button> button;
    std::shared_ptr<TextField> field, secret;
    std::shared_ptr<Switch> toggle;
    std::shared_ptr<SegmentedControl> segment;
    std::shared_ptr<TableView> table;
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    std::shared_ptr<ScrollView> pager;
    // Counts the button's actions, so a test can show that a blocked or dropped tap did not reach
    // it. The label shows the same number, "tapped 1" after the first.
    int taps = 0;
    void LoadView() override {
        SetView(std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight}));
        label = std::make_shared<Label>(Rect{20, 20, 280, 30}, "start");
        button = std::make_shared<Button>(Rect{20, 60, 280, 40});
        button->SetTitle("Go");
        button->AddAction(kTouchUpInside,
                          [this](Control&) { label->SetText("tapped " + std::to_string(++taps)); });
        field = std::make_shared<TextField>(Rect{20, 110, 280, 30});
        secret = std::make_shared<TextField>(Rect{20, 150, 280, 30});
        secret->SetSecureTextEntry(true);
        toggle = std::make_shared<Switch>(Rect{20, 190, 0, 0});
        toggle->AddAction(kValueChanged, [this](Control&) { label->SetText(toggle->On() ? "on" : "off"); });
        segment = std::make_shared<SegmentedControl>(Strings{"x", "y", "z"}, Rect{100, 190, 210, 30});
        segment->SetSelectedSegmentIndex(0);
        segment->AddAction(kValueChanged, [this](Control&) {
            label->SetText("segment " + std::to_string(segment->SelectedSegmentIndex()));
        });
        // The height matters to the row test: rows 0 and 1 can be tapped in these 88 points, while
        // row 2 lies below them and is answered with 409.
        table = std::make_shared<TableView>(Rect{0, 240, 320, 88});
        table->RegisterCell("cell",
                            [](const std::string& id) { return std::make_shared<TableViewCell>(id); });
        table->SetDataSource(rows);
        table->SetDelegate(rows);
        table->SetRefreshControl(std::make_shared<RefreshControl>());
        table->GetRefreshControl()->AddAction(kValueChanged,
                                              [this](Control&) { rows->log.push_back("pull"); });
        pager = std::make_shared<ScrollView>(Rect{0, 340, 320, 100});
        // Twice the pager's width of 320, which makes two pages, at offsets 0 and 320. The second
        // is also the furthest offset at which the pager comes to rest.
        pager->SetContentSize({640, 0});
        pager->SetPagingEnabled(true);
        for (auto v :
             std::vector<std::shared_ptr<View>>{label, button, field, secret, toggle, segment, table, pager})
            GetView()->AddSubview(v);
        // Comes after the cell registration and the data source, since building rows uses both.
        table->ReloadData();
    }
};

// Puts the screen in a visible window and starts an endpoint for it. The test body runs on the
// main thread, which is also the thread that must turn the loop for actions and tree dumps to be
// answered, so requests are sent from a second thread through Call. A test that wants a blocked
// main thread calls Http directly instead.
class EndpointTest : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        screen_ = std::make_shared<Screen>();
        window_ = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
        window_->SetRootViewController(screen_);
        window_->MakeKeyAndVisible();
        // Runs the work that showing the window has queued, so the first request meets a settled
        // screen.
        Clock().RunUntilIdle();
        StartEndpoint(10000);
    }
    void TearDown() override {
        // The endpoint goes before the base fixture is torn down, so it is no longer serving when
        // the state beneath it is taken away.
        endpoint_.reset();
        PlatformTest::TearDown();
    }
    // Replaces the running endpoint, so a test can call it again for shorter or longer limits. The
    // port and token are read anew from the new endpoint, and a request built from earlier values
    // would miss it. It returns void because ASSERT_TRUE needs that.
    void StartEndpoint(int64_t mainWaitMs, int64_t headDeadlineMs = 10000) {
        endpoint_.reset();
        EndpointOptions o;
        o.mainWaitMs = mainWaitMs;
        o.headDeadlineMs = headDeadlineMs;
        o.longPollMs = 3000;
        // Kept small so that a body of 5000 bytes is already too large in the bounds test.
        o.maxBody = 4096;
        endpoint_ = std::make_unique<ControlEndpoint>(o);
        std::string error;
        ASSERT_TRUE(endpoint_->Start(&error)) << error;
        port_ = endpoint_->Port();
        token_ = endpoint_->Token();
    }
    // Runs the request on another thread while this (main) thread runs the loop.
    HttpReply Call(const std::string& method, const std::string& path, const std::string& body = "") {
        // Capturing by reference works because Call does not return before f.get(), so the
        // arguments outlive the request.
        auto f = std::async(std::launch::async, [&] { return Http(port_, method, path, token_, body); });
        // A wait of zero seconds asks whether the reply is there without blocking, so the loop
        // keeps turning and can run the action the endpoint hands to this thread. Blocking on f at
        // once would keep the loop from running it.
        EXPECT_TRUE(
            Clock().RunUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                             std::chrono::seconds(30)));
        return f.get();
    }
    // Goes through Call, so the main loop turns while the tree is made. A body that is not JSON
    // gives an empty value.
    PValue Tree() {
        HttpReply r = Call("GET", "/tree");
        EXPECT_EQ(r.status, 200);
        auto v = FromJson(r.body, nullptr);
        return v ? *v : PValue();
    }
    std::string Id(const View& v) { return std::to_string(v.Id()); }

    std::shared_ptr<Screen> screen_;
    std::shared_ptr<Window> window_;
    std::unique_ptr<ControlEndpoint> endpoint_;
    int port_ = 0;
    std::string token_;
};

}  // namespace

TEST_F(EndpointTest, EveryRequestNeedsTheTokenAndTheEndpointsOwnHost) {
    EXPECT_EQ(endpoint_->PageUrl(), "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_);
    EXPECT_EQ(token_.size(), 32u);
    const std::string host = "127.0.0.1:" + std::to_string(port_);
    // Several rows are almost right, to show that whole values are compared: the token without its
    // last character, the host without its port, and the host with one more digit after its port
    // are all answered 403.
    struct Case {
        std::string path, token, host;
        int status;
    } cases[] = {
        {"/tree", "", "", 403},
        {"/tree", std::string(32, '0'), "", 403},
        {"/tree", token_.substr(0, 31), "", 403},
        {"/tree", token_, "evil.example:" + std::to_string(port_), 403},  // a rebound name
        {"/tree", token_, "127.0.0.1:1", 403},
        {"/tree", token_, "127.0.0.1", 403},
        {"/tree", token_, "127.0.0.1:" + std::to_string(port_) + "0", 403},
        {"/tree", token_, "[::1]:" + std::to_string(port_), 200},
        {"/tree", token_, "", 200},
        {"/tree", token_, "localhost:" + std::to_string(port_), 200},
        {"/?token=" + token_, "", "", 200},
        {"/tree?token=" + token_, "", "", 200},
        {"/?token=", "", "", 403},
    };
    for (auto& c : cases) {
        auto f =
            std::async(std::launch::async, [&] { return Http(port_, "GET", c.path, c.token, "", c.host); });
        ASSERT_TRUE(Clock().RunUntil(
            [&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        HttpReply r = f.get();
        EXPECT_EQ(r.status, c.status) << c.path << " " << c.host;
        if (c.status == 403) {
            EXPECT_EQ(r.body.find("Tap"), std::string::npos);
        }
    }
    // No Host header at all.
    EXPECT_EQ(SendRaw(port_, "GET /tree HTTP/1.1\r\nX-Brindle-Token: " + token_ + "\r\n\r\n").status, 403);
    HttpReply page = Call("GET", "/?token=" + token_);
    EXPECT_NE(page.head.find("Content-Security-Policy"), std::string::npos);
    // The page's own address carries the token, and this policy keeps the browser from passing
    // that address on in a Referer header.
    EXPECT_NE(page.head.find("Referrer-Policy: no-referrer"), std::string::npos);
    EXPECT_NE(page.body.find("<script>"), std::string::npos);
}

TEST_F(EndpointTest, RequestsAreBoundedAndMalformedOnesRefused) {
    // A valid host and token go into the raw requests below, so each is refused for its own fault
    // and not with 403 by the access check.
    const std::string host =
        "Host: 127.0.0.1:" + std::to_string(port_) + "\r\nX-Brindle-Token: " + token_ + "\r\n";
    // The fixture sets maxBody to 4096, so 5000 bytes are over the limit. The answer is 413 and
    // not the 400 that a body of blanks would earn as JSON.
    EXPECT_EQ(Call("POST", "/tap", std::string(5000, ' ')).status, 413);
    EXPECT_EQ(
        SendRaw(port_, "GET /tree HTTP/1.1\r\n" + host + "X-Pad: " + std::string(20000, 'a') + "\r\n\r\n")
            .status,
        431);
    EXPECT_EQ(SendRaw(port_, "POST /tap HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n")
                  .status,
              501);
    // A length must be plain digits. A sign is refused, so a negative number is not taken for a
    // size.
    EXPECT_EQ(SendRaw(port_, "POST /tap HTTP/1.1\r\n" + host + "Content-Length: -1\r\n\r\n").status, 400);
    EXPECT_EQ(SendRaw(port_, "GET /tree HTTP/2.0\r\n" + host + "\r\n").status, 505);
    // Two spaces after the method break the request line, which is method, target and version with
    // one space between them.
    EXPECT_EQ(SendRaw(port_, "GET  /tree HTTP/1.1\r\n" + host + "\r\n").status, 400);
    // Three ways for a body to fail: it is not JSON, it is JSON but no object, or it is an object
    // that names no place to tap.
    EXPECT_EQ(Call("POST", "/tap", "{not json").status, 400);
    EXPECT_EQ(Call("POST", "/tap", "[1,2]").status, 400);
    EXPECT_EQ(Call("POST", "/tap", "{}").status, 400);
    // A known path with the wrong method is 405, while a path that is not known at all is 404.
    EXPECT_EQ(Call("GET", "/tap").status, 405);
    EXPECT_EQ(Call("POST", "/tree").status, 405);
    EXPECT_EQ(Call("POST", "/nothing", "{}").status, 404);
    EXPECT_EQ(Call("GET", "/view/abc.png").status, 404);
    // The number has 23 digits and does not fit in 64 bits. It has to be refused as an unknown
    // view, not wrapped round to the id of some other one.
    EXPECT_EQ(Call("GET", "/view/99999999999999999999999.png").status, 404);
    EXPECT_EQ(Call("GET", "/view/" + Id(*screen_->label) + ".png").status, 404);  // no picture
    EXPECT_EQ(Call("POST", "/tap", R"({"id": 999999})").status, 404);
}

TEST_F(EndpointTest, TapTypeAndKeysActOnTheScreenAndSecureTextStaysHidden) {
    // The point lies in the button's frame, x 20 to 300 and y 60 to 100, and the answer names the
    // view that was hit. The tap by id further down has the same effect without coordinates.
    HttpReply r = Call("POST", "/tap", R"({"x": 30, "y": 70})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_NE(r.body.find("\"hit\":" + Id(*screen_->button)), std::string::npos);
    EXPECT_EQ(screen_->label->Text(), "tapped 1");
    EXPECT_EQ(Call("POST", "/tap", "{\"id\": " + Id(*screen_->button) + "}").status, 200);
    EXPECT_EQ(screen_->label->Text(), "tapped 2");

    EXPECT_EQ(Call("POST", "/type", R"({"text": "x"})").status, 409);  // nothing focused
    // Naming the field also gives it the focus, which the calls after this rely on, as they carry
    // no id: "ab", a backspace to "a", then "c" makes "ac".
    EXPECT_EQ(Call("POST", "/type", "{\"id\": " + Id(*screen_->field) + ", \"text\": \"ab\"}").status, 200);
    EXPECT_EQ(Call("POST", "/key", R"({"key": "backspace"})").status, 200);
    EXPECT_EQ(Call("POST", "/type", R"({"text": "c"})").status, 200);
    EXPECT_EQ(screen_->field->Text(), "ac");
    EXPECT_EQ(Call("POST", "/key", R"({"key": "escape"})").status, 400);

    // The tap moves the focus to the secure field, so the text that follows lands there and not in
    // the first field.
    EXPECT_EQ(Call("POST", "/tap", "{\"id\": " + Id(*screen_->secret) + "}").status, 200);
    EXPECT_EQ(Call("POST", "/type", R"({"text": "s3cr3t"})").status, 200);
    EXPECT_EQ(screen_->secret->Text(), "s3cr3t");
    HttpReply tree = Call("GET", "/tree");
    EXPECT_EQ(tree.body.find("s3cr3t"), std::string::npos);
    // Six bullets in UTF-8, one for each character typed. The view itself keeps the real text,
    // while the tree shows its length and nothing more.
    EXPECT_NE(tree.body.find(
                  "\"text\":\"\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\""),
              std::string::npos);
    EXPECT_NE(tree.body.find("\"focus\":" + Id(*screen_->secret)), std::string::npos);
}

TEST_F(EndpointTest, AlertsAndMaskingIndicatorTakeEveryTap) {
    // The alert has no delegate, as the test looks at its visibility and at the answers. "Cancel"
    // is button 0 and "OK" is button 1.
    auto alert =
        std::make_shared<AlertView>("T", "M", std::weak_ptr<AlertViewDelegate>(), "Cancel", Strings{"OK"});
    alert->Show();
    HttpReply r = Call("POST", "/tap", R"({"x": 30, "y": 70})");  // the button under the alert
    EXPECT_NE(r.body.find("\"blockedBy\":\"alert\""), std::string::npos);
    EXPECT_EQ(screen_->taps, 0);
    // Actions that name a view directly are held to the same rule as taps: while the alert is up
    // they conflict with it and get 409, although the switch and the row exist.
    EXPECT_EQ(Call("POST", "/switch", "{\"id\": " + Id(*screen_->toggle) + ", \"on\": true}").status, 409);
    EXPECT_EQ(Call("POST", "/row", "{\"id\": " + Id(*screen_->table) + ", \"row\": 0}").status, 409);
    // The alert has buttons 0 and 1, so 7 is a bad value and the alert stays up. The same route
    // answers 409 once no alert is left.
    EXPECT_EQ(Call("POST", "/alert", R"({"button": 7})").status, 400);
    // A tap on the alert's own button presses it.
    Rect ok = alert->ButtonFrames()[1];
    // Five points in from the corner of the frame is inside the button, so this goes through the
    // same hit test as a finger would.
    r = Call("POST", "/tap",
             "{\"x\": " + std::to_string(ok.x + 5) + ", \"y\": " + std::to_string(ok.y + 5) + "}");
    EXPECT_NE(r.body.find("\"button\":1"), std::string::npos);
    EXPECT_FALSE(alert->IsVisible());
    EXPECT_EQ(Call("POST", "/alert", R"({"button": 0})").status, 409);  // none left
    // Without a cancel title the alert has just "Yes" and "No". This one is answered by a button's
    // title in place of its index.
    auto second =
        std::make_shared<AlertView>("T2", "", std::weak_ptr<AlertViewDelegate>(), "", Strings{"Yes", "No"});
    second->Show();
    EXPECT_EQ(Call("POST", "/alert", R"({"title": "No"})").status, 200);
    EXPECT_FALSE(second->IsVisible());

    // The mask decides whether the indicator takes touches: Clear shows nothing over the screen
    // but still blocks, None lets them through.
    ProgressHud::Shared().Show("wait", HudMask::Clear);
    r = Call("POST", "/tap", R"({"x": 30, "y": 70})");
    EXPECT_NE(r.body.find("\"blockedBy\":\"progress\""), std::string::npos);
    ProgressHud::Shared().Show("wait", HudMask::None);
    Call("POST", "/tap", R"({"x": 30, "y": 70})");
    // One and not three: the taps under the alert and under the masked indicator did not reach the
    // button.
    EXPECT_EQ(screen_->taps, 1);
    PValue t = Tree();
    EXPECT_EQ(t.Find("hud")->Find("mask")->AsString(), "none");
}

TEST_F(EndpointTest, SwitchRowsScrollAndPull) {
    EXPECT_EQ(Call("POST", "/switch", "{\"id\": " + Id(*screen_->toggle) + ", \"on\": true}").status, 200);
    EXPECT_TRUE(screen_->toggle->On());
    EXPECT_EQ(screen_->label->Text(), "on");
    // Asking for the state that the switch already has is no error, so a caller need not read the
    // switch first.
    EXPECT_EQ(Call("POST", "/switch", "{\"id\": " + Id(*screen_->toggle) + ", \"on\": true}").status, 200);
    // The id exists but belongs to a label. A view of the wrong kind is answered like a missing
    // one.
    EXPECT_EQ(Call("POST", "/switch", "{\"id\": " + Id(*screen_->label) + ", \"on\": true}").status, 404);
    const std::string table = Id(*screen_->table);
    EXPECT_EQ(Call("POST", "/row", "{\"id\": " + table + ", \"row\": 1}").status, 200);
    EXPECT_EQ(Call("POST", "/row", "{\"id\": " + table + ", \"row\": 2}").status,
              409);  // below the visible rows
    EXPECT_EQ(Call("POST", "/row", "{\"id\": " + table + ", \"row\": 0, \"action\": \"delete\"}").status,
              200);
    EXPECT_EQ(Call("POST", "/scroll", "{\"id\": " + table + ", \"y\": 30}").status, 200);
    EXPECT_EQ(Call("POST", "/pull", "{\"id\": " + table + "}").status, 200);
    // The log is compared as a whole, so order counts and refused calls must leave no entry. Row 1
    // is "b", the refused row 2 is absent, and row 0 is "a". In the pull, the refresh control
    // fires before the delegate hears that the drag has ended at -80.
    EXPECT_EQ(screen_->rows->log, (Strings{"select b", "delete a", "drag 30", "pull", "drag -80"}));
    EXPECT_EQ(Call("POST", "/pull", "{\"id\": " + Id(*screen_->label) + "}").status, 404);
}

TEST_F(EndpointTest, SegmentActionTapsTheSegmentLikeAFinger) {
    const std::string seg = Id(*screen_->segment);
    HttpReply r = Call("POST", "/segment", "{\"id\": " + seg + ", \"index\": 2}");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("\"index\":2"), std::string::npos) << r.body;
    EXPECT_EQ(screen_->label->Text(), "segment 2");
    // The segments are 0 to 2, so 3 is one past the last. The quoted 1 would be in range as a
    // number but is refused as text.
    for (const char* bad : {"3", "-1", "\"1\""})
        EXPECT_EQ(Call("POST", "/segment", "{\"id\": " + seg + ", \"index\": " + bad + "}").status, 400)
            << bad;
    EXPECT_EQ(Call("POST", "/segment", "{\"id\": " + Id(*screen_->label) + ", \"index\": 0}").status, 404);
    // Something on top of it takes the touch: refused, nothing chosen.
    auto cover = std::make_shared<View>(Rect{100, 190, 210, 30});
    // The cover has the segment's exact frame and is added after it, so it lies on top. The action
    // works through a touch, and the touch would land on the cover.
    screen_->GetView()->AddSubview(cover);
    EXPECT_EQ(Call("POST", "/segment", "{\"id\": " + seg + ", \"index\": 0}").status, 409);
    // Still 2 from the first call: the refused ones changed nothing.
    EXPECT_EQ(screen_->segment->SelectedSegmentIndex(), 2);
    const PValue tree = Tree();
    EXPECT_NE(ToJson(tree).find("\"kind\":\"SegmentedControl\""), std::string::npos);
}

// A long press looks upwards from the view that was hit until it finds one that is a
// LongPressTarget, and hands it the point in that view's own coordinates.
TEST_F(EndpointTest, LongPressReachesTheNearestViewThatAnswersIt) {
    auto pressable = std::make_shared<Pressable>(Rect{0, 400, 100, 100});
    auto inner = std::make_shared<View>(Rect{10, 10, 20, 20});  // answers no long press itself
    pressable->AddSubview(inner);
    screen_->GetView()->AddSubview(pressable);
    // In the pressable this is (25, 25), which lies in the inner view, whose frame spans 10 to 30
    // both ways. The inner view does not answer presses, so its parent gets this one.
    EXPECT_EQ(Call("POST", "/longpress", "{\"x\": 25, \"y\": 425}").status, 200);
    // An id stands for the middle of the view, here (50, 50) of a view 100 points square.
    EXPECT_EQ(Call("POST", "/longpress", "{\"id\": " + Id(*pressable) + "}").status, 200);
    // This point is right of the pressable and below the pager, which ends at y 440. That nobody
    // answers the press is a normal result, so the status is 200 with a null in place of an id.
    HttpReply none = Call("POST", "/longpress", "{\"x\": 200, \"y\": 450}");
    EXPECT_EQ(none.status, 200);
    EXPECT_NE(none.body.find("\"pressed\":null"), std::string::npos) << none.body;
    ASSERT_EQ(pressable->presses.size(), 2u);
    EXPECT_EQ(pressable->presses[0].x, 25);
    EXPECT_EQ(pressable->presses[1].y, 50);
    EXPECT_EQ(Call("POST", "/longpress", "{\"x\": \"a\"}").status, 400);
    auto alert = std::make_shared<AlertView>("t", "m", std::weak_ptr<AlertViewDelegate>(), "OK", Strings{});
    alert->Show();
    EXPECT_EQ(Call("POST", "/longpress", "{\"x\": 25, \"y\": 425}").status, 409);
    EXPECT_EQ(pressable->presses.size(), 2u);
    // Takes the alert down before the test ends, so it does not stay up over whatever comes next.
    alert->PressButton(0);
}

// "/date" turns a date-mode picker to a day that exists, as its wheels would.
TEST_F(EndpointTest, DateActionChoosesADayOfADatePicker) {
    auto picker = std::make_shared<DatePicker>(Rect{0, 350, 320, 200});
    picker->SetDatePickerMode(DatePickerMode::Date);
    int changes = 0;
    picker->AddTarget(screen_, kValueChanged, [&](Control&) { ++changes; });
    screen_->GetView()->AddSubview(picker);
    const std::string id = Id(*picker);
    // 2024 is a leap year, so the day exists. The bad values below include the same day of 2023,
    // which does not.
    HttpReply r = Call("POST", "/date", "{\"id\": " + id + ", \"date\": \"2024-02-29\"}");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("\"date\":\"2024-02-29\""), std::string::npos) << r.body;
    EXPECT_EQ(picker->Date(), (CalendarDate{2024, 2, 29}));
    EXPECT_EQ(changes, 1);
    // A day missing from its month, a month past 12, a date without its full digits, and a number
    // in place of text. None of them may move the picker or raise its event, which the final count
    // of changes confirms.
    for (const char* bad : {"\"2023-02-29\"", "\"2024-13-01\"", "\"24-1-1\"", "5"})
        EXPECT_EQ(Call("POST", "/date", "{\"id\": " + id + ", \"date\": " + bad + "}").status, 400) << bad;
    EXPECT_EQ(Call("POST", "/date", "{\"id\": " + Id(*screen_->label) + ", \"date\": \"2024-01-01\"}").status,
              404);
    EXPECT_NE(ToJson(Tree()).find("\"mode\":\"date\""), std::string::npos);
    picker->SetDatePickerMode(DatePickerMode::Time);
    // The body is well formed, but a picker in time mode has no day to choose. That is a conflict
    // with its state, so 409 and not 400.
    EXPECT_EQ(Call("POST", "/date", "{\"id\": " + id + ", \"date\": \"2024-01-01\"}").status, 409);
    EXPECT_EQ(picker->Date(), (CalendarDate{2024, 2, 29}));
    EXPECT_EQ(changes, 1);
}

// "/slide" drags a slider's thumb (kept within its bounds) and, unless told
// otherwise, lets go over it: value changed, then touch up inside.
TEST_F(EndpointTest, SlideActionMovesASliderAndReleasesIt) {
    auto slider = std::make_shared<Slider>(Rect{10, 350, 300, 28});
    std::vector<std::string> events;
    slider->AddTarget(screen_, kValueChanged, [&](Control&) { events.push_back("changed"); });
    // Reads the value inside the release event, which shows that the new value is already in place
    // when the finger lifts. std::to_string prints six decimals, hence "0.500000".
    slider->AddTarget(screen_, kTouchUpInside, [&](Control& c) {
        events.push_back("released at " + std::to_string(static_cast<Slider&>(c).Value()));
    });
    screen_->GetView()->AddSubview(slider);
    const std::string id = Id(*slider);
    HttpReply r = Call("POST", "/slide", "{\"id\": " + id + ", \"value\": 0.5}");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("\"value\":0.5"), std::string::npos) << r.body;
    EXPECT_EQ(events, (std::vector<std::string>{"changed", "released at 0.500000"}));
    events.clear();
    // The value 7 is brought back to the slider's upper bound of 1 and is no error. With release
    // false the thumb stays held, so "changed" comes without a release.
    EXPECT_EQ(Call("POST", "/slide", "{\"id\": " + id + ", \"value\": 7, \"release\": false}").status, 200);
    EXPECT_EQ(slider->Value(), 1);
    EXPECT_EQ(events, (std::vector<std::string>{"changed"}));
    for (const char* bad : {"\"x\"", "null"})
        EXPECT_EQ(Call("POST", "/slide", "{\"id\": " + id + ", \"value\": " + bad + "}").status, 400) << bad;
    // The flag has to be a real boolean, so the number 1 is refused although the value beside it
    // is good.
    EXPECT_EQ(Call("POST", "/slide", "{\"id\": " + id + ", \"value\": 0, \"release\": 1}").status, 400);
    EXPECT_EQ(Call("POST", "/slide", "{\"id\": " + Id(*screen_->label) + ", \"value\": 0}").status, 404);
    EXPECT_NE(ToJson(Tree()).find("\"kind\":\"Slider\""), std::string::npos);
    slider->SetHidden(true);
    // A hidden slider cannot be touched, so the request conflicts with the screen's state and the
    // value stays 1 from the earlier drag.
    EXPECT_EQ(Call("POST", "/slide", "{\"id\": " + id + ", \"value\": 0}").status, 409);
    EXPECT_EQ(slider->Value(), 1);
}

// /gesture: taps, pinches and long presses through a person's touches to
// the recognisers of the view hit; /scroll drags a scroll view's content;
// the tree tells each view's place among its siblings.
TEST_F(EndpointTest, GesturesReachRecognisersAndScrollDragsAScrollView) {
    // Lies from y 450 to 550, below the pager, so touches sent here do not meet one of the
    // screen's own views.
    auto area = std::make_shared<View>(Rect{0, 450, 320, 100});
    screen_->GetView()->AddSubview(area);
    Strings log;
    auto single = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { log.push_back("tap"); });
    auto twice = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { log.push_back("double"); });
    twice->SetNumberOfTapsRequired(2);
    // A single tap may count only once a second one can no longer follow. Without this line a
    // double tap would also log "tap".
    single->RequireGestureRecognizerToFail(twice);
    auto pinch = std::make_shared<PinchGestureRecognizer>([&](GestureRecognizer& g) {
        char line[64];
        // Two decimals are enough to tell the steps of the pinch apart, and they keep rounding in
        // the scale out of the comparison.
        std::snprintf(line, sizeof line, "pinch %s %.2f", GestureStateName(g.State()),
                      static_cast<PinchGestureRecognizer&>(g).Scale());
        log.push_back(line);
    });
    auto press = std::make_shared<LongPressGestureRecognizer>(
        [&](GestureRecognizer& g) { log.push_back(std::string("press ") + GestureStateName(g.State())); });
    for (auto g : std::vector<std::shared_ptr<GestureRecognizer>>{single, twice, pinch, press})
        AddGestureRecognizer(*area, g);
    const std::string id = Id(*area);

    HttpReply r = Call("POST", "/gesture", "{\"kind\": \"tap\", \"id\": " + id + "}");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_NE(r.body.find("\"how\":\"tap\""), std::string::npos) << r.body;
    // The answer comes back before the single tap is recognised, since the wait for a second tap
    // runs on the manual clock. Moving that clock by kMultiTapMs ends the wait and lets the tap
    // through.
    EXPECT_TRUE(log.empty());
    Clock().Advance(TapGestureRecognizer::kMultiTapMs);
    EXPECT_EQ(log, Strings{"tap"});
    log.clear();
    EXPECT_EQ(Call("POST", "/gesture", "{\"kind\": \"tap\", \"taps\": 2, \"points\": [[30, 470]]}").status,
              200);
    // The clock moves past the wait here too, to show that no single tap turns up late after the
    // double one.
    Clock().Advance(TapGestureRecognizer::kMultiTapMs);
    EXPECT_EQ(log, Strings{"double"});
    log.clear();
    EXPECT_EQ(Call("POST", "/gesture", "{\"kind\": \"pinch\", \"id\": " + id + ", \"scale\": 2}").status,
              200);
    // The way from scale 1 to 2 is made in four equal moves of 0.25. The first one begins the
    // pinch at 1.25, the fourth reaches 2.00, and the lift reports that last scale again.
    EXPECT_EQ(log, (Strings{"pinch began 1.25", "pinch changed 1.50", "pinch changed 1.75",
                            "pinch changed 2.00", "pinch ended 2.00"}));
    log.clear();
    EXPECT_EQ(Call("POST", "/gesture", "{\"kind\": \"longpress\", \"id\": " + id + "}").status, 200);
    EXPECT_EQ(log, (Strings{"press began", "press ended"}));
    // In order: an unknown kind, a tap with no place, a pinch without a scale, a pinch with a
    // single point, too many taps, and a point that lacks its second coordinate.
    for (const std::string& bad :
         Strings{std::string("{\"kind\": \"swipe\", \"id\": ") + id + "}", std::string("{\"kind\": \"tap\"}"),
                 "{\"kind\": \"pinch\", \"id\": " + id + "}",
                 "{\"kind\": \"pinch\", \"points\": [[1, 2]], \"scale\": 2}",
                 "{\"kind\": \"tap\", \"id\": " + id + ", \"taps\": 4}",
                 "{\"kind\": \"tap\", \"points\": [[1, 2], [3]]}"})
        EXPECT_EQ(Call("POST", "/gesture", bad).status, 400) << bad;
    EXPECT_EQ(Call("POST", "/gesture", "{\"kind\": \"tap\", \"id\": 999999}").status, 404);

    // A drag of the pager's content: it settles on a page.
    const std::string pager = Id(*screen_->pager);
    // The drag lets go at 200, which is past the middle of a 320-point page, so the pager goes on
    // to the second page at 320.
    r = Call("POST", "/scroll", "{\"id\": " + pager + ", \"x\": 200, \"y\": 0}");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(screen_->pager->ContentOffset().x, 320);
    // The content is 640 wide in a view of 320, so 320 is the furthest it can rest, and a drag to
    // 900 comes back there.
    EXPECT_EQ(Call("POST", "/scroll", "{\"id\": " + pager + ", \"x\": 900, \"y\": 0}").status, 200);
    EXPECT_EQ(screen_->pager->ContentOffset().x, 320);
    EXPECT_EQ(Call("POST", "/scroll", "{\"id\": " + pager + ", \"x\": 1e300, \"y\": 0}").status, 400);

    // Siblings' places: the area was added last.
    PValue tree = Tree();
    // The window's first child is the root view of the screen, and its children are the siblings
    // to look at.
    const PValue* kids = tree.Find("window")->Find("children")->AsArray()[0].Find("children");
    ASSERT_TRUE(kids);
    const auto& last = kids->AsArray().back();
    EXPECT_EQ(last.Find("id")->AsInt(), static_cast<int64_t>(area->Id()));
    // The place counts from 0. The screen adds eight views and the area is the ninth, so its place
    // is 8.
    EXPECT_EQ(last.Find("z")->AsInt(), static_cast<int64_t>(kids->AsArray().size() - 1));
}

TEST_F(EndpointTest, DragsFollowTheFingerAndScrollToMovesAScrollView) {
    const std::string pager = Id(*screen_->pager);
    // A path needs at least one point, and each point is a pair of numbers. The rows break this
    // one way at a time, starting with no path at all.
    for (const char* bad : {"{}", "{\"points\": []}", "{\"points\": [[1]]}", "{\"points\": [[1, \"a\"]]}",
                            "{\"points\": [1, 2]}"})
        EXPECT_EQ(Call("POST", "/drag", bad).status, 400) << bad;
    // The finger goes 190 points to the left, which pulls the content the same way to the right.
    // That is more than half a page, so the pager settles at 320.
    HttpReply r = Call("POST", "/drag", "{\"points\": [[250, 380], [120, 381], [60, 385]]}");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("\"hit\":" + pager), std::string::npos) << r.body;
    EXPECT_EQ(screen_->pager->ContentOffset().x, 320);
    // A one-point path on a button is a touch of it.
    EXPECT_EQ(Call("POST", "/drag", "{\"points\": [[100, 80]]}").status, 200);
    EXPECT_EQ(screen_->label->Text(), "tapped 1");
    // Sets the offset back to 0, from which the refused calls below can be judged.
    EXPECT_EQ(Call("POST", "/scrollto", "{\"id\": " + pager + ", \"x\": 0, \"y\": 0}").status, 200);
    EXPECT_EQ(screen_->pager->ContentOffset().x, 0);
    EXPECT_EQ(Call("POST", "/scrollto", "{\"id\": " + Id(*screen_->label) + ", \"x\": 0, \"y\": 0}").status,
              404);
    EXPECT_EQ(Call("POST", "/scrollto", "{\"id\": " + pager + ", \"x\": 0}").status, 400);
    // JSON allows numbers that no screen can use. Values such as 1e300 or 3e9 would not fit in a
    // 32-bit integer, and 10000001 shows that the limit lies well below that. Both axes are
    // checked, each with a good value on the other.
    for (const char* far : {"1e300", "-1e300", "10000001", "3e9"}) {
        EXPECT_EQ(Call("POST", "/scrollto", "{\"id\": " + pager + ", \"x\": " + far + ", \"y\": 0}").status,
                  400)
            << far;
        EXPECT_EQ(Call("POST", "/scrollto", "{\"id\": " + pager + ", \"x\": 0, \"y\": " + far + "}").status,
                  400)
            << far;
    }
    EXPECT_EQ(screen_->pager->ContentOffset().x, 0);
    // A masking indicator takes drags as it takes taps.
    ProgressHud::Shared().Show("", HudMask::Black);
    r = Call("POST", "/drag", "{\"points\": [[250, 380], [60, 385]]}");
    EXPECT_NE(r.body.find("progress"), std::string::npos) << r.body;
    EXPECT_EQ(screen_->pager->ContentOffset().x, 0);
    // The indicator is one shared object, so it is taken down here and does not go on blocking
    // touches.
    ProgressHud::Shared().Dismiss();
}

// A pan from a view's centre: the states of the taker's recognisers come
// back; bad moves and steps are refused; a masking indicator takes it.
TEST_F(EndpointTest, PanMovesAFingerFromAViewAndReportsItsStates) {
    auto pannable = std::make_shared<PanGestureView<View>>(Rect{0, 400, 100, 100});
    std::vector<Point> seen;
    // Called at each change of state, so the list also counts the states. The translation is
    // measured from where the finger went down, not from the last step.
    pannable->AddPanGesture(std::make_shared<PanGestureRecognizer>(
        [&](PanGestureRecognizer& r) { seen.push_back(r.TranslationInView(*pannable)); }));
    screen_->GetView()->AddSubview(pannable);
    const std::string id = Id(*pannable);
    // The rows fail for different reasons, an unknown view among them, so the test asks for some
    // error status and not for one number.
    for (const char* bad :
         {"{}", "{\"id\": 999999999, \"dx\": 5}", "{\"x\": 50, \"y\": 450, \"dx\": \"a\"}",
          "{\"x\": 50, \"y\": 450, \"dx\": 5, \"steps\": 0}", "{\"x\": 50, \"y\": 450, \"dy\": 1e9}"})
        EXPECT_GE(Call("POST", "/pan", bad).status, 400) << bad;
    // Three steps of (10, -2) make the whole move of (30, -6). The first step begins the pan, the
    // other two change it and the lift ends it, which gives four states and four entries in the
    // list.
    HttpReply r = Call("POST", "/pan", "{\"id\": " + id + ", \"dx\": 30, \"dy\": -6, \"steps\": 3}");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("\"states\":[\"began\",\"changed\",\"changed\",\"ended\"]"), std::string::npos)
        << r.body;
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen.back().x, 30);
    EXPECT_EQ(seen.back().y, -6);
    // No move: no pan.
    r = Call("POST", "/pan", "{\"x\": 50, \"y\": 450}");
    EXPECT_NE(r.body.find("\"states\":[]"), std::string::npos) << r.body;
    ProgressHud::Shared().Show("", HudMask::Black);
    r = Call("POST", "/pan", "{\"id\": " + id + ", \"dx\": 30}");
    EXPECT_NE(r.body.find("progress"), std::string::npos) << r.body;
    ProgressHud::Shared().Dismiss();
    // Still four: neither the pan without a move nor the one under the masking indicator reached
    // the recogniser.
    EXPECT_EQ(seen.size(), 4u);
}

// A control or a pressed view whose action closes the sheet that holds it
// (the tree held its only reference): the answer still names the view that
// took the touch, and nothing reads a freed view (AddressSanitizer). No
// weak reference is kept to the views: it would keep their memory.
TEST_F(EndpointTest, TouchesThatCloseTheirOwnViewAnswerWithIt) {
    // Static because the local classes below use it, and a local class cannot reach an ordinary
    // local variable of the function around it.
    static int destroyed = 0;
    class ClosingButton : public Button {
    public:
        using Button::Button;
        ~ClosingButton() override { destroyed++; }
    };
    class ClosingPressable : public View, public LongPressTarget {
    public:
        using View::View;
        ~ClosingPressable() override { destroyed++; }
        // Removes the sheet while the pressable's own method is still running. As the tree holds
        // the last reference to the sheet, the pressable itself may end here unless the caller
        // keeps it alive for the length of the call.
        void LongPressBegan(Point) override { Superview()->RemoveFromSuperview(); }
    };
    // The sheet lies at (0, 400) - (320, 480); its button or pressable at
    // (10, 410) - (110, 450) in the window.
    const std::pair<const char*, const char*> cases[] = {
        {"/pan", "{\"x\": 40, \"y\": 420, \"dx\": 4, \"dy\": 2, \"steps\": 2}"},
        {"/drag", "{\"points\": [[40, 420], [42, 421]]}"},
        {"/drag", "{\"points\": [[40, 420]]}"},
        {"/longpress", "{\"x\": 40, \"y\": 420}"},
        {"/gesture", "{\"kind\": \"longpress\", \"points\": [[40, 420]]}"},
    };
    for (const auto& [route, body] : cases) {
        // True for the two rows that are long presses, by route or by kind. They need a
        // LongPressTarget, and the other three need a button that acts on touch up inside.
        const bool press =
            std::string(body).find("longpress") != std::string::npos || std::string(route) == "/longpress";
        int64_t id = 0;
        {
            // The shared pointers made here end with this block, which leaves the tree as the
            // sheet's owner. That is the state to be tested: removing the sheet from the tree must
            // really destroy it.
            auto sheet = std::make_shared<View>(Rect{0, 400, 320, 80});
            std::shared_ptr<View> taker;
            if (press) {
                taker = std::make_shared<ClosingPressable>(Rect{10, 10, 100, 40});
            } else {
                auto b = std::make_shared<ClosingButton>(Rect{10, 10, 100, 40});
                // A plain pointer, because a shared one in the action would close a ring: the
                // sheet holds the button, the button its action, and the action the sheet. The
                // sheet would then never be destroyed.
                View* s = sheet.get();
                b->AddAction(kTouchUpInside, [s](Control&) { s->RemoveFromSuperview(); });
                taker = b;
            }
            sheet->AddSubview(taker);
            screen_->GetView()->AddSubview(sheet);
            // Read while the view exists, so that the answer can be compared after it is gone.
            id = static_cast<int64_t>(taker->Id());
        }
        // Lets queued work finish before the counter is set to zero, so what is counted afterwards
        // belongs to the request.
        Clock().RunUntilIdle();
        destroyed = 0;
        HttpReply r = Call("POST", route, body);
        EXPECT_EQ(r.status, 200) << route << " " << r.body;
        auto v = FromJson(r.body, nullptr);
        ASSERT_TRUE(v) << r.body;
        // The long press route names its view "pressed" and the other routes "hit".
        const PValue* hit = v->Find(std::string(route) == "/longpress" ? "pressed" : "hit");
        ASSERT_TRUE(hit) << r.body;
        EXPECT_EQ(hit->AsInt(), id) << route << " " << body;
        // Exactly one: the view has been destroyed by the time the answer is read, and its owner
        // was not kept anywhere.
        EXPECT_EQ(destroyed, 1) << route << ": the sheet was closed";
    }
}

// Touches in phases through the endpoint: a drag on the pager, a press and
// release of the button; bad bodies are refused; a phase without a touch
// down is a conflict.
TEST_F(EndpointTest, TouchPhasesFollowTheFinger) {
    const std::string pager = Id(*screen_->pager);
    // The rows lack a phase, lack points, use an unknown phase, bring three fingers, and give a
    // coordinate as text.
    for (const char* bad : {"{}", "{\"phase\": \"began\"}", "{\"phase\": \"up\", \"points\": [[1, 1]]}",
                            "{\"phase\": \"began\", \"points\": [[1, 1], [2, 2], [3, 3]]}",
                            "{\"phase\": \"began\", \"points\": [[1, \"a\"]]}"})
        EXPECT_EQ(Call("POST", "/touch", bad).status, 400) << bad;
    EXPECT_EQ(Call("POST", "/touch", "{\"phase\": \"ended\", \"points\": [[1, 1]]}").status, 409);
    // The same path as the drag test, but in three requests: the touch stays down from one to the
    // next, and the pager settles at 320 once "ended" arrives.
    EXPECT_EQ(Call("POST", "/touch", "{\"phase\": \"began\", \"points\": [[250, 380]]}").status, 200);
    EXPECT_EQ(Call("POST", "/touch", "{\"phase\": \"moved\", \"points\": [[120, 381]]}").status, 200);
    HttpReply r = Call("POST", "/touch", "{\"phase\": \"ended\", \"points\": [[60, 385]]}");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("\"hit\":" + pager), std::string::npos) << r.body;
    EXPECT_EQ(screen_->pager->ContentOffset().x, 320);
    // Inside the button. The label must not change yet, because the action belongs to touch up
    // inside and waits for the release.
    EXPECT_EQ(Call("POST", "/touch", "{\"phase\": \"began\", \"points\": [[100, 80]]}").status, 200);
    EXPECT_EQ(screen_->label->Text(), "start");  // down only
    r = Call("POST", "/touch", "{\"phase\": \"ended\", \"points\": [[100, 80]]}");
    EXPECT_NE(r.body.find("\"how\":\"control\""), std::string::npos) << r.body;
    EXPECT_EQ(screen_->label->Text(), "tapped 1");
}

// The page times a hold itself ("sendsHeld"): its touch's phases may reach
// the application far apart on a busy machine, and a press it saw released
// sooner stays a tap however late the release arrives; its "held" is the
// long press. A touch whose sender does not say so keeps the platform's own
// timer.
TEST_F(EndpointTest, APageTouchIsALongPressOnlyWhenThePageSaysHeld) {
    // One view serves all the cases. It covers part of the pager, but it is added later and so
    // lies above it.
    auto pressable = std::make_shared<Pressable>(Rect{0, 400, 100, 100});
    screen_->GetView()->AddSubview(pressable);
    const std::string id = Id(*pressable);
    // With "sendsHeld" true the sender takes over the timing, and the application's own timer must
    // stay out of it. Two cases below leave it out or set it to false, and there the timer
    // decides.
    const std::string began = R"({"phase": "began", "points": [[20, 420]], "sendsHeld": true})";
    const std::string held = R"({"phase": "held", "points": [[20, 420]]})";
    const std::string ended = R"({"phase": "ended", "points": [[20, 420]]})";
    // One request and what is expected of it. The clock is moved after the answer, so the time
    // belongs to the gap before the next step.
    struct Step {
        std::string body;
        int64_t thenMs;   // the clock moves this far after the answer
        std::string how;  // in the answer
        bool hitsTarget;  // the answer names the target
    };
    // Two of the cases are a pair. A release three long-press times late is still a tap when the
    // page keeps the time, while without the page one long-press time is enough for a press, and
    // one millisecond less gives a tap.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        size_t presses;
        int taps;
    } cases[] = {
        {"a tap whose release arrives three seconds late",
         {{began, 3 * kLongPressMs, "none", false}, {ended, 0, "tap", true}},
         0,
         1},
        {"held: one press, the release takes nothing",
         {{began, 0, "none", false}, {held, 2 * kLongPressMs, "press", true}, {ended, 0, "none", false}},
         1,
         0},
        {"a second held of the same touch presses no more",
         {{began, 0, "none", false},
          {held, 0, "press", true},
          {held, 0, "none", false},
          {ended, 0, "none", false}},
         1,
         0},
        {"moved away first: held presses nothing",
         {{began, 0, "none", false},
          {R"({"phase": "moved", "points": [[60, 480]]})", 0, "none", false},
          {held, 0, "none", false},
          {R"({"phase": "ended", "points": [[60, 480]]})", 0, "none", false}},
         0,
         0},
        {"a small shake before held: still a press",
         {{began, 0, "none", false},
          {R"({"phase": "moved", "points": [[22, 421]]})", 0, "none", false},
          {held, 0, "press", true},
          {ended, 0, "none", false}},
         1,
         0},
        {"not from the page: the platform's timer presses",
         {{R"({"phase": "began", "points": [[20, 420]]})", kLongPressMs, "none", false},
          {ended, 0, "none", false}},
         1,
         0},
        {"not from the page, lifted sooner: a tap",
         {{R"({"phase": "began", "points": [[20, 420]], "sendsHeld": false})", kLongPressMs - 1, "none",
           false},
          {ended, 0, "tap", true}},
         0,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Presses and taps start from nothing in each case, since the view is shared and the
        // counts are compared exactly.
        pressable->presses.clear();
        pressable->taps = 0;
        for (const Step& s : c.steps) {
            HttpReply r = Call("POST", "/touch", s.body);
            EXPECT_EQ(r.status, 200) << s.body << " " << r.body;
            EXPECT_NE(r.body.find("\"how\":\"" + s.how + "\""), std::string::npos) << s.body << " " << r.body;
            // Both sides are truth values, so the check works both ways: the id must be in the
            // answer when expected and absent when not.
            EXPECT_EQ(r.body.find("\"hit\":" + id) != std::string::npos, s.hitsTarget)
                << s.body << " " << r.body;
            Clock().Advance(s.thenMs);
        }
        // A touch left down would spoil the next case, whose first step puts a finger down again.
        EXPECT_FALSE(TouchIsDown());
        EXPECT_EQ(pressable->presses.size(), c.presses);
        for (Point p : pressable->presses) {
            // The press at (20, 420) in the window less the view's origin of (0, 400) is (20, 20)
            // in the view. The case with the small shake has to give the same point.
            EXPECT_EQ(p.x, 20);
            EXPECT_EQ(p.y, 20);
        }
        EXPECT_EQ(pressable->taps, c.taps);
    }
    EXPECT_EQ(Call("POST", "/touch", held).status, 409);  // no touch is down
    EXPECT_EQ(Call("POST", "/touch", R"({"phase": "began", "points": [[20, 420]], "sendsHeld": 1})").status,
              400);
    // The refused "began" must leave no touch behind. Its flag is the number 1, and only a boolean
    // is taken.
    EXPECT_FALSE(TouchIsDown());
}

TEST_F(EndpointTest, NetPushAndAppActions) {
    int reach = 0, resign = 0;
    NotificationCenter::Default().AddObserver(this, kReachabilityChanged,
                                              [&](const Notification&) { reach++; });
    NotificationCenter::Default().AddObserver(this, kAppWillResignActive,
                                              [&](const Notification&) { resign++; });
    EXPECT_EQ(
        Call("POST", "/net", R"({"ssid": "zvjp_mov_7", "dataNetworkType": 5, "reachability": 2})").status,
        200);
    EXPECT_EQ(NetworkFacts::Current().Get().ssid, "zvjp_mov_7");
    // Three facts changed in one request, but there is a single notice, about the reachability.
    EXPECT_EQ(reach, 1);
    EXPECT_EQ(Call("POST", "/net", R"({"hostStatus": 9})").status, 400);
    // The refused value of 9 did not get into the facts.
    EXPECT_EQ(NetworkFacts::Current().Get().hostStatus, 1);

    struct Delegate : ApplicationDelegate {
        std::string alert;
        // Calls done before it returns, which is why the answer can already say "completed".
        void DidReceiveRemoteNotification(const PValue::Dict& p, std::function<void(int)> done) override {
            alert = p.at("aps").Find("alert")->AsString();
            done(0);
        }
    };
    auto d = std::make_shared<Delegate>();
    Application::Shared().SetDelegate(d);
    Application::Shared().Launch();
    HttpReply r =
        Call("POST", "/push", R"({"payload": {"aps": {"alert": "Motion detected"}, "UUID": "abc"}})");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("\"completed\":true"), std::string::npos);
    EXPECT_EQ(d->alert, "Motion detected");
    EXPECT_EQ(Call("POST", "/push", R"({"token": "zz"})").status, 400);
    EXPECT_EQ(Call("POST", "/app", R"({"state": "background"})").status, 200);
    EXPECT_EQ(Application::Shared().State(), AppState::Background);
    // Going to the background passes through resigning active, and that is announced once.
    EXPECT_EQ(resign, 1);
    EXPECT_EQ(Call("POST", "/app", R"({"state": "foreground"})").status, 200);
    EXPECT_EQ(Application::Shared().State(), AppState::Active);
    EXPECT_EQ(Call("POST", "/app", R"({"state": "gone"})").status, 400);
    // The observers hold references to counters that live in this function, so they have to go
    // before it returns.
    NotificationCenter::Default().RemoveObserver(this);
}

TEST_F(EndpointTest, OrientationActionPostsChangesOnlyWhileNoticesAreWanted) {
    std::vector<int> seen;
    NotificationCenter::Default().AddObserver(this, kOrientationDidChange, [&](const Notification& n) {
        // The notice carries the new orientation as an int. any_cast throws if it holds another
        // type, which would fail the test.
        seen.push_back(std::any_cast<int>(n.object));
    });
    // Accepted, though no one is told. The source's own notices have to be switched on as well as
    // an observer added.
    EXPECT_EQ(Call("POST", "/orientation", R"({"orientation": 4})").status, 200);
    EXPECT_TRUE(seen.empty());  // nobody asked for notices
    DeviceOrientationSource::BeginGeneratingNotifications();
    // The last value is 2^32 + 1. Cut to 32 bits it would be 1, a good orientation, so the range
    // must be checked on the full number. The others are a missing value, one on either side of
    // the range, and text.
    for (const char* bad : {R"({})", R"({"orientation": 7})", R"({"orientation": -1})",
                            R"({"orientation": "4"})", R"({"orientation": 4294967297})"})
        EXPECT_EQ(Call("POST", "/orientation", bad).status, 400) << bad;
    HttpReply r = Call("POST", "/orientation", R"({"orientation": 3})");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("\"orientation\":3"), std::string::npos) << r.body;
    EXPECT_EQ(Call("POST", "/orientation", R"({"orientation": 3})").status, 200);  // no change, no notice
    EXPECT_EQ(Call("POST", "/orientation", R"({"orientation": 5})").status, 200);
    // The second request for 3 changes nothing and is not announced, so three accepted calls give
    // two notices.
    EXPECT_EQ(seen, (std::vector<int>{3, 5}));
    EXPECT_NE(Call("GET", "/tree", "").body.find("\"orientation\":5"), std::string::npos);
    DeviceOrientationSource::EndGeneratingNotifications();
    EXPECT_EQ(Call("POST", "/orientation", R"({"orientation": 1})").status, 200);
    EXPECT_EQ(seen.size(), 2u);
    // The orientation itself is kept up to date even while nobody wants notices. What stops is the
    // telling.
    EXPECT_EQ(DeviceOrientationSource::Current(), kOrientationPortrait);
}

TEST_F(EndpointTest, TreeLongPollWaitsForAChange) {
    PValue first = Tree();
    const int64_t rev = first.Find("rev")->AsInt();
    // Reading the tree does not make a new revision by itself. A page that polls would otherwise
    // answer its own polls for ever.
    EXPECT_EQ(Tree().Find("rev")->AsInt(), rev);  // nothing changed
    EXPECT_EQ(first.Find("window")->Find("kind")->AsString(), "Window");
    EXPECT_EQ(first.Find("screen")->Find("width")->AsInt(), 320);

    // The poll asks for something newer than the revision it already has, so it has to wait as
    // long as the two are equal.
    auto f = std::async(std::launch::async,
                        [&] { return Http(port_, "GET", "/tree?after=" + std::to_string(rev), token_); });
    // The poll is answered only after the label changes.
    Clock().RunUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                     std::chrono::milliseconds(300));
    // The loop has turned for 300 ms, well below the longPollMs of 3000 set by the fixture, so the
    // poll's own time limit cannot be what answers it later.
    EXPECT_NE(f.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    // Made on the main thread, as changes to views are. The next turns of the loop notice it and
    // answer the poll.
    screen_->label->SetText("changed");
    ASSERT_TRUE(
        Clock().RunUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    HttpReply r = f.get();
    auto v = FromJson(r.body, nullptr);
    ASSERT_TRUE(v);
    // One change makes one revision, so a page that has seen rev misses nothing by asking for what
    // comes after it.
    EXPECT_EQ(v->Find("rev")->AsInt(), rev + 1);
    EXPECT_NE(r.body.find("\"changed\""), std::string::npos);
}

TEST_F(EndpointTest, BusyMainThreadGets503AndTheDroppedActionNeverRuns) {
    // The endpoint waits 200 ms for the main thread and then gives up, which keeps this test
    // short.
    StartEndpoint(200);
    // The main thread does not turn its loop (a screen's fixed wait).
    HttpReply r = Http(port_, "POST", "/tap", token_, R"({"x": 30, "y": 70})");
    // Http was called straight from the main thread, so the loop stood still for the whole request
    // and the endpoint's wait ran out.
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(Http(port_, "GET", "/tree", token_).status, 503);
    // Gives a queued tap the chance to run. It must have been withdrawn with the 503, since the
    // caller was told that it failed and may send it again.
    Clock().RunUntilIdle();
    EXPECT_EQ(screen_->taps, 0);
    // Through Call the loop turns, so the same request now works, and the count of 1 shows that
    // the earlier tap did not come after it.
    EXPECT_EQ(Call("POST", "/tap", R"({"x": 30, "y": 70})").status, 200);
    EXPECT_EQ(screen_->taps, 1);
}

// Clients that send their request heads a byte at a time (or never) hold
// no serving slot: with more of them connected than there are slots, a
// good request is still answered, and a slow one that finally shows the
// token is served too.
TEST_F(EndpointTest, SlowClientsDoNotHoldTheGoodRequestsOut) {
    // A minute for the head, so the slow clients are still connected when their turn comes and are
    // not ended with 408 in the meantime.
    StartEndpoint(10000, 60000);
    auto connectTo = [&] {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        return fd;
    };
    // A request line and a host, but no blank line, so the head stays unfinished and the request
    // cannot begin.
    const std::string start = "GET /tree HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    std::vector<int> slow;
    for (int i = 0; i < 48; i++) {
        slow.push_back(connectTo());
        // MSG_NOSIGNAL turns a write to a closed connection into an error that the check reports.
        // Without it SIGPIPE would end the whole test program.
        ASSERT_EQ(::send(slow.back(), start.data(), start.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(start.size()));
        // The first letter of a header name. The text sent later goes on from it, and the two
        // together read "X-Pad: 1".
        ASSERT_EQ(::send(slow.back(), "X", 1, MSG_NOSIGNAL), 1);  // a trickle
    }
    const int idle = connectTo();  // connected, says nothing
    // These have to get through while the 48 unfinished requests and the silent connection are all
    // still open.
    for (int i = 0; i < 3; i++) EXPECT_EQ(Call("GET", "/tree").status, 200) << i;
    EXPECT_EQ(Call("POST", "/tap", R"({"x": 30, "y": 70})").status, 200);
    EXPECT_EQ(screen_->taps, 1);

    // The newest slow client still has its place and is served once its
    // head is complete.
    const std::string rest = "-Pad: 1\r\nX-Brindle-Token: " + token_ + "\r\n\r\n";
    // Ends the padding header, adds the token and closes the head with a blank line. Until then
    // the endpoint could not know that this client holds the token.
    ASSERT_EQ(::send(slow.back(), rest.data(), rest.size(), MSG_NOSIGNAL), static_cast<ssize_t>(rest.size()));
    auto f = std::async(std::launch::async, [&] {
        std::string in;
        char buf[4096];
        // Half a minute at most for a read, so a server that does not answer makes the test fail
        // and does not hang it.
        timeval tv{30, 0};
        ::setsockopt(slow.back(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // Reads until the server closes the connection, when recv gives 0. An error or the time
        // limit gives -1 and ends the loop too.
        for (ssize_t n; (n = ::recv(slow.back(), buf, sizeof buf, 0)) > 0;)
            in.append(buf, static_cast<size_t>(n));
        return in;
    });
    ASSERT_TRUE(
        Clock().RunUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    // rfind from position 0 can match at the start alone, so this is a test of the prefix.
    EXPECT_EQ(f.get().rfind("HTTP/1.1 200 ", 0), 0u);
    for (int fd : slow) ::close(fd);
    ::close(idle);
}

// A head not complete within the deadline is answered 408 and closed.
TEST_F(EndpointTest, AHeadThatDawdlesPastItsDeadlineIsRefused) {
    // The head has 300 ms, while the wait for the main thread stays long. The 408 answers
    // therefore come from the client's slowness.
    StartEndpoint(10000, 300);
    HttpReply r = SendRaw(port_, "GET /tree HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n");
    EXPECT_EQ(r.status, 408);
    // A body that stops short is cut off the same way.
    r = SendRaw(port_, "POST /tap HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                           "\r\nX-Brindle-Token: " + token_ + "\r\nContent-Length: 10\r\n\r\n{}");
    // The body was announced as 10 bytes and two arrived. The head was complete and carried the
    // token, so it is the missing rest that runs into the deadline.
    EXPECT_EQ(r.status, 408);
    EXPECT_EQ(Call("GET", "/tree").status, 200);
}

TEST_F(EndpointTest, ServesAnInheritedListeningSocketAndRefusesOthers) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    std::string error;
    EndpointOptions o;
    o.inheritedFd = fd;
    {
        // Bound but not yet listening, so Start must refuse it and say why. The block ends this
        // endpoint before the next one is made, and the descriptor must stay open, as the listen
        // after it uses the same one.
        ControlEndpoint notListening(o);
        EXPECT_FALSE(notListening.Start(&error));
        EXPECT_NE(error.find("not listening"), std::string::npos);
    }
    ASSERT_EQ(::listen(fd, 4), 0);
    // Every thread the endpoint starts (accepting, serving a request) is
    // joined by Stop.
    const int threads = support::ThreadsOfProcess();
    ControlEndpoint e(o);
    ASSERT_TRUE(e.Start(&error)) << error;
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    // An inherited socket brings its own port, which the endpoint has to read from it. The kernel
    // chose that port at bind.
    EXPECT_EQ(e.Port(), ntohs(a.sin_port));
    auto f = std::async(std::launch::async, [&] { return Http(e.Port(), "GET", "/tree", e.Token()); });
    ASSERT_TRUE(
        Clock().RunUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(f.get().status, 200);
    e.Stop();
    // Measured after Stop and against the count from before Start, so a thread left behind by the
    // accepting or serving side would show.
    EXPECT_EQ(support::ThreadsOfProcess(), threads);
}

// ParseRequestHead gives 0 for a good head and otherwise the status to answer with, so the parser
// can be tested without a socket.
TEST(RequestHeadTest, ParsesOrRefuses) {
    // A second Host, a header without a colon and a control byte in a value are all 400. The text
    // with that byte is split in two because a hex escape takes in as many hex digits as follow,
    // and the "b" would become part of it.
    struct Case {
        std::string head;
        int status;
    } cases[] = {
        {"GET /tree?after=3&token=x HTTP/1.1\r\nHost: a\r\nX-Brindle-Token:  t \r\n", 0},
        {"GET /tree HTTP/1.0", 0},
        {"get /tree HTTP/1.1", 400},
        {"GET tree HTTP/1.1", 400},
        {"GET /tree HTTP/1.1 x", 400},
        {"GET /tr ee HTTP/1.1", 400},
        {"GET /tree HTTP/1.1\r\nNoColon\r\n", 400},
        {"GET /tree HTTP/1.1\r\nHost: a\r\nHost: b\r\n", 400},
        {"GET /tree HTTP/1.1\r\nX: a\x01"
         "b\r\n",
         400},
        {"GET /" + std::string(3000, 'a') + " HTTP/1.1", 414},
        {"GET /tree HTTP/9", 505},
        {"", 400},
    };
    for (auto& c : cases) {
        HttpRequest r;
        EXPECT_EQ(ParseRequestHead(c.head, &r), c.status) << c.head;
    }
    HttpRequest r;
    // Parsed again into a fresh request, to look at the parts and not just at the status.
    ASSERT_EQ(ParseRequestHead(cases[0].head, &r), 0);
    EXPECT_EQ(r.path, "/tree");
    EXPECT_EQ(r.Query("after"), "3");
    EXPECT_EQ(r.Query("token"), "x");
    // A parameter that is not there reads as empty text, so a caller cannot tell it from one given
    // without a value.
    EXPECT_EQ(r.Query("none"), "");
    // Header names are stored in lower case, so they are found however the client wrote them, and
    // the blanks around the value are gone.
    EXPECT_EQ(r.headers["x-brindle-token"], "t");
}

namespace {

// A grid of |items| 80 x 40 items, four to a row, that logs what it builds and what is selected.
class Grid : public CollectionViewDataSource, public CollectionViewDelegate {
public:
    int items = 20;
    // Counts the calls for a cell, including those answered with a reused one.
    int built = 0;
    std::vector<int> selected;
    std::vector<double> targets;
    int NumberOfItems(CollectionView&, int) override { return items; }
    std::shared_ptr<CollectionViewCell> CellForItem(CollectionView& c, IndexPath p) override {
        built++;
        return c.DequeueReusableCell("cell", p);
    }
    std::shared_ptr<CollectionReusableView> HeaderForSection(CollectionView& c, int s) override {
        return c.DequeueReusableHeader("head", s);
    }
    void DidSelectItem(CollectionView&, IndexPath p) override { selected.push_back(p.row); }
    // The target may be changed through the pointer, but here it is just noted, so the view comes
    // to rest where it chose to.
    void WillEndDragging(ScrollView&, Point, Point* target) override { targets.push_back(target->y); }
};

}  // namespace

TEST_F(EndpointTest, CollectionItemsTapSelectAndPull) {
    FlowLayout layout;
    // The view is 320 wide and the items 80 with no gaps, so four fit in a row. The expected
    // frames further down follow from this.
    layout.itemSize = {80, 40};
    layout.minimumInteritemSpacing = 0;
    layout.minimumLineSpacing = 0;
    layout.headerReferenceSize = {320, 20};
    auto grid = std::make_shared<Grid>();
    auto c = std::make_shared<CollectionView>(Rect{0, 440, 320, 100}, layout);
    c->RegisterCell("cell", [](Rect f) { return std::make_shared<CollectionViewCell>(f); });
    c->RegisterHeader("head", [](Rect f) { return std::make_shared<CollectionReusableView>(f); });
    c->SetDataSource(grid);
    c->SetCollectionDelegate(grid);
    std::vector<std::string> log;
    c->SetRefreshControl(std::make_shared<RefreshControl>());
    c->GetRefreshControl()->AddAction(kValueChanged, [&](Control&) { log.push_back("pull"); });
    screen_->GetView()->AddSubview(c);
    c->ReloadData();
    // Four to a row under the header; only the rows in sight are built.
    EXPECT_EQ(c->RectForItem({0, 5}).x, 80);
    EXPECT_EQ(c->RectForItem({0, 5}).y, 60);
    // Twenty items in rows of four are five rows, 200 points, and the header adds 20.
    EXPECT_EQ(c->ContentSize().height, 220);
    // The view is 100 high. The header takes 20 and two rows of 40 fill the rest, so eight items
    // are in sight and the other twelve are not asked for.
    EXPECT_EQ(grid->built, 8);
    EXPECT_EQ(c->VisibleItems().size(), 8u);

    // The brace is left open on purpose, and each body below adds its own keys and closes it.
    const std::string id = "{\"id\": " + Id(*c);
    // Row 20 is one past the last and section 1 does not exist, so both are 404, while a missing
    // section or an unknown action is a bad request. Without an action the item is selected. The
    // table's id is of the wrong kind for this route.
    struct {
        std::string body;
        int status;
    } calls[] = {{id + ", \"section\": 0, \"row\": 1}", 200},
                 {id + ", \"section\": 0, \"row\": 2, \"action\": \"select\"}", 200},
                 {id + ", \"section\": 0, \"row\": 19}", 200},  // out of sight: scrolled in first
                 {id + ", \"section\": 0, \"row\": 20}", 404},
                 {id + ", \"section\": 1, \"row\": 0}", 404},
                 {id + ", \"row\": 0}", 400},
                 {id + ", \"section\": 0, \"row\": 0, \"action\": \"spin\"}", 400},
                 {"{\"id\": " + Id(*screen_->table) + ", \"section\": 0, \"row\": 0}", 404}};
    for (auto& k : calls) EXPECT_EQ(Call("POST", "/collection", k.body).status, k.status) << k.body;
    // Three good calls, three selections in the order of the calls, and nothing from the refused
    // ones.
    EXPECT_EQ(grid->selected, (std::vector<int>{1, 2, 19}));
    EXPECT_GT(c->ContentOffset().y, 0);
    // Cells that left the sight were reused, not made anew.
    EXPECT_LE(grid->built - static_cast<int>(c->VisibleItems().size()), 20);

    // A pull past 60 points: the delegate hears the lifted offset, the control refreshes.
    EXPECT_EQ(Call("POST", "/collection", id + ", \"action\": \"pull\"}").status, 200);
    EXPECT_EQ(log, std::vector<std::string>{"pull"});
    ASSERT_FALSE(grid->targets.empty());
    EXPECT_LT(grid->targets.back(), -60);
    // After the refresh has been set off the content rests at the top again, though the calls
    // before had scrolled it down to the last row.
    EXPECT_EQ(c->ContentOffset().y, 0);
    EXPECT_EQ(Call("GET", "/collection").status, 405);
}

// The share stand-in's record and answers, the photo library's permission
// and a pinch that zooms a scroll view.
TEST_F(EndpointTest, SharesPhotosAndPinchRoutes) {
    // The record is shared by the whole program, so it is emptied first and the count of one post
    // further down can be exact.
    ClearShareRecord();
    EXPECT_EQ(Call("POST", "/shares", R"({"wechat": false})").status, 200);
    EXPECT_FALSE(CurrentShareFacts().wechatAccepts);
    EXPECT_EQ(Call("POST", "/shares", R"({"wechat": 1})").status, 400);
    // A refused share is still recorded, with "accepted" false. The record tells what the program
    // tried to send, not just what went through.
    EXPECT_FALSE(WeChatSendFileMessage({"clip", "share.png", "mp4", "abc"}));
    auto shares = FromJson(Call("GET", "/shares").body, nullptr);
    ASSERT_TRUE(shares);
    const PValue::Array& posts = shares->Find("posts")->AsArray();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].Find("bytes")->AsInt(), 3);
    // The well-known SHA-256 of the three bytes "abc", so the record describes the data by length
    // and digest.
    EXPECT_EQ(posts[0].Find("sha256")->AsString(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_FALSE(posts[0].Find("accepted")->AsBool());
    // Both keys in one request: the record is emptied and sharing is accepted again.
    EXPECT_EQ(Call("POST", "/shares", R"({"clear": true, "wechat": true})").status, 200);
    EXPECT_TRUE(FromJson(Call("GET", "/shares").body, nullptr)->Find("posts")->AsArray().empty());

    EXPECT_EQ(Call("POST", "/photos", R"({"authorization": "denied"})").status, 200);
    EXPECT_EQ(PhotoLibraryAuthorization(), PhotoAuthorization::Denied);
    EXPECT_EQ(Call("POST", "/photos", R"({"authorization": "maybe"})").status, 400);
    std::string error;
    // With the permission denied no file is written: the path is empty and the reason is in error.
    EXPECT_EQ(WriteImageToSavedPhotosAlbum(Image(4, 4), &error), "");
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Call("POST", "/photos", R"({"authorization": "authorized"})").status, 200);
    const std::string path = WriteImageToSavedPhotosAlbum(Image(4, 4), &error);
    ASSERT_FALSE(path.empty()) << error;
    auto photos = FromJson(Call("GET", "/photos").body, nullptr);
    ASSERT_TRUE(photos);
    EXPECT_EQ(photos->Find("authorization")->AsString(), "authorized");
    ASSERT_EQ(photos->Find("photos")->AsArray().size(), 1u);
    // The route lists bare file names, so the directory is cut from the path before the two are
    // compared.
    EXPECT_EQ(path.substr(path.rfind('/') + 1), photos->Find("photos")->AsArray()[0].AsString());

    struct Zoom : ScrollViewDelegate {
        View* target = nullptr;
        // The scroll view asks its delegate which view to scale. The pointer does not own the
        // view, which picture and the scroll view keep alive.
        View* ViewForZooming(ScrollView&) override { return target; }
    };
    auto zoom = std::make_shared<Zoom>();
    auto sv = std::make_shared<ScrollView>(Rect{0, 100, kScreenWidth, 300});
    auto picture = std::make_shared<View>(Rect{0, 0, kScreenWidth, 300});
    sv->AddSubview(picture);
    zoom->target = picture.get();
    sv->SetDelegate(zoom);
    // The scale of 2 asked for below has to lie within this limit for the zoom to reach it.
    sv->SetMaximumZoomScale(3);
    screen_->GetView()->AddSubview(sv);
    EXPECT_EQ(Call("POST", "/pinch", "{\"id\": " + Id(*sv) + ", \"scale\": 2}").status, 200);
    // The zoom is worked out from the distance between two moving fingers, so a small rounding
    // error is allowed.
    EXPECT_NEAR(sv->ZoomScale(), 2, 0.01);
    EXPECT_EQ(Call("POST", "/pinch", "{\"id\": " + Id(*sv) + "}").status, 400);

    // Two taps in a row on the picture are a double tap.
    int doubles = 0;
    auto twice = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { doubles++; });
    twice->SetNumberOfTapsRequired(2);
    AddGestureRecognizer(*sv, twice);
    // The two taps come in one request, so no time passes on the manual clock between them and
    // they count as a double tap.
    EXPECT_EQ(Call("POST", "/tap", "{\"id\": " + Id(*sv) + ", \"count\": 2}").status, 200);
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(Call("POST", "/tap", "{\"id\": " + Id(*sv) + ", \"count\": 4}").status, 400);
}

namespace {

// A client of one video stream: the request, then the multipart body read
// part by part.
class StreamReader {
public:
    // A failed connect is kept in ok_ and shows up at the first Send, since a constructor cannot
    // return it. The receive limit of 30 seconds holds for all later reads.
    explicit StreamReader(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval tv{30, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~StreamReader() { Close(); }
    // May be called twice: the descriptor is set to -1, so the destructor does not close a number
    // that may by then belong to another file.
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool Send(const std::string& s) {
        // A send that takes just part of the text counts as a failure, as the requests here are
        // short and go out whole.
        return ok_ && ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == ssize_t(s.size());
    }
    // Bytes up to and including |end|; "" when the stream ends first.
    std::string Until(const std::string& end) {
        // Looks through everything received so far before it reads more, so an end mark that
        // arrives in two pieces is still found. Bytes after the mark stay in buf_ for the next
        // call.
        for (;;) {
            size_t at = buf_.find(end);
            if (at != std::string::npos) {
                std::string out = buf_.substr(0, at + end.size());
                buf_.erase(0, at + end.size());
                return out;
            }
            if (!Fill()) return "";
        }
    }
    // The next JPEG part's picture: its head, then its bytes up to the next
    // boundary (which the next part's head begins with).
    // |comments| (when given) gets the text of the JPEG's comment segments.
    std::optional<Image> Part(std::vector<std::string>* comments = nullptr) {
        // The line break before the boundary belongs to the boundary and not to the picture, so it
        // is part of what is searched for and cut off.
        const std::string delimiter = "\r\n--brindleframe\r\n";
        std::string head = Until("\r\n\r\n");
        if (head.rfind("--brindleframe\r\n", 0) != 0 ||
            head.find("Content-Type: image/jpeg") == std::string::npos)
            return std::nullopt;
        // The picture's end is known from the boundary after it. This therefore returns as soon as
        // the server has sent that boundary, without waiting for another picture.
        std::string body = Until(delimiter);
        if (body.empty()) return std::nullopt;
        // The boundary that was read is also the start of the next part's head. It is put back
        // without its leading line break, so the next call finds "--brindleframe" at the very
        // front.
        buf_.insert(0, delimiter.substr(2));
        body.resize(body.size() - delimiter.size());
        if (comments) *comments = JpegComments(body);
        return DecodeJpeg(body);
    }
    // The comment segments (FF FE) among the segments before the picture's
    // data (the start of scan ends the walk).
    static std::vector<std::string> JpegComments(const std::string& jpeg) {
        std::vector<std::string> out;
        // Skips the two bytes that open every JPEG. The segments follow, each with FF, a marker
        // byte and a two-byte length.
        size_t at = 2;
        // Four bytes must be left, so that marker and length can be read without running off the
        // end.
        while (at + 4 <= jpeg.size() && static_cast<uint8_t>(jpeg[at]) == 0xff) {
            const uint8_t marker = static_cast<uint8_t>(jpeg[at + 1]);
            // High byte first. The length counts its own two bytes but not the marker: 00 10 means
            // 16, so 14 bytes of content, and the next segment begins 18 bytes on.
            const size_t len = static_cast<size_t>(static_cast<uint8_t>(jpeg[at + 2])) << 8 |
                               static_cast<uint8_t>(jpeg[at + 3]);
            // Stops at the start of scan, where compressed data follows, and at a length that is
            // too small or reaches past the end. What was found until then is still returned.
            if (marker == 0xda || len < 2 || at + 2 + len > jpeg.size()) break;
            if (marker == 0xfe) out.push_back(jpeg.substr(at + 4, len - 2));
            at += 2 + len;
        }
        return out;
    }
    // The stream ends: whatever the server still sends before it closes is
    // read up to the close.
    bool Ended() {
        // Reads at most 64 MiB, so a stream that goes on for ever gives false and does not keep
        // the test running.
        for (size_t read = 0; read < (64u << 20);) {
            const size_t before = buf_.size();
            if (!Fill()) return true;
            read += buf_.size() - before;
        }
        return false;
    }

private:
    // Adds what one recv brings to buf_. It gives false on a closed connection, on an error and
    // when the 30 seconds run out, without telling them apart.
    bool Fill() {
        char b[65536];
        ssize_t n = ::recv(fd_, b, sizeof b, 0);
        if (n <= 0) return false;
        buf_.append(b, static_cast<size_t>(n));
        return true;
    }
    int fd_ = -1;
    bool ok_ = false;
    std::string buf_;
};

std::vector<uint8_t> Solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    // The width is made a size_t first, so the whole product is worked out in that type. Four
    // bytes go to a pixel: 64 x 36 needs 9216.
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = r;
        px[i + 1] = g;
        px[i + 2] = b;
        px[i + 3] = 255;
    }
    return px;
}

}  // namespace

// A page watching a video view gets each picture the view shows as a JPEG
// part of one multipart stream, encoded on the endpoint's thread (the main
// loop is not run meanwhile) and stamped with the time the view got it; the
// stream ends when the view goes.
TEST_F(EndpointTest, VideoStreamCarriesEachShownPictureUntilTheViewGoes) {
    auto video = std::make_shared<VideoView>(Rect{0, 0, 160, 90});
    screen_->GetView()->AddSubview(video);
    StreamReader reader(port_);
    // The token travels in the address here and no header carries it, which the endpoint accepts
    // for this route as it does for the page.
    ASSERT_TRUE(reader.Send("GET /view/" + Id(*video) + ".mjpg?token=" + token_ +
                            " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n"));
    // Read on another thread because the loop must still turn at this point, as it does for the
    // other requests about a view.
    auto head = std::async(std::launch::async, [&] { return reader.Until("\r\n\r\n"); });
    ASSERT_TRUE(
        Clock().RunUntil([&] { return head.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                         std::chrono::seconds(30)));
    const std::string h = head.get();
    EXPECT_EQ(h.rfind("HTTP/1.1 200", 0), 0u) << h;
    EXPECT_NE(h.find("multipart/x-mixed-replace; boundary=brindleframe"), std::string::npos);
    // From here on the main loop stands still.
    const struct { uint8_t r, g, b; } colours[] = {{250, 10, 10}, {10, 10, 250}, {10, 250, 10}};
    // Wall-clock microseconds, the same measure as the stamp in the picture, so the two can be
    // compared directly.
    auto wallUs = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    for (const auto& c : colours) {
        auto px = Solid(64, 36, c.r, c.g, c.b);
        const int64_t before = wallUs();
        // Shown from a thread other than the main one, as a decoder would. The join comes before
        // px is used again or goes away.
        std::thread([&] { video->PresentFrame(px.data(), 64, 36); }).join();
        const int64_t after = wallUs();
        std::vector<std::string> comments;
        // Blocks the main thread until the part is there. A picture that needed the main loop to
        // get out would never arrive.
        auto got = reader.Part(&comments);
        ASSERT_TRUE(got);
        // The part says when the view got its picture.
        ASSERT_EQ(comments.size(), 1u);
        ASSERT_EQ(comments[0].rfind("shown=", 0), 0u) << comments[0];
        // Six characters make up "shown=", and the number follows. It has to lie between the two
        // times taken around PresentFrame, so it is the time of showing and not that of encoding
        // or sending.
        const int64_t shown = std::stoll(comments[0].substr(6));
        EXPECT_GE(shown, before);
        EXPECT_LE(shown, after);
        ASSERT_EQ(got->Width(), 64);
        ASSERT_EQ(got->Height(), 36);
        // The middle of the 64 x 36 picture. JPEG changes colours slightly, so each channel may be
        // off by 12, far less than the difference between the three colours.
        const Image::Rgba mid = got->At(32, 18);
        EXPECT_NEAR(mid.r, c.r, 12);
        EXPECT_NEAR(mid.g, c.g, 12);
        EXPECT_NEAR(mid.b, c.b, 12);
    }
    // Taken from the tree and then released, so the last owner is gone and the server has to end
    // the stream by itself.
    video->RemoveFromSuperview();
    video.reset();
    EXPECT_TRUE(reader.Ended());
}

// A video's pictures change its count in the tree but make no new revision:
// a page's long poll (and the main thread's dump for it) does not run once
// per picture; the picture itself arrives on the view's stream.
TEST_F(EndpointTest, VideoPicturesMakeNoNewTreeRevision) {
    auto video = std::make_shared<VideoView>(Rect{0, 0, 160, 90});
    screen_->GetView()->AddSubview(video);
    auto px = Solid(16, 9, 200, 30, 30);
    // One picture before the first tree, so that the view already has one when the revision is
    // noted.
    video->PresentFrame(px.data(), 16, 9);
    PValue first = Tree();
    const int64_t rev = first.Find("rev")->AsInt();
    for (int i = 0; i < 3; i++) video->PresentFrame(px.data(), 16, 9);
    PValue later = Tree();
    EXPECT_EQ(later.Find("rev")->AsInt(), rev);
    // One picture before and three after make four. The count is right in the tree although the
    // revision is unchanged, so a page that polls learns of it with the next real change.
    EXPECT_NE(ToJson(later).find("\"frames\":4"), std::string::npos);
    video->SetHidden(true);
    // Hiding the view is a real change and makes exactly one new revision, which shows that the
    // pictures before it added none.
    EXPECT_EQ(Tree().Find("rev")->AsInt(), rev + 1);
}

TEST_F(EndpointTest, IconsAreSvgOfTheTableAndNeverAFile) {
    HttpReply icon = Call("GET", "/icon/set_normal.png");
    EXPECT_EQ(icon.status, 200);
    EXPECT_NE(icon.head.find("Content-Type: image/svg+xml"), std::string::npos);
    EXPECT_NE(icon.head.find("max-age"), std::string::npos);
    EXPECT_EQ(icon.body.rfind("<svg ", 0), 0u);
    // A name is only a key of the table: a path in it reads nothing.
    HttpReply odd = Call("GET", "/icon/..%2F..%2F..%2Fetc%2Fpasswd");
    // An unknown name still gets an answer of 200. The encoded slashes do not turn it into a path,
    // and no line of the system's user file appears.
    EXPECT_EQ(odd.status, 200);
    EXPECT_EQ(odd.body.find("root:"), std::string::npos);
    // The %20 has to be decoded to a space before the name is looked up.
    HttpReply spaced = Call("GET", "/icon/raindrops%201.png");
    EXPECT_EQ(spaced.status, 200);
    // Icons hold nothing of the screen, but they need the token like every other request.
    EXPECT_EQ(Http(port_, "GET", "/icon/set_normal.png", "").status, 403);
}

// An image view that shows a picture file (a device's last picture) is
// served as that picture.
TEST_F(EndpointTest, ImageViewOfAPictureFileServesThePicture) {
    Image red(8, 8, AlphaMode::Last);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            // Four bytes to a pixel with alpha last: byte 0 is red and byte 3 is alpha, both full,
            // which makes an opaque red.
            uint8_t* p = red.MutableRow(y) + x * 4;
            p[0] = 255;
            p[3] = 255;
        }
    const std::string path = ::testing::TempDir() + "/endpoint-picture.jpg";
    {
        // The block closes the stream, so the whole picture is on disk before the view or the
        // endpoint reads it.
        std::ofstream out(path, std::ios::binary);
        out << *EncodeJpeg(red, 90);
    }
    auto view = std::make_shared<ImageView>(Rect{0, 0, 40, 40}, path);
    screen_->GetView()->AddSubview(view);
    HttpReply r = Call("GET", "/view/" + Id(*view) + ".png");
    EXPECT_EQ(r.status, 200);
    // The route ends in ".png" for any picture, and the type in the head tells what the bytes
    // really are.
    EXPECT_NE(r.head.find("Content-Type: image/jpeg"), std::string::npos);
    auto got = DecodeImage(r.body);
    ASSERT_TRUE(got);
    // Not exactly 255, because the red went through JPEG, which loses a little.
    EXPECT_GT(got->At(4, 4).r, 230);
    view->SetImage("set_normal.png");
    // The view now shows a named icon and no picture file. Icons have their own route, so this one
    // has nothing left to serve.
    EXPECT_EQ(Call("GET", "/view/" + Id(*view) + ".png").status, 404);
    std::remove(path.c_str());
}
