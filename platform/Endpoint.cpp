/*
 * Serves the application's screen over HTTP and turns posted JSON into touches, typing and device
 * facts. The accept thread gathers request heads; Dispatch gives each complete one a thread, where
 * Serve reads the body and either streams a video or answers through Handle. Work on views goes to
 * the main thread through RunOnMain, which gives up if it does not start in time. The mutex m_
 * guards the client sockets, the serving threads, the slot counts and the last tree with its
 * revision. Stop ends the accept thread first, then the clients.
 */
#include "platform/Endpoint.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/CodeScanner.h"
#include "platform/CollectionView.h"
#include "platform/DatePicker.h"
#include "platform/Dump.h"
#include "platform/Gestures.h"
#include "platform/Icons.h"
#include "platform/Image.h"
#include "platform/Location.h"
#include "platform/LongPress.h"
#include "platform/Network.h"
#include "platform/Orientation.h"
#include "platform/Pan.h"
#include "platform/PhotoLibrary.h"
#include "platform/PictureView.h"
#include "platform/RunLoop.h"
#include "platform/ScrollView.h"
#include "platform/SegmentedControl.h"
#include "platform/Slider.h"
#include "platform/SocialShare.h"
#include "platform/TableView.h"
#include "platform/VideoView.h"
#include "platform/Views.h"
#include "platform/WebView.h"

namespace platform {

extern const char* const kControlPage;

// ---- request head ----

std::string HttpRequest::Query(const std::string& key) const {
    // Goes through the parts between "&" signs; the first with the wanted name wins and its value
    // comes back undecoded. In "after=7&f=a" the first part ends at 7, so the second starts at 8.
    // A missing name and a name without "=" both give an empty string.
    size_t p = 0;
    while (p <= query.size()) {
        size_t amp = query.find('&', p);
        std::string part = query.substr(p, amp == std::string::npos ? std::string::npos : amp - p);
        size_t eq = part.find('=');
        if (part.substr(0, eq) == key) return eq == std::string::npos ? "" : part.substr(eq + 1);
        if (amp == std::string::npos) break;
        p = amp + 1;
    }
    return "";
}

// Returns 0 for a good head, else the HTTP status to answer with, in which case out may be partly
// filled. The caller passes the head without the blank line that ends it.
int ParseRequestHead(const std::string& head, HttpRequest* out) {
    size_t eol = head.find("\r\n");
    std::string line = head.substr(0, eol);
    size_t s1 = line.find(' ');
    size_t s2 = s1 == std::string::npos ? std::string::npos : line.find(' ', s1 + 1);
    // The request line must hold exactly two spaces, as in "GET /tree HTTP/1.1"; a third is
    // refused rather than guessed to be part of the target.
    if (s1 == std::string::npos || s2 == std::string::npos || line.find(' ', s2 + 1) != std::string::npos)
        return 400;
    out->method = line.substr(0, s1);
    std::string target = line.substr(s1 + 1, s2 - s1 - 1);
    std::string version = line.substr(s2 + 1);
    if (out->method.empty() || target.empty() || target[0] != '/') return 400;
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return 505;
    if (target.size() > 2048) return 414;
    for (char c : out->method)
        if (c < 'A' || c > 'Z') return 400;
    // Read as unsigned, bytes from 0x80 up compare as large numbers and are refused here, together
    // with spaces and control characters.
    for (unsigned char c : target)
        if (c <= 0x20 || c >= 0x7f) return 400;
    size_t q = target.find('?');
    out->path = target.substr(0, q);
    out->query = q == std::string::npos ? "" : target.substr(q + 1);
    size_t p = eol == std::string::npos ? head.size() : eol + 2;
    while (p < head.size()) {
        size_t e = head.find("\r\n", p);
        std::string h = head.substr(p, e == std::string::npos ? std::string::npos : e - p);
        p = e == std::string::npos ? head.size() : e + 2;
        if (h.empty()) continue;
        size_t colon = h.find(':');
        if (colon == std::string::npos || colon == 0) return 400;
        std::string name = h.substr(0, colon);
        // Header names do not depend on case, so they are stored in lower case and later look-ups
        // use "host" or "content-length" however the client wrote them.
        for (char& c : name) {
            if (c <= 0x20 || c >= 0x7f) return 400;
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        std::string value = h.substr(colon + 1);
        size_t a = value.find_first_not_of(" \t");
        size_t b = value.find_last_not_of(" \t");
        value = a == std::string::npos ? "" : value.substr(a, b - a + 1);
        // Lines are split only at "\r\n", so a lone "\r" or "\n" would still be inside the value
        // at this point; it is refused with the other control characters. A tab is allowed.
        for (unsigned char c : value)
            if ((c < 0x20 && c != '\t') || c == 0x7f) return 400;
        // Two of either would leave open which one counts. For any other repeated name the last
        // value stays.
        if (out->headers.count(name) && (name == "host" || name == "content-length"))
            return 400;  // ambiguous
        out->headers[name] = value;
    }
    return 0;
}

std::string PercentDecode(const std::string& s) {
    std::string out;
    // In "a%2Fb" the "%" at 1 is followed by two hex digits, so "/" is added and the index moves
    // on to the "b". A "%" without two hex digits after it is copied as it stands, and so is a
    // "+".
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// ---- actions on the main thread ----

namespace {

using Response = ControlEndpoint::Response;

Response Json(int status, const PValue& v) {
    return {status, "application/json", ToJson(v)};
}
Response Error(int status, const std::string& text) {
    return Json(status, PValue(PValue::Dict{{"error", text}}));
}

// Null stands for several cases: no "id", an "id" that is no integer, no key window, or no view
// with that number. Callers that must tell them apart ask for "id" themselves.
View* FindView(const PValue& body) {
    const PValue* id = body.Find("id");
    if (!id || id->type() != PValue::Type::Int) return nullptr;
    auto w = Application::Shared().KeyWindow();
    return w ? w->FindById(static_cast<uint64_t>(id->AsInt())) : nullptr;
}

// A missing key or a value of another type leaves out alone, so a default set by the caller
// survives. An infinite or NaN value is written but answered with false, so test the result before
// using the number.
bool ReadNumber(const PValue& body, const char* key, double* out) {
    const PValue* v = body.Find(key);
    if (!v || (v->type() != PValue::Type::Int && v->type() != PValue::Type::Real)) return false;
    *out = v->AsReal();
    return std::isfinite(*out);
}

// What a touch gets while an alert or a masking progress indicator is up:
// nothing is hit.
PValue BlockedAnswer() {
    return PValue(
        PValue::Dict{{"ok", true}, {"hit", PValue()}, {"blockedBy", TopAlert() ? "alert" : "progress"}});
}

// A tap at a window point: the top alert takes it whole; a masking
// progress indicator swallows it; otherwise the view it hits gets it.
PValue TapAt(Point p) {
    // Runs on the main thread. The order matters: an alert lies above the progress indicator,
    // which lies above the window, and the first of them that takes touches ends the search.
    if (auto a = TopAlert()) {
        auto frames = a->ButtonFrames();
        for (size_t i = 0; i < frames.size(); i++)
            if (frames[i].Contains(p)) {
                a->PressButton(static_cast<int>(i));
                return PValue(PValue::Dict{{"ok", true},
                                           {"alert", static_cast<int64_t>(a->Id())},
                                           {"button", static_cast<int64_t>(i)}});
            }
        return PValue(PValue::Dict{{"ok", true}, {"hit", PValue()}, {"blockedBy", "alert"}});
    }
    if (ProgressHud::Shared().BlocksTouches()) return BlockedAnswer();
    auto w = Application::Shared().KeyWindow();
    View* v = w ? w->HitTest(p) : nullptr;
    if (!v) return PValue(PValue::Dict{{"ok", true}, {"hit", PValue()}});
    // The tap may run code that removes the view from its window, so a shared pointer holds it
    // until the call returns. Its number and kind are read first for the same reason: the answer
    // describes the view as it was when hit.
    auto keep = v->shared_from_this();
    const int64_t id = static_cast<int64_t>(v->Id());
    const std::string kind = v->Kind();
    v->Tap(v->ConvertFromWindow(p));
    return PValue(PValue::Dict{{"ok", true}, {"hit", id}, {"kind", kind}});
}

// Takes the centre in the view's own coordinates and converts it from there, so the place of the
// views around it counts.
Point CenterInWindow(const View& v) {
    Rect b = v.Bounds();
    return v.ConvertToWindow(b.Center());
}

// Whether a tap at the view's centre would reach it (nothing covers it).
bool Reachable(View& v) {
    if (TopAlert() || ProgressHud::Shared().BlocksTouches()) return false;
    auto w = Application::Shared().KeyWindow();
    if (!w) return false;
    // Tests only the centre point. A hit on something inside the view counts as well, since the
    // finger would still land within it.
    View* hit = w->HitTest(CenterInWindow(v));
    return hit && hit->IsDescendantOf(&v);
}

// A regular file of at most 32 MB.
bool ReadPictureFile(const std::string& path, std::string* out) {
    constexpr off_t kMax = 32 << 20;
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. Type and
    // size are then asked of the open descriptor, so they describe the very file that is read,
    // even if the path changes meanwhile.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMax;
    if (ok) {
        out->resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        // A read may return less than asked for, so it repeats until the size found above is
        // reached.
        while (got < out->size()) {
            ssize_t n = ::read(fd, out->data() + got, out->size() - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        // A file that got shorter meanwhile, or a read error, leaves got below the size, and the
        // result is false with out partly filled.
        ok = got == out->size();
    }
    ::close(fd);
    return ok;
}

// The body's "points", 1 to |most| finite window points [x, y], into |out|.
// Null when they are; else "" when the list itself is missing, empty or too
// long, or the message for a malformed point.
const char* ReadPoints(const PValue& body, size_t most, std::vector<Point>* out) {
    const PValue* pts = body.Find("points");
    if (!pts || pts->type() != PValue::Type::Array || pts->AsArray().empty() || pts->AsArray().size() > most)
        return "";
    for (const PValue& e : pts->AsArray()) {
        if (e.type() != PValue::Type::Array || e.AsArray().size() != 2) return "a point is [x, y]";
        Point p;
        for (int k = 0; k < 2; k++) {
            const PValue& c = e.AsArray()[static_cast<size_t>(k)];
            if (c.type() != PValue::Type::Int && c.type() != PValue::Type::Real) return "a point is [x, y]";
            (k ? p.y : p.x) = c.AsReal();
        }
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return "a point is [x, y]";
        // Points before a malformed one are already in out when the message comes back, so out is
        // of use only after a null result.
        out->push_back(p);
    }
    return nullptr;
}

// A finger drags a scroll view's content to {"x", "y"} (past the edges as
// far as the view pulls) and lifts, unless "hold" is true.
Response ScrollDrag(const PValue& body) {
    // ActScroll calls this only after the same cast has found a scroll view, which is why the
    // pointer is not tested here. Another caller would have to make that check too.
    auto* sv = dynamic_cast<ScrollView*>(FindView(body));
    Point p;
    if (!ReadNumber(body, "x", &p.x) || !ReadNumber(body, "y", &p.y) || std::fabs(p.x) > 1e6 ||
        std::fabs(p.y) > 1e6)
        return Error(400, "give \"x\" and \"y\", the content offset");
    if (!Reachable(*sv)) return Error(409, "that scroll view cannot be reached");
    const PValue* hold = body.Find("hold");
    // Scrolling can run the application's own code, which may take the view out of the window;
    // this keeps it alive until its offset has been read for the answer.
    auto keep = sv->shared_from_this();
    sv->DragTo(p, 10, hold && hold->type() == PValue::Type::Bool && hold->AsBool());
    const Point now = sv->ContentOffset();
    return Json(200, PValue(PValue::Dict{{"ok", true}, {"x", now.x}, {"y", now.y}}));
}

// An item of a collection view by "section" and "row": "action" "tap" (the
// default) taps its cell as a finger would, "select" selects it as a tap
// does without asking whether something covers it; an item out of sight is
// first scrolled into the middle. "pull" drags the content 130 points down
// and lets go (pull to refresh).
Response CollectionItem(const PValue& body) {
    auto* c = dynamic_cast<CollectionView*>(FindView(body));
    if (!c) return Error(404, "no collection view with that id");
    auto keep = c->shared_from_this();
    const PValue* act = body.Find("action");
    const std::string a = act && act->type() == PValue::Type::String ? act->Bytes() : "tap";
    if (a != "tap" && a != "select" && a != "pull")
        return Error(400, "\"action\" must be \"tap\", \"select\" or \"pull\"");
    if (TopAlert() || ProgressHud::Shared().BlocksTouches())
        return Error(409, "an alert or the progress indicator takes every touch");
    if (a == "pull") {
        c->DragTo({c->ContentOffset().x, -65}, 10);
        return Json(200, PValue(PValue::Dict{{"ok", true}}));
    }
    const PValue* sec = body.Find("section");
    const PValue* row = body.Find("row");
    if (!sec || !row || sec->type() != PValue::Type::Int || row->type() != PValue::Type::Int)
        return Error(400, "give \"section\" and \"row\" (integers)");
    // The range is cut down before the cast: 4294967296 would turn into 0 as an int and name the
    // first section. Here it becomes 1073741824, and any negative number becomes -1; the checks
    // below refuse both.
    const IndexPath p{static_cast<int>(std::clamp<int64_t>(sec->AsInt(), -1, 1 << 30)),
                      static_cast<int>(std::clamp<int64_t>(row->AsInt(), -1, 1 << 30))};
    if (p.section < 0 || p.section >= c->NumberOfSections() || p.row < 0 ||
        p.row >= c->NumberOfItems(p.section))
        return Error(404, "no such item");
    // An item out of sight has no cell. The scroll is not animated, so the second look-up directly
    // after it can find the cell.
    if (!c->CellForItem(p)) {
        const bool vertical = c->Layout().direction == ScrollDirection::Vertical;
        c->ScrollToItem(
            p, vertical ? ScrollPosition::CenteredVertically : ScrollPosition::CenteredHorizontally, false);
    }
    auto cell = c->CellForItem(p);
    if (!cell) return Error(409, "that item cannot be shown");
    if (a == "select") {
        c->SelectItem(p);
        return Json(200, PValue(PValue::Dict{{"ok", true}}));
    }
    if (!Reachable(*cell)) return Error(409, "that item cannot be reached");
    return Json(200, TapAt(CenterInWindow(*cell)));
}

// A gesture on a view, through the touches a person's fingers would make:
// {"kind": "tap" (with "taps", 1-3), "pinch" (with "scale"), "longpress";
// "id" of the view, or "points": one window point (two for a pinch) where
// the fingers go down}. A pinch's fingers move apart or together in four
// steps until their distance is "scale" times the first.
Response Gesture(const PValue& body) {
    const PValue* kind = body.Find("kind");
    const std::string k = kind && kind->type() == PValue::Type::String ? kind->Bytes() : "";
    if (k != "tap" && k != "pinch" && k != "longpress")
        return Error(400, "\"kind\" must be \"tap\", \"pinch\" or \"longpress\"");
    std::vector<Point> points;
    View* v = FindView(body);
    // An "id" that names no view is an error even when "points" are given as well.
    if (body.Find("id") && !v) return Error(404, "no view with that id");
    if (body.Find("points")) {
        if (const char* bad = ReadPoints(body, 2, &points))
            return Error(400, bad[0] ? bad : "give \"points\", one or two window points [x, y]");
    } else if (v) {
        // Without points the fingers go down around the view's centre: one right on it, or two for
        // a pinch, 20 points to either side and so 40 apart.
        const Point c = CenterInWindow(*v);
        if (k == "pinch")
            points = {{c.x - 20, c.y}, {c.x + 20, c.y}};
        else
            points = {c};
    } else {
        return Error(400, "give \"id\" or \"points\"");
    }
    if (points.size() != (k == "pinch" ? 2u : 1u))
        return Error(400, k == "pinch" ? "a pinch has two fingers" : "a tap or press has one finger");
    // With both "id" and "points" the view's centre must be reachable, although the fingers then
    // go down at the given points.
    if (v && !Reachable(*v)) return Error(409, "that view cannot be reached");
    // Reached with touches blocked only when no "id" was given, as Reachable has already refused
    // the other case. The answer then is 200 with the blocker named, not 409.
    if (TopAlert() || ProgressHud::Shared().BlocksTouches()) return Json(200, BlockedAnswer());
    PValue::Dict out{{"ok", true}};
    if (k == "longpress") {
        std::shared_ptr<View> got = DeliverLongPress(points[0]);
        out["hit"] = got ? PValue(static_cast<int64_t>(got->Id())) : PValue();
        return Json(200, PValue(std::move(out)));
    }
    if (k == "tap") {
        double taps = 1;
        if (body.Find("taps") && (!ReadNumber(body, "taps", &taps) || taps < 1 || taps > 3))
            return Error(400, "\"taps\" lies in 1..3");
        // Each tap is a finger going down and up at the same spot. The answer tells of the last
        // tap only, and a fractional count is cut off, so 2.5 makes two taps.
        TouchResult got;
        for (int i = 0; i < static_cast<int>(taps); i++) {
            DeliverTouch(TouchPhase::Began, points);
            got = DeliverTouch(TouchPhase::Ended, points);
        }
        out["how"] = got.how;
        out["hit"] = got.taker ? PValue(static_cast<int64_t>(got.taker->Id())) : PValue();
        return Json(200, PValue(std::move(out)));
    }
    double scale = 1;
    if (!ReadNumber(body, "scale", &scale) || scale < 0.05 || scale > 20)
        return Error(400, "give \"scale\", from 0.05 to 20");
    // The fingers move on the line through their starting points and keep this middle, so the
    // pinch grows or shrinks without drifting.
    const Point mid{(points[0].x + points[1].x) / 2, (points[0].y + points[1].y) / 2};
    TouchResult got = DeliverTouch(TouchPhase::Began, points);
    std::vector<Point> now = points;
    constexpr int kSteps = 4;
    for (int i = 1; i <= kSteps; i++) {
        // The factor goes in equal steps from 1 to the scale. With fingers at x 80 and 120 and a
        // scale of 2, the middle is 100 and the factors are 1.25, 1.5, 1.75 and 2, so the fingers
        // end at 60 and 140: 80 apart instead of 40.
        const double f = 1 + (scale - 1) * i / kSteps;
        now = {{mid.x + (points[0].x - mid.x) * f, mid.y + (points[0].y - mid.y) * f},
               {mid.x + (points[1].x - mid.x) * f, mid.y + (points[1].y - mid.y) * f}};
        DeliverTouch(TouchPhase::Moved, now);
    }
    DeliverTouch(TouchPhase::Ended, now);
    // The answer comes from the moment the fingers went down; the results of the moves and of the
    // end are not looked at.
    out["how"] = got.how;
    out["hit"] = got.taker ? PValue(static_cast<int64_t>(got.taker->Id())) : PValue();
    return Json(200, PValue(std::move(out)));
}

// The window point a touch request names: the centre of the view "id"
// names, or "x", "y". The answer to give instead when it names none.
std::optional<Response> ReadTargetPoint(const PValue& body, Point* p) {
    // An empty result means that p is set. A view found by "id" goes before "x" and "y". Nothing
    // here checks that the view is uncovered, so the touch goes to whatever lies on top at its
    // centre.
    if (View* v = FindView(body)) {
        *p = CenterInWindow(*v);
        return std::nullopt;
    }
    if (body.Find("id")) return Error(404, "no view with that id");
    if (!ReadNumber(body, "x", &p->x) || !ReadNumber(body, "y", &p->y))
        return Error(400, "give \"x\" and \"y\" (window points) or \"id\"");
    return std::nullopt;
}

Response ActTap(const PValue& body) {
    Point p;
    if (std::optional<Response> bad = ReadTargetPoint(body, &p)) return std::move(*bad);
    // "count": taps in a row at the point (2 is a double tap), 1 by default.
    double count = 1;
    if (body.Find("count") && (!ReadNumber(body, "count", &count) || count < 1 || count > 3))
        return Error(400, "\"count\" lies in 1..3");
    PValue answer;
    // Each tap looks afresh for what lies at the point, so the second may meet an alert that the
    // first brought up. Only the last answer is sent.
    for (int i = 0; i < static_cast<int>(count); i++) answer = TapAt(p);
    return Json(200, answer);
}

Response ActType(const PValue& body) {
    const PValue* text = body.Find("text");
    if (!text || text->type() != PValue::Type::String || CharCount(text->Bytes()) > 4096)
        return Error(400, "give \"text\" (at most 4096 characters)");
    // With an "id" the view is tapped first, as a person would do to give it the focus. The text
    // then goes to whichever view has the focus after that, which need not be the one named.
    if (body.Find("id")) {
        View* v = FindView(body);
        if (!v) return Error(404, "no view with that id");
        if (!Reachable(*v)) return Error(409, "that view cannot be reached");
        TapAt(CenterInWindow(*v));
    }
    // A cast of a null pointer gives null, so no focus at all and a focused view that takes no
    // text end in the same answer.
    auto* input = dynamic_cast<TextInput*>(FirstResponder());
    if (!input) return Error(409, "nothing has the keyboard focus");
    input->InsertText(text->Bytes());
    return Json(200, PValue(PValue::Dict{{"ok", true}}));
}

Response ActKey(const PValue& body) {
    const PValue* key = body.Find("key");
    std::string k = key ? key->AsString() : "";
    auto* input = dynamic_cast<TextInput*>(FirstResponder());
    // The key name is checked before the focus, so a wrong name gets 400 even when nothing could
    // take the key.
    if (k != "return" && k != "backspace") return Error(400, "\"key\" must be \"return\" or \"backspace\"");
    if (!input) return Error(409, "nothing has the keyboard focus");
    if (k == "return")
        input->ReturnKey();
    else
        input->DeleteBackward();
    return Json(200, PValue(PValue::Dict{{"ok", true}}));
}

Response ActAlert(const PValue& body) {
    auto a = TopAlert();
    if (!a) return Error(409, "no alert is shown");
    int index = -1;
    // An integer "button" goes before a "title". It is clamped before the cast, so a huge number
    // cannot wrap round to a real button; -1 and 1000 are left to the range check below.
    if (const PValue* b = body.Find("button"); b && b->type() == PValue::Type::Int) {
        index = static_cast<int>(std::clamp<int64_t>(b->AsInt(), -1, 1000));
    } else if (const PValue* t = body.Find("title"); t && t->type() == PValue::Type::String) {
        // The loop runs to the end, so among buttons with the same title the last one is pressed.
        for (int i = 0; i < a->ButtonCount(); i++)
            if (a->ButtonTitle(i) == t->Bytes()) index = i;
    }
    if (index < 0 || index >= a->ButtonCount()) return Error(400, "no such button on the alert");
    if (const PValue* t = body.Find("text"); t && t->type() == PValue::Type::String) {
        if (!a->HasTextField()) return Error(400, "the alert has no text field");
        // The text goes in before the button is pressed, so code that runs on the press finds it
        // in the field.
        a->SetTextFieldText(t->Bytes());
    }
    a->PressButton(index);
    return Json(200, PValue(PValue::Dict{{"ok", true}, {"button", index}}));
}

Response ActSwitch(const PValue& body) {
    auto* s = dynamic_cast<Switch*>(FindView(body));
    const PValue* on = body.Find("on");
    if (!s) return Error(404, "no switch with that id");
    if (!on || on->type() != PValue::Type::Bool) return Error(400, "give \"on\" (true or false)");
    // Acts only when the state differs, and then through a tap, so the switch behaves as under a
    // finger. A switch already in the wanted state gets a plain success, even when it is covered.
    if (s->On() != on->AsBool()) {
        if (!Reachable(*s)) return Error(409, "that switch cannot be reached");
        TapAt(CenterInWindow(*s));
    }
    // The state is read again after the tap rather than copied from the request, so the answer
    // shows whether the switch really turned.
    return Json(200, PValue(PValue::Dict{{"ok", true}, {"on", s->On()}}));
}

Response ActLongPress(const PValue& body) {
    Point p;
    if (std::optional<Response> bad = ReadTargetPoint(body, &p)) return std::move(*bad);
    // Blocked touches are answered with 409 here, while the long press of Gesture without an "id"
    // gets 200 and the name of the blocker.
    if (TopAlert() || ProgressHud::Shared().BlocksTouches())
        return Error(409, "an alert or the progress indicator takes every touch");
    std::shared_ptr<View> got = DeliverLongPress(p);
    return Json(200,
                PValue(PValue::Dict{{"ok", true},
                                    {"pressed", got ? PValue(static_cast<int64_t>(got->Id())) : PValue()}}));
}

Response ActDate(const PValue& body) {
    auto* picker = dynamic_cast<DatePicker*>(FindView(body));
    if (!picker) return Error(404, "no date picker with that id");
    const PValue* t = body.Find("date");
    std::optional<CalendarDate> day;
    if (t && t->type() == PValue::Type::String) day = DatePicker::ParseDate(t->Bytes());
    if (!day) return Error(400, "give \"date\" as YYYY-MM-DD, a day that exists");
    if (picker->Mode() != DatePickerMode::Date) return Error(409, "that picker shows the time of day");
    if (!Reachable(*picker)) return Error(409, "that date picker cannot be reached");
    // ChooseDate rather than SetDate, because only the former sends the value-changed actions, as
    // a person's choice would.
    picker->ChooseDate(*day);
    return Json(200, PValue(PValue::Dict{{"ok", true}, {"date", DatePicker::FormatDate(picker->Date())}}));
}

Response ActSegment(const PValue& body) {
    auto* s = dynamic_cast<SegmentedControl*>(FindView(body));
    const PValue* index = body.Find("index");
    if (!s) return Error(404, "no segmented control with that id");
    // Compared as a 64-bit number before the cast below, so nothing is lost by then.
    if (!index || index->type() != PValue::Type::Int || index->AsInt() < 0 ||
        index->AsInt() >= s->NumberOfSegments())
        return Error(400, "give \"index\", a segment of the control");
    const int i = static_cast<int>(index->AsInt());
    if (s->SelectedSegmentIndex() != i) {
        if (!Reachable(*s)) return Error(409, "that segmented control cannot be reached");
        // The segment's frame is in the control's coordinates, so its centre is converted to a
        // window point. As with a switch, a segment that is already selected is not tapped.
        TapAt(s->ConvertToWindow(s->SegmentFrame(i).Center()));
    }
    return Json(200, PValue(PValue::Dict{{"ok", true}, {"index", s->SelectedSegmentIndex()}}));
}

Response ActSlide(const PValue& body) {
    // A drag of a slider's thumb to "value"; "release" (default true)
    // lifts the finger over the slider afterwards.
    auto* s = dynamic_cast<Slider*>(FindView(body));
    if (!s) return Error(404, "no slider with that id");
    double value = 0;
    if (!ReadNumber(body, "value", &value) || !std::isfinite(value))
        return Error(400, "give \"value\", a number");
    bool release = true;
    if (const PValue* r = body.Find("release")) {
        if (r->type() != PValue::Type::Bool) return Error(400, "\"release\" is true or false");
        release = r->AsBool();
    }
    if (!Reachable(*s)) return Error(409, "that slider cannot be reached");
    if (TopAlert() || ProgressHud::Shared().BlocksTouches()) return Json(200, BlockedAnswer());
    auto keep = s->shared_from_this();
    s->Slide(value, release);
    // Gives the value the slider holds now, which may differ from the one asked for if the slider
    // limits it.
    return Json(200, PValue(PValue::Dict{{"ok", true}, {"value", s->Value()}}));
}

Response ActDrag(const PValue& body) {
    // One finger's path in window points: [[x, y], ...].
    std::vector<Point> path;
    if (const char* bad = ReadPoints(body, 1000, &path))
        return Error(400, bad[0] ? bad : "give \"points\", 1 to 1000 window points [x, y]");
    if (TopAlert() || ProgressHud::Shared().BlocksTouches()) return Json(200, BlockedAnswer());
    // The view that took the touch comes back as a shared pointer, so its number and kind can
    // still be read if the drag removed it from the window.
    std::shared_ptr<View> took = DeliverTouchPath(path);
    PValue::Dict out{{"ok", true}};
    out["hit"] = took ? PValue(static_cast<int64_t>(took->Id())) : PValue();
    if (took) out["kind"] = took->Kind();
    return Json(200, PValue(std::move(out)));
}

Response ActPan(const PValue& body) {
    // A finger that touches down at a view's centre (or at "x", "y") and
    // moves by "dx", "dy" in "steps" equal steps (10 when not given)
    // before it lifts; the states of the pan recognisers of the view that
    // took it come back.
    Point p;
    if (std::optional<Response> bad = ReadTargetPoint(body, &p)) return std::move(*bad);
    // ReadNumber is called only for keys that are there, so a move given as "dx" alone leaves "dy"
    // at 0.
    Point d;  // each 0 when not given
    if ((body.Find("dx") && !ReadNumber(body, "dx", &d.x)) ||
        (body.Find("dy") && !ReadNumber(body, "dy", &d.y)) || std::fabs(d.x) > 1e5 || std::fabs(d.y) > 1e5)
        return Error(400, "\"dx\" and \"dy\" are the move in window points");
    double steps = 10;
    if (body.Find("steps") && (!ReadNumber(body, "steps", &steps) || steps < 1 || steps > 100))
        return Error(400, "\"steps\" lies in 1..100");
    if (TopAlert() || ProgressHud::Shared().BlocksTouches()) return Json(200, BlockedAnswer());
    const int n = static_cast<int>(steps);
    std::vector<Point> path{p};
    // Every point is worked out from the start and not from the point before, so rounding does not
    // add up. From x 50 with a "dx" of 100 in 4 steps, the path is 50, 75, 100, 125, 150: one
    // point more than there are steps.
    for (int k = 1; k <= n; k++) path.push_back({p.x + d.x * k / n, p.y + d.y * k / n});
    std::shared_ptr<View> took = DeliverTouchPath(path);
    PValue::Dict out{{"ok", true}};
    out["hit"] = took ? PValue(static_cast<int64_t>(took->Id())) : PValue();
    if (took) {
        out["kind"] = took->Kind();
        // Not each view carries pan recognisers, so "states" is missing for those that do not.
        // With several recognisers their histories follow one another in one list.
        if (auto* c = dynamic_cast<PanCarrier*>(took.get())) {
            PValue::Array states;
            for (const auto& r : c->PanGestures())
                for (GestureState st : r->History()) states.push_back(PValue(GestureStateName(st)));
            out["states"] = PValue(std::move(states));
        }
    }
    return Json(200, PValue(std::move(out)));
}

Response ActTouch(const PValue& body) {
    // One phase of a touch of one or two fingers: {"phase": "began" |
    // "moved" | "held" | "ended" | "cancelled", "points": [[x, y]] or two}.
    // A began with "sendsHeld": true is a touch whose sender times the hold
    // and sends "held" itself (the page: its phases may arrive late).
    const PValue* ph = body.Find("phase");
    // Only a successful parse sets this; the request is refused before any use of it otherwise.
    TouchPhase phase;
    if (!ph || ph->type() != PValue::Type::String || !ParseTouchPhase(ph->Bytes(), &phase))
        return Error(400, "\"phase\" must be \"began\", \"moved\", \"held\", \"ended\" or \"cancelled\"");
    std::vector<Point> points;
    if (const char* bad = ReadPoints(body, 2, &points))
        return Error(400, bad[0] ? bad : "give \"points\", one or two window points [x, y]");
    HoldTimer timer = HoldTimer::Platform;
    if (const PValue* sh = body.Find("sendsHeld")) {
        if (sh->type() != PValue::Type::Bool) return Error(400, "\"sendsHeld\" must be true or false");
        if (sh->AsBool()) timer = HoldTimer::Sender;
    }
    // A touch spans several requests, one for each phase, so a later phase makes sense only after
    // a "began" that is still open.
    if (phase != TouchPhase::Began && TouchIsDown() == false) return Error(409, "no touch is down");
    // An alert or the progress indicator stops only a new touch; one that is already down still
    // gets its moves and its end. The refused "began" also cancels a touch left open from before,
    // so later phases do not carry it on.
    if (phase == TouchPhase::Began && (TopAlert() || ProgressHud::Shared().BlocksTouches())) {
        CancelTouch();
        return Json(200, BlockedAnswer());
    }
    TouchResult got = DeliverTouch(phase, points, timer);
    PValue::Dict out{{"ok", true}, {"how", got.how}};
    out["hit"] = got.taker ? PValue(static_cast<int64_t>(got.taker->Id())) : PValue();
    if (got.taker) out["kind"] = got.taker->Kind();
    return Json(200, PValue(std::move(out)));
}

Response ActScrollTo(const PValue& body) {
    auto* sv = dynamic_cast<ScrollView*>(FindView(body));
    if (!sv) return Error(404, "no scroll view with that id");
    Point p;
    // Bounded as a pan's move is (far beyond any screen's content):
    // screens turn the offset into row and page numbers.
    constexpr double kFarthest = 1e7;
    if (!ReadNumber(body, "x", &p.x) || !ReadNumber(body, "y", &p.y) || std::fabs(p.x) > kFarthest ||
        std::fabs(p.y) > kFarthest)
        return Error(400, "give \"x\" and \"y\", the content offset (at most 1e7 points either way)");
    const PValue* an = body.Find("animated");
    auto keep = sv->shared_from_this();
    // Sets the offset directly, as the application's code would, not as a finger. So nothing asks
    // here whether the view is covered or an alert is up, unlike ScrollDrag.
    sv->SetContentOffset(p, an && an->type() == PValue::Type::Bool && an->AsBool());
    return Json(200, PValue(PValue::Dict{{"ok", true}}));
}

Response ActCamera(const PValue& body) {
    // Facts first, then the picture the camera sees.
    CameraFacts f = Camera::Facts();
    // Pairs each key with the field it sets, so both share one check. A key that is not given
    // leaves its fact as it is now.
    for (auto [key, field] : {std::make_pair("present", &f.present), std::make_pair("access", &f.access)})
        if (const PValue* b = body.Find(key)) {
            if (b->type() != PValue::Type::Bool)
                return Error(400, std::string("\"") + key + "\" must be true or false");
            *field = b->AsBool();
        }
    // The facts take effect before the picture is looked at, so they stay changed even when the
    // picture is then refused.
    Camera::SetFacts(f);
    PValue::Dict out{{"ok", true}, {"present", f.present}, {"access", f.access}};
    if (const PValue* pic = body.Find("picture")) {
        if (pic->type() != PValue::Type::String || pic->Bytes().empty() || pic->Bytes().size() > 4096)
            return Error(400, "\"picture\" must name a picture file");
        std::string bytes;
        if (!ReadPictureFile(pic->Bytes(), &bytes)) return Error(404, "that picture cannot be read");
        std::optional<Image> image = DecodeImage(bytes);
        if (!image) return Error(400, "that file is no PNG or JPEG picture");
        // A negative result means that no scanner took the picture; any other goes back as
        // "symbols", 0 included.
        const int n = Camera::Show(*image);
        if (n < 0) return Error(409, "no scanner screen is showing");
        out["symbols"] = n;
    }
    return Json(200, PValue(std::move(out)));
}

Response ActNet(const PValue& body) {
    // Starts from a copy of the present facts, which is applied only after the whole body has been
    // accepted. A refused request therefore changes nothing.
    NetFacts f = NetworkFacts::Current().Get();
    std::string error;
    if (!NetworkFacts::FromValue(body, f, &error)) return Error(400, error);
    NetworkFacts::Current().Apply(f);
    return Json(200, PValue(PValue::Dict{{"ok", true}}));
}

Response ActPush(const PValue& body) {
    Application& app = Application::Shared();
    if (const PValue* tok = body.Find("token")) {
        std::string hex = tok->AsString(), bytes;
        if (tok->type() != PValue::Type::String || hex.size() % 2 || hex.size() > 512)
            return Error(400, "\"token\" must be hex");
        // Two hex digits make one byte, the high half first: "4f" gives 4 * 16 + 15 = 79. The even
        // length checked above means that i + 1 is inside the text.
        for (size_t i = 0; i < hex.size(); i += 2) {
            auto nib = [](char c) {
                return c >= '0' && c <= '9'   ? c - '0'
                       : c >= 'a' && c <= 'f' ? c - 'a' + 10
                       : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                              : -1;
            };
            int hi = nib(hex[i]), lo = nib(hex[i + 1]);
            if (hi < 0 || lo < 0) return Error(400, "\"token\" must be hex");
            bytes.push_back(static_cast<char>(hi * 16 + lo));
        }
        app.SetPushToken(bytes);
        // An application that has registered before goes through registration once more, now with
        // the new token in place.
        if (app.RegisteredForRemoteNotifications()) app.RegisterForRemoteNotifications();
        return Json(200, PValue(PValue::Dict{{"ok", true}}));
    }
    const PValue* payload = body.Find("payload");
    if (!payload || payload->type() != PValue::Type::Dict) return Error(400, "give \"payload\", an object");
    // Shared, because the application may keep the completion and call it after this function has
    // returned. It starts at -1, so "completed" says whether the call had come by the time of the
    // answer.
    auto result = std::make_shared<int>(-1);
    app.DeliverRemoteNotification(payload->AsDict(), [result](int r) { *result = r; });
    PValue::Dict out{{"ok", true}, {"completed", *result >= 0}};
    if (*result >= 0) out["result"] = *result;
    return Json(200, PValue(std::move(out)));
}

Response ActApp(const PValue& body) {
    const PValue* st = body.Find("state");
    std::string s = st ? st->AsString() : "";
    if (s == "background")
        Application::Shared().EnterBackground();
    else if (s == "foreground")
        Application::Shared().EnterForeground();
    else
        return Error(400, "\"state\" must be \"background\" or \"foreground\"");
    return Json(200, PValue(PValue::Dict{{"ok", true}, {"state", StateName(Application::Shared().State())}}));
}

Response ActOrientation(const PValue& body) {
    const PValue* o = body.Find("orientation");
    // Limits the number to the known orientations before it is narrowed to an int.
    if (!o || o->type() != PValue::Type::Int || o->AsInt() < kOrientationUnknown ||
        o->AsInt() > kOrientationFaceDown)
        return Error(400, "\"orientation\" must be an integer from 0 to 6");
    DeviceOrientationSource::Set(static_cast<int>(o->AsInt()));
    return Json(200, PValue(PValue::Dict{{"ok", true}, {"orientation", DeviceOrientationSource::Current()}}));
}

Response ActLink(const PValue& body) {
    // A person follows a link that the web view's page shows.
    auto* web = dynamic_cast<WebView*>(FindView(body));
    if (!web) return Error(404, "no web view with that id");
    const PValue* href = body.Find("href");
    if (!href || href->type() != PValue::Type::String) return Error(400, "give \"href\"");
    if (!Reachable(*web)) return Error(409, "that view cannot be reached");
    bool shown = false;
    // The address must match one of the page's links character by character, so a request can
    // follow only what a person could have clicked.
    for (const WebView::Link& l : web->Links()) shown = shown || l.href == href->Bytes();
    if (!shown) return Error(404, "the page shows no such link");
    web->FollowLink(href->Bytes());
    return Json(200, PValue(PValue::Dict{{"ok", true}}));
}

Response ActLocation(const PValue& body) {
    // The phone's location facts: services, authorisation, placemarks, a new position.
    std::string error;
    if (!ApplyLocationValue(body, &error)) return Error(400, error);
    return Json(200, PValue(PValue::Dict{{"ok", true}, {"geocoded", int64_t(Geocoder::RequestCount())}}));
}

Response ActShares(const PValue& body) {
    // What the share stand-in answers next, or clearing its record.
    std::string error;
    if (!ApplyShareValue(body, &error)) return Error(400, error);
    return Json(200, PValue(PValue::Dict{{"ok", true}}));
}

Response ActPhotos(const PValue& body) {
    // The photo library's permission state.
    std::string error;
    if (!ApplyPhotoLibraryValue(body, &error)) return Error(400, error);
    return Json(200, PhotoLibraryValue());
}

Response ActPinch(const PValue& body) {
    // A two-finger pinch on a view: {"id", "scale"} or {"points", "scale"}.
    PValue g = body;
    // Works on a copy of the body and lets Gesture do the rest. A "kind" that the request gives
    // itself is replaced.
    if (g.type() == PValue::Type::Dict) g.MutableDict()["kind"] = "pinch";
    return Gesture(g);
}

// "row", "scroll" and "pull" on a table view.
Response TableAction(const std::string& name, const PValue& body) {
    auto* t = dynamic_cast<TableView*>(FindView(body));
    if (!t) return Error(404, "no table with that id");
    auto keep = t->shared_from_this();
    // Stands before all three actions, so an alert or the progress indicator blocks rows,
    // scrolling and pulling alike.
    if (TopAlert() || ProgressHud::Shared().BlocksTouches()) return Error(409, "the table cannot be reached");
    if (name == "scroll") {
        double y;
        if (!ReadNumber(body, "y", &y)) return Error(400, "give \"y\", the content offset");
        const PValue* fling = body.Find("fling");
        if (fling && fling->type() == PValue::Type::Bool && fling->AsBool())
            t->Fling(y);
        else
            t->Drag(y);
        return Json(200, PValue(PValue::Dict{{"ok", true}, {"y", t->ContentOffset().y}}));
    }
    if (name == "pull") {
        if (!t->GetRefreshControl()) return Error(409, "the table has no refresh control");
        t->Drag(-80);
        return Json(200, PValue(PValue::Dict{{"ok", true}}));
    }
    const PValue* sec = body.Find("section");
    const PValue* row = body.Find("row");
    const PValue* act = body.Find("action");
    // The section defaults to the first. A missing row becomes -1, which is no row, so the check
    // for a visible cell refuses it.
    IndexPath p{sec ? static_cast<int>(sec->AsInt()) : 0, row ? static_cast<int>(row->AsInt()) : -1};
    std::string a = act ? act->AsString() : "select";
    // Unlike CollectionItem, this does not bring a hidden row into view; the sender has to scroll
    // there first.
    if (!t->CellForRow(p)) return Error(409, "that row is not visible");
    if (a == "select") {
        t->SelectRow(p);
    } else if (a == "delete") {
        if (!t->SwipeDelete(p)) return Error(409, "that row cannot be deleted");
    } else {
        return Error(400, "\"action\" must be \"select\" or \"delete\"");
    }
    return Json(200, PValue(PValue::Dict{{"ok", true}}));
}

Response ActRow(const PValue& body) {
    return TableAction("row", body);
}

Response ActPull(const PValue& body) {
    return TableAction("pull", body);
}

// A scroll view is dragged to the offset; a table scrolls as a table does.
Response ActScroll(const PValue& body) {
    // Any view that is not a scroll view goes on to TableAction, which also gives the 404 for an
    // unknown number.
    if (dynamic_cast<ScrollView*>(FindView(body))) return ScrollDrag(body);
    return TableAction("scroll", body);
}

// The actions by name: POST /<name> with a JSON object (see Handle).
struct ActionRoute {
    const char* name;
    Response (*handler)(const PValue& body);
};
// The one list of action names. IsAction and DoAction both search it, so a path that Handle takes
// for an action has a function to run. A new action needs its function and an entry here.
constexpr ActionRoute kActionRoutes[] = {
    {"tap", ActTap},
    {"type", ActType},
    {"key", ActKey},
    {"alert", ActAlert},
    {"switch", ActSwitch},
    {"longpress", ActLongPress},
    {"date", ActDate},
    {"segment", ActSegment},
    {"collection", CollectionItem},
    {"slide", ActSlide},
    {"gesture", Gesture},
    {"scroll", ActScroll},
    {"row", ActRow},
    {"pull", ActPull},
    {"drag", ActDrag},
    {"pan", ActPan},
    {"touch", ActTouch},
    {"scrollto", ActScrollTo},
    {"camera", ActCamera},
    {"net", ActNet},
    {"push", ActPush},
    {"app", ActApp},
    {"orientation", ActOrientation},
    {"link", ActLink},
    {"location", ActLocation},
    {"shares", ActShares},
    {"photos", ActPhotos},
    {"pinch", ActPinch},
};

// Runs inside RunOnMain, so the functions in the table may touch views freely but hold up the main
// thread for as long as they take.
Response DoAction(const std::string& name, const PValue& body) {
    for (const ActionRoute& r : kActionRoutes)
        if (name == r.name) return r.handler(body);
    return Error(404, "no such action");
}

bool IsAction(const std::string& name) {
    for (const ActionRoute& r : kActionRoutes)
        if (name == r.name) return true;
    return false;
}

// Runs |fn| as one main-loop item. False when it had not started within
// |boundMs| (or the endpoint stops first): it is then dropped and never runs.
bool RunOnMain(const std::function<void()>& fn, int64_t boundMs, const std::atomic<bool>& stop) {
    // Shared by the waiting thread and the posted item, since either may be the last to use it:
    // after a timeout the waiter is gone before the item runs. Must not be called on the main
    // thread, where the item could not start during the wait.
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool started = false, done = false, dropped = false;
    };
    auto st = std::make_shared<State>();
    RunLoop::Main().Post([st, fn] {
        {
            // Under this lock either "started" or "dropped" gets set, never both. So the caller
            // knows for certain whether fn runs, and after a false result it may let go of the
            // variables that fn refers to.
            std::lock_guard<std::mutex> g(st->m);
            if (st->dropped) return;
            st->started = true;
        }
        // Called without the lock, so the waiting thread can meanwhile see that the work has
        // started.
        fn();
        std::lock_guard<std::mutex> g(st->m);
        st->done = true;
        st->cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(st->m);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    // Waits in slices of 50 ms, because neither a stop nor the start of the item signals this
    // condition variable. A start is noticed at the next slice, or sooner when the work is done.
    while (!st->started && !stop && std::chrono::steady_clock::now() < deadline)
        st->cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return st->started; });
    if (st->started) {
        // Once started, the work is waited for without a limit: fn usually writes to local
        // variables of the caller, which must outlive it.
        st->cv.wait(lock, [&] { return st->done; });
        return true;
    }
    st->dropped = true;
    return false;
}

// A status without an entry, such as 500, goes out with the phrase "Error"; clients go by the
// number.
const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 431:
            return "Request Header Fields Too Large";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Error";
    }
}

bool SendAll(int fd, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; without it the signal
        // could end the whole process. The call may take only part of the text, hence the offset.
        ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // Also reached when the send timeout that Serve sets on the socket runs out, so a client
        // that stops reading is given up.
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

std::string RandomToken() {
    unsigned char b[16];
    size_t got = 0;
    // The system may give fewer bytes than asked for or be interrupted, so it asks again for the
    // rest. The 16 bytes become 32 hex digits, high half first: 0xa7 is written "a7".
    while (got < sizeof b) {
        ssize_t n = getrandom(b + got, sizeof b - got, 0);
        if (n > 0) got += static_cast<size_t>(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s += hex[c >> 4];
        s += hex[c & 15];
    }
    return s;
}

}  // namespace

// ---- endpoint ----

ControlEndpoint::ControlEndpoint(EndpointOptions o) : o_(std::move(o)) {
    // A token from the options stays the same across runs; a random one holds for this object
    // only.
    token_ = o_.token.empty() ? RandomToken() : o_.token;
}

ControlEndpoint::~ControlEndpoint() {
    // The threads use this object's members, so they must have ended before the members go.
    Stop();
}

std::string ControlEndpoint::PageUrl() const {
    // Address and port are filled in by Start, so the link is of use only after that. It carries
    // the token, which gives whoever has the link full access.
    return "http://" + address_ + ":" + std::to_string(port_) + "/?token=" + token_;
}

bool ControlEndpoint::Start(std::string* error) {
    // An inherited socket must already be a listening stream socket, which is checked before it is
    // taken over. Otherwise a new one is made on the loopback address.
    if (o_.inheritedFd >= 0) {
        int type = 0, listening = 0;
        socklen_t len = sizeof type;
        if (getsockopt(o_.inheritedFd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) {
            *error = "the control socket is not a stream socket";
            return false;
        }
        len = sizeof listening;
        if (getsockopt(o_.inheritedFd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening) {
            *error = "the control socket is not listening";
            return false;
        }
        // From here on the endpoint treats the descriptor as its own: Stop shuts it down and
        // closes it.
        listenFd_ = o_.inheritedFd;
    } else {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listenFd_ < 0) {
            *error = std::string("socket: ") + std::strerror(errno);
            return false;
        }
        int one = 1;
        // Lets a restarted program take the same port while old connections on it are still timing
        // out.
        setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(o_.port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listenFd_, 16) != 0) {
            *error = std::string("bind 127.0.0.1:") + std::to_string(o_.port) + ": " + std::strerror(errno);
            ::close(listenFd_);
            // Back to -1, the mark for "not started", so that Stop does nothing after a failed
            // start.
            listenFd_ = -1;
            return false;
        }
    }
    sockaddr_storage ss{};
    socklen_t sl = sizeof ss;
    // Asks the socket for its real address. With port 0 the system has just picked one, and an
    // inherited socket's address is not known before. HostAllowed and PageUrl both depend on the
    // result.
    if (getsockname(listenFd_, reinterpret_cast<sockaddr*>(&ss), &sl) == 0) {
        char buf[INET6_ADDRSTRLEN] = {0};
        if (ss.ss_family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&ss);
            port_ = ntohs(in->sin_port);
            inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf);
            address_ = in->sin_addr.s_addr == htonl(INADDR_ANY) ? "127.0.0.1" : buf;
        } else if (ss.ss_family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&ss);
            port_ = ntohs(in6->sin6_port);
            inet_ntop(AF_INET6, &in6->sin6_addr, buf, sizeof buf);
            // The brackets keep the colons of the address apart from the one before the port, as
            // in "[::1]:8080".
            address_ = std::string("[") + buf + "]";
        }
    }
    // Cleared before the thread starts, since the loop would otherwise end at once when the
    // endpoint is started again after a Stop.
    stop_ = false;
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void ControlEndpoint::Stop() {
    // Makes a second call harmless, such as the destructor's after an explicit Stop.
    if (listenFd_ < 0) return;
    // Set before the shutdown below, so that the accept loop finds it once the shutdown has woken
    // it.
    stop_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    // The accept thread is the one that adds clients. Once it has ended, the set gone through
    // below can only shrink.
    if (acceptThread_.joinable()) acceptThread_.join();
    {
        std::unique_lock<std::mutex> lock(m_);
        // A shutdown wakes threads that block in a receive or send on these sockets. The
        // descriptors are not closed here, as each serving thread closes its own.
        for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
        cv_.notify_all();
        // The wait gives up the lock, which each serving thread needs to sign off; holding on to
        // it here would block them for ever.
        cv_.wait(lock, [&] { return active_ == 0 && unchecked_ == 0; });
        JoinServedLocked();
    }
    ::close(listenFd_);
    listenFd_ = -1;
}

// A connection from accept until its request head is complete. Heads are
// read here, on the accept thread, without blocking: a client that sends
// its head slowly (or never) takes no serving slot, only a place in this
// list, which it loses at its deadline or to a newer connection when its
// peer (or everyone) has too many places.
struct ControlEndpoint::PendingHead {
    // A value of -1 marks an entry whose connection is closed or handed over; the next sweep in
    // AcceptLoop removes it.
    int fd = -1;
    // The address without the port, so that several connections from one host count together.
    std::string peer;
    std::chrono::steady_clock::time_point due;
    std::string buf;
};

namespace {

// Best effort, never waiting: the client may not read at all.
void SendNow(int fd, const std::string& s) {
    (void)!::send(fd, s.data(), s.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

std::string PeerOf(int fd) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    char buf[INET6_ADDRSTRLEN] = {0};
    // Connections whose address cannot be told all get the empty name and so share one peer's
    // places.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "";
    if (ss.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&ss)->sin_addr, buf, sizeof buf);
    else if (ss.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&ss)->sin6_addr, buf, sizeof buf);
    return buf;
}

}  // namespace

void ControlEndpoint::AcceptLoop() {
    using Clock = std::chrono::steady_clock;
    // In order of arrival: new entries go to the end and removals keep the order. That makes the
    // first match the oldest when a place must be freed.
    std::vector<PendingHead> pending;
    std::vector<pollfd> fds;
    auto drop = [](PendingHead& p) {
        ::close(p.fd);
        p.fd = -1;
    };
    while (!stop_) {
        // Entry 0 is the listening socket and entry i + 1 belongs to pending[i]. The list must
        // therefore keep its order and size until the results have been read, which is why dropped
        // entries are only marked.
        fds.assign(1, pollfd{listenFd_, POLLIN, 0});
        auto now = Clock::now();
        // Without heads to time out the wait has no end: Stop's shutdown of
        // the listening socket ends it.
        int64_t waitMs = -1;
        for (const PendingHead& p : pending) {
            fds.push_back(pollfd{p.fd, POLLIN, 0});
            // The conversion cuts off fractions, so 0.6 ms would become 0 and the loop would spin
            // until the deadline. The extra millisecond puts the wake-up just past it.
            const int64_t left = std::max<int64_t>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(p.due - now).count() + 1);
            waitMs = waitMs < 0 ? left : std::min(waitMs, left);
        }
        int r = ::poll(fds.data(), fds.size(), static_cast<int>(waitMs));
        if (r < 0 && errno != EINTR) break;
        now = Clock::now();
        // Heads coming in: read what is there, hand over the complete ones.
        for (size_t i = 0; i < pending.size(); i++) {
            PendingHead& p = pending[i];
            if (fds[i + 1].revents) {
                char chunk[4096];
                bool closed = false;
                for (;;) {
                    // Takes only what has arrived already, since waiting for one client here would
                    // hold up all the others.
                    ssize_t n = ::recv(p.fd, chunk, sizeof chunk, MSG_DONTWAIT);
                    if (n < 0 && errno == EINTR) continue;
                    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
                    if (n <= 0) {
                        closed = true;
                        break;
                    }
                    p.buf.append(chunk, static_cast<size_t>(n));
                    if (p.buf.size() > o_.maxHead) break;
                }
                if (closed) {
                    drop(p);
                    continue;
                }
                // A head that is too long is handed over as well, so that Serve can answer it with
                // 431. Such an answer may have to wait for the client, which this thread must not
                // do.
                if (p.buf.find("\r\n\r\n") != std::string::npos || p.buf.size() > o_.maxHead) {
                    Dispatch(std::move(p));
                    // Dispatch now owns the descriptor. It is only marked here, not closed, so
                    // that the sweep removes the entry without touching the connection.
                    p.fd = -1;
                    continue;
                }
            }
            if (now >= p.due) {
                SendNow(p.fd,
                        "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                drop(p);
            }
        }
        std::erase_if(pending, [](const PendingHead& p) { return p.fd < 0; });
        // Goes on only when a new connection waits, not after a timeout, an interruption or data
        // on an older connection. One is accepted in each round; others waiting make the next poll
        // return at once.
        if (r <= 0 || !(fds[0].revents & POLLIN) || stop_) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        PendingHead p;
        p.fd = fd;
        p.peer = PeerOf(fd);
        // The time runs from here, however often the client sends a little. What is left of it at
        // the hand-over is the time for the body.
        p.due = now + std::chrono::milliseconds(o_.headDeadlineMs);
        // The oldest place of this peer, or of anyone, goes to the newcomer.
        const auto samePeer = [&](const PendingHead& q) { return q.peer == p.peer; };
        // This limit comes first, so a peer with many open heads pushes out its own oldest one and
        // not another's. If the limit is 4, its fifth connection closes its first. A setting below
        // 1 counts as 1, which leaves room for the newcomer.
        if (std::count_if(pending.begin(), pending.end(), samePeer) >= std::max(1, o_.maxPendingPerPeer)) {
            auto oldest = std::find_if(pending.begin(), pending.end(), samePeer);
            drop(*oldest);
            pending.erase(oldest);
        }
        // Checked after the peer's own limit, which may already have freed a place. The front of
        // the list is the oldest entry of all.
        if (static_cast<int>(pending.size()) >= std::max(1, o_.maxPending)) {
            drop(pending.front());
            pending.erase(pending.begin());
        }
        pending.push_back(std::move(p));
    }
    for (PendingHead& p : pending) drop(p);
}

void ControlEndpoint::Dispatch(PendingHead&& p) {
    // Whether the request has shown the token decides the kind of slot it
    // takes (Handle checks it again).
    bool shown = false;
    const size_t end = p.buf.find("\r\n\r\n");
    HttpRequest req;
    // A head that is too long or cannot be parsed counts as one without the token. It still gets a
    // thread, because Serve finds the same fault again and sends the answer that fits.
    if (end != std::string::npos && end <= o_.maxHead && ParseRequestHead(p.buf.substr(0, end), &req) == 0) {
        auto host = req.headers.find("host");
        shown = host != req.headers.end() && HostAllowed(host->second) && TokenMatches(req);
    }
    const int fd = p.fd;
    std::lock_guard<std::mutex> g(m_);
    // Two separate budgets, so requests without the token cannot use up the places of those that
    // have it.
    int& used = shown ? active_ : unchecked_;
    if (stop_ || used >= (shown ? o_.maxConnections : o_.maxUnchecked)) {
        // Sent without waiting, since this is still the accept thread and the lock is held.
        SendNow(fd, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        ::close(fd);
        return;
    }
    // The place is taken before the thread exists, so that Stop counts it in any case; the thread
    // gives it back at its end.
    used++;
    clients_.insert(fd);
    JoinServedLocked();
    // At least 1 ms, so that a head completed at the last moment does not start with a time of
    // zero or less.
    const int64_t left = std::max<int64_t>(
        1, std::chrono::duration_cast<std::chrono::milliseconds>(p.due - std::chrono::steady_clock::now())
               .count());
    std::thread t([this, fd, shown, left, buf = std::move(p.buf)]() mutable {
        Serve(fd, std::move(buf), left);
        std::lock_guard<std::mutex> g2(m_);
        // Taken off the set before the close and under the same lock. Otherwise the system could
        // give the number to a new connection, and Stop would shut down the wrong one.
        clients_.erase(fd);
        ::close(fd);
        (shown ? active_ : unchecked_)--;
        // A thread cannot join itself, so it leaves its number for the next Dispatch or for Stop.
        served_.push_back(std::this_thread::get_id());
        cv_.notify_all();
    });
    const std::thread::id id = t.get_id();
    // The lock is still held here, so even a thread that finishes at once cannot report its end
    // before it is entered in this map.
    serving_.emplace(id, std::move(t));
}

// The caller holds m_. Joining under the lock does not deadlock, because a thread puts its number
// on the list in its last locked section.
void ControlEndpoint::JoinServedLocked() {
    // Each has left the lock for good: a few instructions from its end.
    for (const std::thread::id& id : served_) {
        auto it = serving_.find(id);
        if (it == serving_.end()) continue;
        it->second.join();
        serving_.erase(it);
    }
    served_.clear();
}

void ControlEndpoint::Serve(int fd, std::string buf, int64_t deadlineMs) {
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    // Ten seconds for a single receive or send, so a client that goes silent or stops reading does
    // not hold its place for good.
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // Each answer closes the connection, so there is one request per connection and whatever
    // follows its body is ignored. Answers are not to be stored unless marked cacheable.
    auto reply = [&](const Response& r) {
        std::string h = "HTTP/1.1 " + std::to_string(r.status) + " " + Reason(r.status) + "\r\n";
        h += "Content-Type: " + r.type + "\r\n";
        h += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
        h += r.cacheable ? "Cache-Control: private, max-age=86400\r\n" : "Cache-Control: no-store\r\n";
        h += "X-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n";
        // The page's own pictures as well: those it fetched itself and shows
        // once decoded whole (blob: addresses it made).
        if (r.type.rfind("text/html", 0) == 0)
            h += "Content-Security-Policy: default-src 'none'; script-src 'unsafe-inline'; style-src "
                 "'unsafe-inline'; connect-src 'self'; img-src 'self' blob:; frame-ancestors 'none'\r\n";
        h += "Connection: close\r\n\r\n";
        SendAll(fd, h + r.body);
    };
    size_t headEnd = buf.find("\r\n\r\n");
    char chunk[4096];
    while (headEnd == std::string::npos) {
        if (buf.size() > o_.maxHead) {
            reply(Error(431, "the request head is too large"));
            return;
        }
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        buf.append(chunk, static_cast<size_t>(n));
        headEnd = buf.find("\r\n\r\n");
    }
    // A head can be complete and still over the limit, when its end arrived in the same chunk that
    // crossed it.
    if (headEnd > o_.maxHead) {
        reply(Error(431, "the request head is too large"));
        return;
    }
    HttpRequest req;
    if (int st = ParseRequestHead(buf.substr(0, headEnd), &req)) {
        reply(Error(st, "bad request"));
        return;
    }
    // Only bodies with a stated length are read here. With another framing the end of the body
    // would be misjudged, so such a request is refused.
    if (req.headers.count("transfer-encoding")) {
        reply(Error(501, "send the body with a Content-Length"));
        return;
    }
    size_t length = 0;
    if (auto it = req.headers.find("content-length"); it != req.headers.end()) {
        const std::string& v = it->second;
        // Digits only and at most 12 of them, so the conversion below can neither throw nor
        // overflow, and signs or spaces are refused.
        if (v.empty() || v.size() > 12 || v.find_first_not_of("0123456789") != std::string::npos) {
            reply(Error(400, "bad Content-Length"));
            return;
        }
        length = std::stoull(v);
    }
    // Tested before the rest of the body is read, so a large upload is turned away at once.
    if (length > o_.maxBody) {
        reply(Error(413, "the body is too large"));
        return;
    }
    // Part of the body may have come with the head. The 4 skips the blank line: if the head ends
    // at 80, the body starts at 84.
    req.body = buf.substr(headEnd + 4);
    while (req.body.size() < length) {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(due - std::chrono::steady_clock::now())
                .count();
        // Also keeps a time of zero away from the socket option below, where it would mean waiting
        // without any limit.
        if (left <= 0) {
            reply(Error(408, "the body came too slowly"));
            return;
        }
        // Waits for what is left, but at most ten seconds at a time. With 12.5 s left the first
        // wait is 10 s; the next gets 2.5 s, split into 2 seconds and 500000 microseconds.
        const int64_t waitUs = std::min<int64_t>(left, 10'000'000);
        timeval bodyWait{static_cast<time_t>(waitUs / 1000000), static_cast<suseconds_t>(waitUs % 1000000)};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bodyWait, sizeof bodyWait);
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return;
        req.body.append(chunk, static_cast<size_t>(n));
    }
    // Cuts off bytes beyond the stated length, which may have arrived in the same chunk.
    req.body.resize(length);
    // True means that the connection has been used for a stream. On false nothing has been sent
    // yet, so the ordinary answer can follow.
    if (StreamVideo(fd, req)) return;
    reply(Handle(req));
}

bool ControlEndpoint::HostAllowed(const std::string& host) const {
    // <name>:<our port>, the name ours or the loopback's (the last colon: "[::1]:port").
    const size_t colon = host.rfind(':');
    // A web page under some other name that resolves to this address makes the browser send that
    // name, and so it is refused. The port must match too, so a Host without one is not enough.
    if (colon == std::string::npos || std::string_view(host).substr(colon + 1) != std::to_string(port_))
        return false;
    const std::string_view name = std::string_view(host).substr(0, colon);
    return name == address_ || name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

bool ControlEndpoint::TokenMatches(const HttpRequest& r) const {
    std::string given;
    // The header goes before the query. The query form is there for plain links and picture
    // elements, which cannot set a header; a wrong header is not made good by a right query.
    if (auto it = r.headers.find("x-brindle-token"); it != r.headers.end())
        given = it->second;
    else
        given = r.Query("token");
    if (given.size() != token_.size()) return false;
    unsigned diff = 0;
    // Gathers the differences of all bytes instead of stopping at the first, so the time taken
    // does not show how much of the token was right.
    for (size_t i = 0; i < given.size(); i++) diff |= static_cast<unsigned char>(given[i] ^ token_[i]);
    return diff == 0;
}

// Host and token are checked before the path, so without them every path gets a 403 and nothing
// shows which ones exist.
ControlEndpoint::Response ControlEndpoint::Handle(const HttpRequest& r) {
    auto host = r.headers.find("host");
    if (host == r.headers.end() || !HostAllowed(host->second))
        return Error(403, "the Host header does not name this endpoint");
    if (!TokenMatches(r)) return Error(403, "a valid token is needed");
    if (r.path == "/" || r.path == "/tree" || r.path.rfind("/view/", 0) == 0) {
        if (r.method != "GET") return Error(405, "use GET");
        if (r.path == "/") return {200, "text/html; charset=utf-8", kControlPage};
        if (r.path == "/tree") return Tree(r);
        std::string rest = r.path.substr(6);
        const std::string ext = ".png";
        // The first character that is no digit must be the dot of the ending: in "12.png" it is at
        // 2, which is 6 - 4. With 1 to 18 digits the number always fits into 64 bits.
        if (rest.size() <= ext.size() || rest.compare(rest.size() - ext.size(), ext.size(), ext) != 0 ||
            rest.find_first_not_of("0123456789") != rest.size() - ext.size() || rest.size() > 18 + ext.size())
            return Error(404, "no such view");
        uint64_t id = std::stoull(rest.substr(0, rest.size() - ext.size()));
        // The main thread only hands over the picture (a video view's slot,
        // a decoded picture shared); it is copied and encoded here.
        std::shared_ptr<FrameSlot> slot;
        std::shared_ptr<const Image> picture;
        std::string file;
        // The function writes to the local variables above by reference. That works because
        // RunOnMain returns only after it has ended or will never start.
        if (!RunOnMain(
                [&] {
                    auto w = Application::Shared().KeyWindow();
                    View* v = w ? w->FindById(id) : nullptr;
                    if (!v) return;
                    if (auto* video = dynamic_cast<VideoView*>(v)) {
                        // A video view without a picture yet leaves everything empty, which ends
                        // in the 404 at the bottom.
                        if (video->Slot()->HasPicture()) slot = video->Slot();
                        return;
                    }
                    if (auto* pv = dynamic_cast<PictureView*>(v); pv && pv->Picture()) {
                        picture = pv->Picture();
                        return;
                    }
                    // A picture file the view shows (a device's last picture
                    // in the caches, a chosen photo on a button) rather than a
                    // bundle picture: the one the page names (f=) among the
                    // view's own, never any other file.
                    std::vector<std::string> files;
                    if (auto* iv = dynamic_cast<ImageView*>(v)) files.push_back(iv->Image());
                    if (auto* b = dynamic_cast<Button*>(v)) {
                        files.push_back(b->CurrentImage());
                        files.push_back(b->CurrentBackgroundImage());
                    }
                    const std::string wanted = PercentDecode(r.Query("f"));
                    // Only a name with a leading slash counts as a file path. Without an "f" the
                    // first such file is taken; with one, it must equal a name that the view
                    // itself holds.
                    for (const auto& f : files)
                        if (f.rfind('/', 0) == 0 && (wanted.empty() || f == wanted)) {
                            file = f;
                            break;
                        }
                },
                o_.mainWaitMs, stop_))
            return Error(503, "the main thread is busy");
        // The slot is shared, so it stays valid even if the view has gone since. Copying the
        // latest picture and encoding it happens on this thread and does not hold up the screen.
        if (slot) {
            Image latest = slot->Latest();
            if (!latest.Empty()) picture = std::make_shared<const Image>(std::move(latest));
        }
        if (picture) {
            if (auto png = EncodePng(*picture)) return {200, "image/png", *png};
            return Error(500, "the picture could not be encoded");
        }
        std::string bytes;
        if (!file.empty() && ReadPictureFile(file, &bytes)) {
            // The first bytes choose the content type, and the whole file must also decode as a
            // picture. What goes out then are the file's own bytes, not a new encoding.
            const bool isPng = bytes.rfind("\x89PNG", 0) == 0;
            const bool isJpeg = bytes.rfind("\xff\xd8", 0) == 0;
            if ((isPng || isJpeg) && DecodeImage(bytes))
                return {200, isPng ? "image/png" : "image/jpeg", bytes};
        }
        return Error(404, "that view has no picture");
    }
    if (r.path.rfind("/icon/", 0) == 0) {
        if (r.method != "GET") return Error(405, "use GET");
        // The picture's name; it only selects an entry of the icon table,
        // never a file.
        const std::string name = PercentDecode(r.path.substr(6));
        if (name.empty() || name.size() > 256) return Error(404, "no such picture");
        auto svg = IconSvg(name);
        if (!svg) return Error(404, "the icon theme lacks that icon");
        Response resp{200, "image/svg+xml", *svg};
        // The only kind of answer marked so: a browser may keep an icon for 86400 seconds, which
        // is one day.
        resp.cacheable = true;
        return resp;
    }
    // The share stand-in's record (GET) and answers (POST); the photo
    // library's state (GET) and permission (POST).
    if (r.path == "/shares" || r.path == "/photos") {
        // These two paths have a GET as well as a POST, so they are handled before the general
        // rule below, which allows POST only.
        if (r.method == "GET") {
            PValue v;
            const bool shares = r.path == "/shares";
            if (!RunOnMain([&] { v = shares ? ShareRecordValue() : PhotoLibraryValue(); }, o_.mainWaitMs,
                           stop_))
                return Error(503, "the main thread is busy");
            return Json(200, v);
        }
        if (r.method != "POST") return Error(405, "use GET or POST");
        return Action(r.path.substr(1), r.body);
    }
    // Every other action: POST /<name> (the table of DoAction).
    if (r.path.size() > 1 && IsAction(r.path.substr(1))) {
        if (r.method != "POST") return Error(405, "use POST");
        return Action(r.path.substr(1), r.body);
    }
    return Error(404, "no such path");
}

// Returns true once anything has been sent, even if the client then went away, and the caller must
// not answer any more. Every false leaves the connection untouched, so Handle can give the proper
// error.
bool ControlEndpoint::StreamVideo(int fd, const HttpRequest& r) {
    const std::string prefix = "/view/", ext = ".mjpg";
    if (r.method != "GET" || r.path.rfind(prefix, 0) != 0 || r.path.size() <= prefix.size() + ext.size() ||
        r.path.compare(r.path.size() - ext.size(), ext.size(), ext) != 0)
        return false;
    const std::string digits = r.path.substr(prefix.size(), r.path.size() - prefix.size() - ext.size());
    if (digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    auto host = r.headers.find("host");
    if (host == r.headers.end() || !HostAllowed(host->second) || !TokenMatches(r)) return false;
    const uint64_t id = std::stoull(digits);
    std::shared_ptr<FrameSlot> slot;
    // Only the shared slot is taken from the view. The stream reads its pictures from there
    // without going back to the main thread for each one.
    if (!RunOnMain(
            [&] {
                auto w = Application::Shared().KeyWindow();
                if (auto* v = dynamic_cast<VideoView*>(w ? w->FindById(id) : nullptr)) slot = v->Slot();
            },
            o_.mainWaitMs, stop_) ||
        !slot)
        return false;  // answered as a plain request: 503 or 404
    // Each part's head goes out at once after the part before it: a browser
    // shows a part only once the next part's head has come, so a head sent
    // with the next picture would hold each picture back until the next
    // (a frame's time). The parts carry no length; each ends at the next
    // boundary.
    const std::string boundary = "brindleframe";
    const std::string nextHead = "--" + boundary + "\r\nContent-Type: image/jpeg\r\n\r\n";
    if (!SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=" + boundary +
                         "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: "
                         "close\r\n\r\n" +
                         nextHead))
        return true;
    // Each picture the view shows, encoded here (off the main thread) once
    // the last one went out; pictures shown meanwhile are skipped, so a slow
    // page gets the latest, never a backlog.
    // A stream ends once its view is hidden or has left the window, even
    // while the page still holds it open: a browser does not always drop a
    // stream at once when its picture element goes, and each open stream
    // holds one of the few connections it keeps to this host.
    auto shown = [&] {
        bool on = false;
        if (!RunOnMain(
                [&] {
                    auto w = Application::Shared().KeyWindow();
                    View* v = w ? w->FindById(id) : nullptr;
                    if (!dynamic_cast<VideoView*>(v)) return;
                    // A view inside a hidden one cannot be seen either, so the walk goes up to the
                    // window. Any hidden view on the way ends it with "not shown".
                    for (; v; v = v->Superview())
                        if (v->Hidden()) return;
                    on = true;
                },
                o_.mainWaitMs, stop_))
            return true;  // the main thread busy: ask again later
        return on;
    };
    uint64_t sent = 0;
    int idle = 0;
    while (!stop_ && !slot->Closed()) {
        // Waits up to 250 ms for a picture newer than the one last sent. The same number coming
        // back means that none has come, and the loop uses the pause to look for a stop or a lost
        // client.
        const uint64_t now = slot->Wait(sent, std::chrono::milliseconds(250));
        // Looks without waiting. The client has nothing more to send after its request, so
        // readable data is also taken as the end of the stream.
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLIN)))
            break;  // page gone
        // Checked about once a second, and only while no new picture comes.
        if (now == sent) {
            // Four waits of 250 ms make the second. The question goes to the main thread, so it is
            // not asked on every round.
            if (++idle % 4 == 0 && !shown()) break;
            continue;
        }
        idle = 0;
        sent = now;
        int64_t shownAtUs = 0;
        Image picture = slot->Latest(&shownAtUs);
        if (picture.Empty()) continue;
        auto jpeg = EncodeJpeg(picture, 80);
        if (!jpeg || jpeg->size() < 2) continue;
        // A comment after the start marker says when the view got the
        // picture (wall clock, microseconds since the epoch), so that a
        // watcher can tell the time the stream and the page add. The part
        // (start marker, comment, the rest of the picture, the next part's
        // head) is put together in one buffer, the picture copied once.
        const std::string note = "shown=" + std::to_string(shownAtUs);
        // The length field of a JPEG comment counts its own two bytes and comes high byte first.
        // The note "shown=5000000" has 13 characters, so the length is 15 and the bytes are 0x00
        // and 0x0f.
        const size_t len = note.size() + 2;
        std::string part;
        // Room for the picture, the 4 bytes of marker and length, the note, the line end and the
        // next head, so the buffer does not grow while it is filled.
        part.reserve(jpeg->size() + 4 + note.size() + 2 + nextHead.size());
        // The first two bytes are the start marker, which must stay in front; the size check above
        // makes sure that they are there.
        part.append(*jpeg, 0, 2);
        part += {'\xff', '\xfe', static_cast<char>(len >> 8), static_cast<char>(len & 0xff)};
        part += note;
        part.append(*jpeg, 2);
        part += "\r\n";
        part += nextHead;
        if (!SendAll(fd, part)) break;
    }
    return true;
}

namespace {

// Removes |key| from every dictionary in |v|.
void DropKey(PValue& v, const char* key) {
    if (v.type() == PValue::Type::Dict) {
        // The key goes before the descent, so no time is spent on what lay below it. The caller
        // passes a copy, as the values are changed in place.
        v.MutableDict().erase(key);
        for (auto& [k, child] : v.MutableDict()) DropKey(child, key);
    } else if (v.type() == PValue::Type::Array) {
        for (PValue& child : v.MutableArray()) DropKey(child, key);
    }
}

}  // namespace

ControlEndpoint::Response ControlEndpoint::Tree(const HttpRequest& r) {
    // The revision that the client already has. It stays -1 when missing or malformed, and then
    // the tree is sent at once. At most 17 digits are accepted, which always fit.
    int64_t after = -1;
    std::string a = r.Query("after");
    if (!a.empty() && a.size() < 18 && a.find_first_not_of("0123456789") == std::string::npos)
        after = std::stoll(a);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(o_.longPollMs);
    for (;;) {
        PValue dump;
        if (!RunOnMain([&] { dump = DumpScreen(); }, o_.mainWaitMs, stop_))
            return Error(503, "the main thread is busy");
        // A video view's count of pictures shown changes with each picture:
        // it is served but makes no new revision (a page streams its videos
        // on their own), so a page's long poll, and the dump on the main
        // thread it causes, do not run once per picture.
        PValue shape = dump;
        DropKey(shape, "frames");
        std::string json = ToJson(shape);
        int64_t rev;
        {
            std::lock_guard<std::mutex> g(m_);
            // The revision belongs to the endpoint and not to a client: whichever request first
            // sees a changed tree raises it. Two clients that wait with the same number are
            // therefore both answered.
            if (json != lastTree_) {
                lastTree_ = json;
                rev_++;
            }
            rev = rev_;
        }
        // With "after" at 7 and the revision still 7, the request is held; it is answered when the
        // revision differs or the time is up, in the latter case with the same 7 again.
        if (after < 0 || rev != after || stop_ || std::chrono::steady_clock::now() >= deadline) {
            // Added after the comparison, since a revision inside the compared text would make
            // every change cause another. The full dump goes out, with the picture counts that
            // were left out of the comparison.
            dump.MutableDict()["rev"] = rev;
            return Json(200, dump);
        }
        std::unique_lock<std::mutex> lock(m_);
        // Looks at the screen again after about 100 ms. Stop signals this condition variable, so a
        // held request does not delay the shutdown.
        cv_.wait_for(lock, std::chrono::milliseconds(100), [&] { return stop_.load(); });
    }
}

ControlEndpoint::Response ControlEndpoint::Action(const std::string& name, const std::string& body) {
    std::string error;
    // An empty body counts as an empty object, so an action without parameters needs none. Parsing
    // is done here, off the main thread.
    auto v = body.empty() ? std::optional<PValue>(PValue(PValue::Dict{})) : FromJson(body, &error);
    if (!v) return Error(400, error);
    if (v->type() != PValue::Type::Dict) return Error(400, "the body must be a JSON object");
    Response resp;
    // The whole action is one item of the main loop, so no other item comes between its checks and
    // the touches it makes. On a timeout the action is dropped, so after this 503 it has not run
    // and may be sent again.
    if (!RunOnMain([&] { resp = DoAction(name, *v); }, o_.mainWaitMs, stop_))
        return Error(503, "the main thread is busy");
    return resp;
}

}  // namespace platform
