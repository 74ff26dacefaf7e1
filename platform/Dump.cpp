/*
 * Turns the running application into plain values and those values into JSON text and back.
 * DumpScreen gathers the screen, alerts, focus, camera and network facts, and Node walks the key
 * window's views from the root down. ToJson and FromJson go through a temporary cJSON tree, which
 * each frees before it returns. The dump reads live views and shared objects, so it belongs on the
 * main thread.
 */
#include "platform/Dump.h"

#include <cjson/cJSON.h>

#include <cmath>

#include "platform/Alerts.h"
#include "platform/Application.h"
#include "platform/CodeScanner.h"
#include "platform/Network.h"
#include "platform/Orientation.h"
#include "platform/Views.h"

namespace platform {

namespace {

// Bounds three recursions, each with its own outcome: Node leaves out the children below this
// depth, ToCJson writes null there, and FromCJson refuses the whole text.
constexpr int kMaxDepth = 200;

PValue Num(double v) {
    // Whole numbers are stored as integers, so 20.0 becomes 20 while 0.5 stays real. A NaN fails
    // the first test and an infinity the second, so neither reaches the cast, which could not
    // represent it.
    if (std::floor(v) == v && std::fabs(v) < 1e15) return PValue(static_cast<int64_t>(v));
    return PValue(v);
}

PValue Node(const View& v, int depth) {
    PValue::Dict d;
    d["id"] = static_cast<int64_t>(v.Id());
    d["kind"] = v.Kind();
    Rect f = v.Frame();
    d["frame"] = PValue(PValue::Array{Num(f.x), Num(f.y), Num(f.width), Num(f.height)});
    Rect b = v.Bounds();
    // Only the origin of the bounds is written, and only when it is not zero; a turned view gets
    // its size further down.
    if (b.x != 0 || b.y != 0) d["bounds"] = PValue(PValue::Array{Num(b.x), Num(b.y)});
    if (v.Hidden()) d["hidden"] = true;
    if (v.Alpha() != 1) d["alpha"] = v.Alpha();
    if (v.BackgroundColor().a > 0) d["bg"] = v.BackgroundColor().Hex();
    if (v.Tag() != 0) d["tag"] = v.Tag();
    if (const View* sup = v.Superview()) {
        // Place among the siblings, from the back: a higher z lies above.
        const auto& sib = sup->Subviews();
        // The place counts all siblings, also those that the children list below leaves out as
        // covered, so the "z" values in a dump may have gaps.
        for (size_t i = 0; i < sib.size(); i++)
            if (sib[i].get() == &v) d["z"] = static_cast<int64_t>(i);
    }
    if (v.ClipsToBounds()) d["clip"] = true;
    if (!v.UserInteractionEnabled()) d["touch"] = false;
    const Transform& t = v.GetTransform();
    if (!t.IsIdentity()) {
        // "frame" is the box around the turned view, as the application
        // reads it; drawing needs the view untransformed: its own size about
        // its centre, then the transform about that centre.
        d["transform"] = PValue(PValue::Array{t.a, t.b, t.c, t.d, t.tx, t.ty});
        d["size"] = PValue(PValue::Array{Num(b.width), Num(b.height)});
        const Point c = v.Center();
        d["center"] = PValue(PValue::Array{Num(c.x), Num(c.y)});
    }
    if (v.CornerRadius() > 0) d["radius"] = v.CornerRadius();
    if (v.BorderWidth() > 0) {
        d["borderWidth"] = v.BorderWidth();
        d["borderColor"] = v.BorderColor().Hex();
    }
    v.Describe(d);
    if (!v.Drawing().empty()) d["drawing"] = v.Drawing();
    if (depth < kMaxDepth) {
        PValue::Array children;
        // A covered view is left out together with everything inside it.
        for (auto& s : v.Subviews())
            if (!s->Covered()) children.push_back(Node(*s, depth + 1));
        if (!children.empty()) d["children"] = std::move(children);
    }
    return PValue(std::move(d));
}

cJSON* ToCJson(const PValue& v, int depth) {
    if (depth > kMaxDepth) return cJSON_CreateNull();
    switch (v.type()) {
        case PValue::Type::None:
            return cJSON_CreateNull();
        case PValue::Type::Bool:
            return cJSON_CreateBool(v.AsBool());
        case PValue::Type::Int:
            // cJSON is given each number as a double, so whole numbers beyond 2 to the power 53
            // may lose their last digits.
            return cJSON_CreateNumber(static_cast<double>(v.AsInt()));
        case PValue::Type::Real:
            // JSON has no notation for NaN or infinity, so such a value goes out as 0.
            return cJSON_CreateNumber(std::isfinite(v.AsReal()) ? v.AsReal() : 0);
        case PValue::Type::String:
        case PValue::Type::Data:
            return cJSON_CreateString(v.Bytes().c_str());
        case PValue::Type::Array: {
            cJSON* a = cJSON_CreateArray();
            // Adding hands the child over to its parent, so the single cJSON_Delete in ToJson
            // frees the whole tree.
            for (auto& e : v.AsArray()) cJSON_AddItemToArray(a, ToCJson(e, depth + 1));
            return a;
        }
        case PValue::Type::Dict: {
            cJSON* o = cJSON_CreateObject();
            for (auto& [k, e] : v.AsDict()) cJSON_AddItemToObject(o, k.c_str(), ToCJson(e, depth + 1));
            return o;
        }
    }
    return cJSON_CreateNull();
}

// Writes to out only once the value and everything in it has been read, so a false return leaves
// out as it was.
bool FromCJson(const cJSON* j, PValue* out, int depth) {
    if (depth > kMaxDepth) return false;
    if (cJSON_IsBool(j)) {
        *out = PValue(cJSON_IsTrue(j) != 0);
    } else if (cJSON_IsNumber(j)) {
        double d = j->valuedouble;
        // The limit is 2 to the power 53, up to which a double holds each whole number exactly.
        // Both 3 and 3.0 come back as the integer 3, so a caller that asks for an integer accepts
        // either spelling.
        if (std::floor(d) == d && std::fabs(d) <= 9007199254740992.0)
            *out = PValue(static_cast<int64_t>(d));
        else
            *out = PValue(d);
    } else if (cJSON_IsString(j)) {
        *out = PValue(std::string(j->valuestring ? j->valuestring : ""));
    } else if (cJSON_IsArray(j)) {
        PValue::Array a;
        for (const cJSON* e = j->child; e; e = e->next) {
            PValue x;
            if (!FromCJson(e, &x, depth + 1)) return false;
            a.push_back(std::move(x));
        }
        *out = PValue(std::move(a));
    } else if (cJSON_IsObject(j)) {
        PValue::Dict d;
        for (const cJSON* e = j->child; e; e = e->next) {
            PValue x;
            if (!e->string || !FromCJson(e, &x, depth + 1)) return false;
            // When a key occurs twice in an object, the later value replaces the earlier one.
            d[e->string] = std::move(x);
        }
        *out = PValue(std::move(d));
    } else {
        *out = PValue();
    }
    return true;
}

}  // namespace

PValue DumpView(const View& v) {
    return Node(v, 0);
}

PValue DumpScreen() {
    PValue::Dict d;
    d["screen"] = PValue(PValue::Dict{{"width", Num(kScreenWidth)},
                                      {"height", Num(kScreenHeight)},
                                      {"statusBar", Num(kStatusBarHeight)},
                                      {"system", kSystemVersion},
                                      {"orientation", DeviceOrientationSource::Current()},
                                      {"statusBarHidden", StatusBar::Hidden()}});
    Application& app = Application::Shared();
    PValue::Array urls;
    for (auto& u : app.OpenedURLs()) urls.push_back(u);
    d["app"] =
        PValue(PValue::Dict{{"state", StateName(app.State())}, {"badge", app.Badge()}, {"openedURLs", urls}});
    d["app"].MutableDict()["idleTimerDisabled"] = app.IdleTimerDisabled();
    auto w = app.KeyWindow();
    // Without a key window the entry is still there, as an empty value, and the same goes for
    // "focus" when no view has the keyboard.
    d["window"] = w ? Node(*w, 0) : PValue();
    PValue::Array alerts;
    for (auto& a : VisibleAlerts()) alerts.push_back(a->Describe());
    d["alerts"] = std::move(alerts);
    d["hud"] = ProgressHud::Shared().Describe();
    d["notices"] = ProgressHud::Shared().DescribeNotices();
    const CameraFacts cam = Camera::Facts();
    d["camera"] = PValue(PValue::Dict{{"present", cam.present}, {"access", cam.access}});
    View* fr = FirstResponder();
    d["focus"] = fr ? PValue(static_cast<int64_t>(fr->Id())) : PValue();
    NetFacts n = NetworkFacts::Current().Get();
    d["net"] = PValue(PValue::Dict{{"ssid", n.ssid},
                                   {"bssid", n.bssid},
                                   {"dataNetworkType", n.dataNetworkType},
                                   {"reachability", n.reachability},
                                   {"hostStatus", n.hostStatus},
                                   {"machine", n.machine},
                                   {"wifiAddress", n.wifiAddress},
                                   {"wifiInterface", n.wifiInterface}});
    return PValue(std::move(d));
}

std::string ToJson(const PValue& v) {
    cJSON* j = ToCJson(v, 0);
    char* s = cJSON_PrintUnformatted(j);
    // Printing gives a null pointer when it fails; the text is then the JSON word null, so a
    // caller still gets valid JSON.
    std::string out = s ? s : "null";
    cJSON_free(s);
    cJSON_Delete(j);
    return out;
}

std::optional<PValue> FromJson(const std::string& text, std::string* error) {
    cJSON* j = cJSON_ParseWithLength(text.data(), text.size());
    if (!j) {
        if (error) *error = "the body is not JSON";
        return std::nullopt;
    }
    PValue v;
    bool ok = FromCJson(j, &v, 0);
    // The values have been copied out by now, so the cJSON tree can go before the result is looked
    // at, on success and failure alike.
    cJSON_Delete(j);
    if (!ok) {
        if (error) *error = "the JSON nests too deeply";
        return std::nullopt;
    }
    return v;
}

}  // namespace platform
