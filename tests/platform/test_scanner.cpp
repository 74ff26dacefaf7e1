// Drawing records, action sheets and code scanning: what a DrawRect draws
// reaches the view-tree dump; an action sheet numbers its buttons as the
// phone does; the scanner reads QR codes made by qrencode (checked with
// zbarimg) and a drawn interleaved 2 of 5 code inside its crop and with its
// symbology settings; the camera is fed through the control endpoint.
#include <future>

#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/CodeScanner.h"
#include "platform/Controllers.h"
#include "platform/Drawing.h"
#include "platform/Dump.h"
#include "platform/Endpoint.h"
#include "tests/platform/HttpClient.h"
#include "tests/platform/PlatformFixture.h"
#include "tests/platform/ScanPictures.h"

using namespace platform;
using namespace platform_test;

namespace {

// Drives views, alerts, the scanner and the camera endpoint from the test thread and reads back
// what they leave behind. Redraws and screen changes are looked at only after Clock() has run, so
// each such step is followed by RunUntilIdle. Scanner pictures pass through files under root_:
// they are written there, then loaded or named to the endpoint. The last test joins the parts: a
// request shows a picture, the reader screen on top scans it, and the Reader delegate collects the
// texts.
class Underline : public View {
public:
    using View::View;
    void DrawRect(Rect r) override {
        GraphicsContext* c = GraphicsContext::Current();
        c->SetStrokeColor(Color::RGB(255, 0, 0));
        c->SetLineWidth(2);
        c->MoveTo({0, 0});
        // The line ends at the view's own width, so the dumped path tells which frame was drawn:
        // 50 gives [50,5], 80 gives [80,5].
        c->AddLineTo({r.width, 5});
        c->StrokePath();
        c->SetFillColor(Color::Black());
        c->FillRect({1, 1, 2, 2});
        c->DrawText("hi", {0, 0, r.width, 10}, Font::Bold(12), Color::Black(), TextAlignment::Center);
    }
};

using DrawingTest = PlatformTest;

// The last pass's drawing is what the dump carries; no context outside a pass.
TEST_F(DrawingTest, WhatDrawRectDrewIsDumpedAndRedrawReplacesIt) {
    auto v = std::make_shared<Underline>(Rect{0, 0, 50, 10});
    EXPECT_EQ(GraphicsContext::Current(), nullptr);
    v->SetNeedsDisplay();
    Clock().RunUntilIdle();
    // Named so that it outlives the pointers and references taken from it below.
    PValue d = DumpView(*v);
    const PValue* drawing = d.Find("drawing");
    ASSERT_TRUE(drawing);
    // MoveTo and AddLineTo add no records of their own; they become the path of the stroke. That
    // leaves stroke, fill and text, in drawing order, and guards the indexing below.
    ASSERT_EQ(drawing->AsArray().size(), 3u);
    const PValue& stroke = drawing->AsArray()[0];
    EXPECT_EQ(stroke.Find("op")->AsString(), "stroke");
    EXPECT_EQ(stroke.Find("color")->AsString(), "#ff0000ff");
    EXPECT_EQ(stroke.Find("width")->AsReal(), 2.0);
    EXPECT_EQ(ToJson(*stroke.Find("path")), "[[\"M\",0,0],[\"L\",50,5]]");
    EXPECT_EQ(drawing->AsArray()[1].Find("op")->AsString(), "fill");
    EXPECT_EQ(drawing->AsArray()[2].Find("text")->AsString(), "hi");
    v->SetFrame({0, 0, 80, 10});
    v->SetNeedsDisplay();
    Clock().RunUntilIdle();
    // Record 0 must be the new line: had the second pass appended to the first, it would still end
    // at 50.
    EXPECT_EQ(ToJson(*DumpView(*v).Find("drawing")->AsArray()[0].Find("path")), "[[\"M\",0,0],[\"L\",80,5]]");
}

// Destructive 0, the others, cancel last; the delegate hears the index.
TEST_F(DrawingTest, ActionSheetNumbersDestructiveOthersThenCancel) {
    struct D : AlertViewDelegate {
        // No button has this index, so a press that never reached the delegate can't pass for one.
        int clicked = -1;
        void ClickedButtonAtIndex(AlertView&, int i) override { clicked = i; }
    };
    auto d = std::make_shared<D>();
    auto s = std::make_shared<ActionSheet>("t", d, "Cancel", "Delete", std::vector<std::string>{"Edit"});
    ASSERT_EQ(s->ButtonCount(), 3);
    EXPECT_EQ(s->ButtonTitle(0), "Delete");
    EXPECT_EQ(s->ButtonTitle(1), "Edit");
    EXPECT_EQ(s->ButtonTitle(2), "Cancel");
    EXPECT_EQ(s->CancelButtonIndex(), 2);
    EXPECT_EQ(s->DestructiveButtonIndex(), 0);
    // An empty destructive title takes no button, so the others start at 0: A is 0, B is 1 and
    // Cancel is again 2.
    auto plain = std::make_shared<ActionSheet>("", d, "Cancel", "", std::vector<std::string>{"A", "B"});
    EXPECT_EQ(plain->ButtonTitle(0), "A");
    EXPECT_EQ(plain->CancelButtonIndex(), 2);
    s->Show();
    EXPECT_EQ(TopAlert(), s);
    EXPECT_EQ(s->Describe().Find("style")->AsString(), "sheet");
    EXPECT_GE(s->Frame().MaxY(), kScreenHeight - 10);
    s->PressButton(1);
    EXPECT_EQ(d->clicked, 1);
    EXPECT_FALSE(s->IsVisible());
}

class ScannerTest : public PlatformTest {
protected:
    // Each call overwrites the same file, which is fine because the picture is loaded before
    // returning. EXPECT is used since ASSERT can't return from a function with a value; on failure
    // the caller gets an empty picture, which scans to nothing.
    Image Qr(const std::string& text) {
        const std::string file = root_ + "/qr.png";
        EXPECT_TRUE(scan_test::QrPng(text, file));
        EXPECT_EQ(scan_test::Zbarimg(file), text + "\n");
        auto img = scan_test::LoadPicture(file);
        EXPECT_TRUE(img);
        return img ? *img : Image();
    }
};

// The whole text of each symbol (links, blanks, non-ASCII), its kind; the
// crop decides what is read; interleaved 2 of 5 reads until switched off.
TEST_F(ScannerTest, ReadsSymbolsInsideTheCropWithItsSymbologies) {
    CodeScanner s;
    for (std::string text : {"0123456789abcdef", "https://example.com/d?sn=0123456789abcdef", "序列 号 1"}) {
        auto got = s.Scan(Qr(text));
        ASSERT_EQ(got.size(), 1u) << text;
        EXPECT_EQ(got[0].data, text);
        EXPECT_EQ(got[0].type, "QR-Code");
    }
    const Image qr = Qr("0123456789abcdef");
    // The crop is given in fractions of the picture. With a code 100 wide the picture is 400 wide,
    // the code fills x 0 to 100 and the crop used below spans 100 to 300, so they only touch.
    const Image left = scan_test::Place(qr, qr.Width() * 4, qr.Height() + 20, 0, 10);
    // Read without a crop first, so that the empty result below can only come from the crop.
    EXPECT_EQ(s.Scan(left).size(), 1u);
    EXPECT_TRUE(s.Scan(left, {0.25, 0.1, 0.5, 0.8}).empty()) << "outside the crop";
    // With a code of 100 by 100 it lies at x 150 to 250 and y 50 to 150 of a 400 by 200 picture,
    // well within the crop's 100 to 300 and 20 to 180.
    const Image middle =
        scan_test::Place(qr, qr.Width() * 4, qr.Height() * 2, qr.Width() * 3 / 2, qr.Height() / 2);
    EXPECT_EQ(s.Scan(middle, {0.25, 0.1, 0.5, 0.8}).size(), 1u);
    EXPECT_TRUE(s.Scan(middle, {0.5, 0.5, 0, 0.5}).empty()) << "an empty crop reads nothing";

    // Interleaved 2 of 5 codes digits in pairs, so the text needs an even number of them, here 16.
    const Image bars = scan_test::I25("0123456789012345");
    auto got = s.Scan(bars);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].data, "0123456789012345");
    EXPECT_EQ(got[0].symbology, 25);
    // The setting stays with the scanner, so this has to follow the read of the bars above.
    EXPECT_TRUE(s.SetConfig(25, 0, 0));
    EXPECT_TRUE(s.Scan(bars).empty());
    EXPECT_EQ(s.Scan(qr).size(), 1u) << "the others stay on";
    EXPECT_TRUE(s.Scan(Image()).empty());
}

class Reader : public CodeReaderDelegate {
public:
    // Texts are appended over all calls, so comparing the whole list also shows that nothing was
    // delivered twice.
    std::vector<std::string> got;
    int cancels = 0;
    void DidFinishPickingWithResults(CodeReaderController&, const std::vector<ScanSymbol>& s) override {
        for (auto& x : s) got.push_back(x.data);
    }
    void DidCancel(CodeReaderController&) override { cancels++; }
};

// /camera sets the camera facts and shows a named picture to the scanner
// screen on top; without one it is refused.
TEST_F(ScannerTest, TheCameraSeesPicturesNamedThroughTheEndpoint) {
    auto root = std::make_shared<ViewController>();
    auto nav = std::make_shared<NavigationController>(root);
    auto window = std::make_shared<Window>(Rect{0, 0, kScreenWidth, kScreenHeight});
    window->SetRootViewController(nav);
    window->MakeKeyAndVisible();
    EndpointOptions o;
    ControlEndpoint ep(o);
    std::string error;
    ASSERT_TRUE(ep.Start(&error)) << error;
    auto call = [&](const std::string& body) {
        // The request waits for its answer, so it runs on its own thread while this one keeps the
        // clock going. Without launch::async the call could be deferred, and wait_for would then
        // never report ready.
        auto f = std::async(std::launch::async,
                            [&] { return Http(ep.Port(), "POST", "/camera", ep.Token(), body); });
        EXPECT_TRUE(
            Clock().RunUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                             std::chrono::seconds(30)));
        return f.get();
    };
    const std::string file = root_ + "/code.png";
    ASSERT_TRUE(scan_test::QrPng("0123456789abcdef", file));
    // Has to come before the reader is pushed, while the plain root controller is on top.
    EXPECT_EQ(call("{\"picture\":\"" + file + "\"}").status, 409) << "no scanner screen";

    auto reader = std::make_shared<CodeReaderController>();
    auto del = std::make_shared<Reader>();
    reader->SetDelegate(del);
    nav->PushViewController(reader, false);
    Clock().RunUntilIdle();
    auto r = call("{\"picture\":\"" + file + "\"}");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_NE(r.body.find("\"symbols\":1"), std::string::npos) << r.body;
    EXPECT_EQ(del->got, std::vector<std::string>{"0123456789abcdef"});
    EXPECT_EQ(call("{\"picture\":\"" + root_ + "/none.png\"}").status, 404);
    EXPECT_EQ(call("{\"picture\":\"" + root_ + "\"}").status, 404) << "a folder is no picture";
    // The text "no" is not taken for a boolean; the request below passes a real false.
    EXPECT_EQ(call("{\"access\":\"no\"}").status, 400);

    r = call("{\"access\":false}");
    EXPECT_EQ(r.status, 200);
    EXPECT_FALSE(Camera::CanCapture());
    EXPECT_FALSE(DumpScreen().Find("camera")->Find("access")->AsBool());
    reader->Cancel();
    EXPECT_EQ(del->cancels, 1);
    nav->PopViewController(false);
    Clock().RunUntilIdle();
    // Called directly, not through the endpoint, once the pop has been carried out by the clock.
    EXPECT_EQ(Camera::Show(scan_test::White(10, 10)), -1) << "the screen left";
    ep.Stop();
}

}  // namespace
