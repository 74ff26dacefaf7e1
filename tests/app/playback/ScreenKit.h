// What a person does on a playback screen, for tests: press a control the
// way the page's tap does, tap a plain view, run one finger over the
// screen's view, and hand the screen an SDK answer as the SDK does; how often a recording
// was said saved, and what ffprobe reads of one the screen made. Views
// are named by the screen's probe (read-only) and found again in the screen's
// view tree by their id. Main thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/shell/BaseViewController.h"
#include "app/shell/common/GUI.h"
#include "platform/Alerts.h"
#include "platform/Controllers.h"
#include "platform/Views.h"

namespace playback_test {

// The screen's own view of |v| (a view the probe named), or null.
inline platform::View* Find(platform::ViewController& screen, const platform::View& v) {
    return screen.GetView()->FindById(v.Id());
}

// The touch-up-inside actions of the control |v|; false when it is not on
// the screen.
inline bool Press(platform::ViewController& screen, const platform::View& v) {
    auto* c = dynamic_cast<platform::Control*>(Find(screen, v));
    if (!c) return false;
    c->SendActions(platform::kTouchUpInside);
    return true;
}

// A tap that ended on the plain view |v| at its centre.
inline bool TapView(platform::ViewController& screen, const platform::View& v) {
    platform::View* own = Find(screen, v);
    if (!own) return false;
    own->Tap(own->Bounds().Center());
    return true;
}

// One finger on the screen's view, in its points (the view fills the window).
struct Finger {
    platform::ViewController& screen;
    bool Down(platform::Point p) { return View().TouchesBegan(View().ConvertToWindow(p)); }
    void Move(platform::Point p) { View().TouchesMoved(View().ConvertToWindow(p)); }
    void Up(platform::Point p) { View().TouchesEnded(View().ConvertToWindow(p)); }
    void Cancel(platform::Point p) { View().TouchesCancelled(View().ConvertToWindow(p)); }
    platform::View& View() { return *screen.GetView(); }
};

// An SDK answer, handed to the screen as the SDK's result bridge does.
inline void Answer(KivResultHandler& screen, SWndMsg m) {
    screen.OnKivSDKResult(&m);
}

// The player |sender|'s answer |id| with |param2| (a progress report's
// time, seconds since 1970).
inline SWndMsg PlayerReport(int sender, int id, int64_t param2 = 0) {
    return {sender, id, 0, static_cast<int>(param2), 0, "", nullptr, 0, nullptr};
}

// How often "Record_success" was said so far.
inline int SavedNotices() {
    int count = 0;
    const platform::PValue notices = platform::ProgressHud::Shared().DescribeNotices();
    for (const platform::PValue& notice : notices.AsArray())
        count += notice.Find("status")->AsString() == GUI::GUI_TS("Record_success");
    return count;
}

// The codec of the first video stream of the file at |path| as ffprobe
// names it ("h264"); "" when ffprobe reads none.
inline std::string VideoCodec(const std::string& path) {
    const std::string cmd =
        "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 '" + path +
        "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "";
    char out[64] = {0};
    if (!fgets(out, sizeof out, p)) out[0] = '\0';
    pclose(p);
    std::string codec(out);
    while (!codec.empty() && (codec.back() == '\n' || codec.back() == '\r')) codec.pop_back();
    return codec;
}

}  // namespace playback_test
