// Headless views: geometry, the view tree with hit testing, labels, images,
// controls (buttons, text fields, switches), text views, activity
// indicators and the window. Views are main-thread objects held by
// shared_ptr; a view keeps its subviews, not its superview.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/PList.h"

namespace platform {

struct Point {
    double x = 0, y = 0;
};
struct Size {
    double width = 0, height = 0;
};
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    double MaxX() const { return x + width; }
    double MaxY() const { return y + height; }
    Point Center() const { return {x + width / 2, y + height / 2}; }
    // Edges included.
    bool Contains(Point p) const { return p.x >= x && p.y >= y && p.x <= x + width && p.y <= y + height; }
    bool Intersects(const Rect& o) const {
        return x < o.MaxX() && o.x < MaxX() && y < o.MaxY() && o.y < MaxY();
    }
};
struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
};

struct Color {
    double r = 0, g = 0, b = 0, a = 0;
    static Color RGB(int r, int g, int b, double a = 1) { return {r / 255.0, g / 255.0, b / 255.0, a}; }
    static Color White() { return {1, 1, 1, 1}; }
    static Color Black() { return {0, 0, 0, 1}; }
    static Color Clear() { return {0, 0, 0, 0}; }
    static Color Gray(double w, double a = 1) { return {w, w, w, a}; }
    static Color Red() { return {1, 0, 0, 1}; }
    std::string Hex() const;  // "#rrggbbaa"
    bool operator==(const Color& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// Affine transform about a view's centre: super = centre + T(local - boundsCentre).
struct Transform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    static Transform Identity() { return {}; }
    static Transform Translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Transform Rotation(double radians);
    static Transform Scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // This transform scaled (the scale applied first).
    Transform Scaled(double sx, double sy) const { return Scale(sx, sy).Concat(*this); }
    Transform Concat(const Transform& then) const;  // this, then |then|
    bool IsIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
    Point Apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Transform Inverted() const;
};

struct Font {
    double size = 17;
    bool bold = false;
    std::string family;  // "" for the system font
    static Font System(double s) { return {s, false, {}}; }
    static Font Bold(double s) { return {s, true, {}}; }
    static Font Named(std::string family, double s) { return {s, false, std::move(family)}; }
};

enum class TextAlignment { Left, Center, Right };

constexpr double kNoLimit = std::numeric_limits<double>::infinity();

// Text measure of the stand-in: an ASCII character is 0.5 em wide (0.55 em
// bold), any other character 1 em; a line is 1.2 em high. Within |maxWidth|
// text wraps at blanks (a longer word, and text without blanks, breaks
// between characters); "\n" starts a line. Whole lines only, at most
// |maxHeight| high (at least one line).
Size MeasureText(const std::string& text, const Font& font, double maxWidth = kNoLimit,
                 double maxHeight = kNoLimit);
double TextWidth(const std::string& line, const Font& font);
// Splits UTF-8 into code points, as the text measure counts them: an
// invalid byte is a character of its own.
std::vector<std::string> CodePoints(const std::string& s);
// Number of characters (UTF-8 code points).
size_t CharCount(const std::string& s);

class Window;
class ViewController;
class View;

struct CameraState;       // platform/CodeScanner.cpp
struct OrientationState;  // platform/Orientation.cpp

// Main-thread state of the view system, kept by the Platform.
struct UiState {
    std::shared_ptr<CameraState> camera;            // made on first use
    std::shared_ptr<OrientationState> orientation;  // made on first use
    std::vector<std::weak_ptr<View>> pending;       // views that asked for layout or drawing
    bool passPosted = false;
    std::weak_ptr<View> firstResponder;
};

class View : public std::enable_shared_from_this<View> {
public:
    View();
    explicit View(Rect frame);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    virtual const char* Kind() const { return "View"; }
    uint64_t Id() const { return id_; }

    // Geometry. Frame is in the superview's coordinates: the box around the
    // transformed bounds. Setting it on a view scaled without rotation keeps
    // the scale (the bounds get the frame's size over the scale).
    Rect Frame() const;
    virtual void SetFrame(Rect r);
    Rect Bounds() const { return {boundsOrigin_.x, boundsOrigin_.y, size_.width, size_.height}; }
    void SetBoundsSize(Size s);  // keeps the centre
    void SetBoundsOrigin(Point p) { boundsOrigin_ = p; }
    Point Center() const { return center_; }
    void SetCenter(Point p) { center_ = p; }
    const Transform& GetTransform() const { return transform_; }
    void SetTransform(const Transform& t) { transform_ = t; }

    bool Hidden() const { return hidden_; }
    void SetHidden(bool h) { hidden_ = h; }
    double Alpha() const { return alpha_; }
    void SetAlpha(double a) { alpha_ = a; }
    bool UserInteractionEnabled() const { return interaction_; }
    void SetUserInteractionEnabled(bool e) { interaction_ = e; }
    int Tag() const { return tag_; }
    void SetTag(int t) { tag_ = t; }
    Color BackgroundColor() const { return background_; }
    void SetBackgroundColor(Color c) { background_ = c; }
    bool ClipsToBounds() const { return clips_; }
    void SetClipsToBounds(bool c) { clips_ = c; }
    double CornerRadius() const { return cornerRadius_; }
    void SetCornerRadius(double r) { cornerRadius_ = r; }
    double BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(double w) { borderWidth_ = w; }
    Color BorderColor() const { return borderColor_; }
    void SetBorderColor(Color c) { borderColor_ = c; }

    // Tree.
    View* Superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& Subviews() const { return subviews_; }
    void AddSubview(std::shared_ptr<View> v);  // moves it to the top when already here
    void InsertSubview(std::shared_ptr<View> v, size_t index);
    void RemoveFromSuperview();
    void BringSubviewToFront(const View* v);
    void SendSubviewToBack(const View* v);
    View* ViewWithTag(int tag);  // this view or a descendant, depth first
    View* FindById(uint64_t id);
    bool IsDescendantOf(const View* v) const;
    Window* GetWindow() const;

    // Coordinates.
    Point ConvertFromSuperview(Point p) const;
    Point ConvertToSuperview(Point p) const;
    Point ConvertToWindow(Point p) const;
    Point ConvertFromWindow(Point p) const;
    Rect FrameInWindow() const;  // untransformed size, origin through the chain

    // Hit testing, in this view's coordinates.
    virtual bool PointInside(Point p) const;
    virtual View* HitTest(Point p);
    // A tap that ended on this view. Plain views give it to their tap
    // recognisers (platform/Gestures.h), or without any pass it to the
    // superview (the responder chain); controls act on it.
    virtual void Tap(Point p);
    // Raw touches of one finger, in window points. A view that answers true
    // to TouchesBegan gets the rest of that touch; plain views answer false
    // and the touch goes on to their superview (see DeliverTouchPath).
    virtual bool TouchesBegan(Point /*windowPoint*/) { return false; }
    virtual void TouchesMoved(Point /*windowPoint*/) {}
    virtual void TouchesEnded(Point /*windowPoint*/) {}
    // The touch was taken away (platform/Gestures.h); |windowPoint| is its
    // last place.
    virtual void TouchesCancelled(Point /*windowPoint*/) {}

    // Layout and drawing run on the main loop after the call, once per turn.
    void SetNeedsDisplay();
    void SetNeedsLayout();
    void LayoutIfNeeded();
    virtual void LayoutSubviews() {}
    // Draws into GraphicsContext::Current() (platform/Drawing.h); what the
    // last pass drew is kept as Drawing().
    virtual void DrawRect(Rect) {}
    const PValue::Array& Drawing() const { return drawing_; }
    virtual Size SizeThatFits(Size) const { return size_; }
    void SizeToFit();
    virtual void DidMoveToWindow() {}

    // Properties of this kind for the view-tree dump.
    virtual void Describe(PValue::Dict& d) const;
    // PNG of what the view shows (video views), or nothing.
    virtual std::optional<std::string> SnapshotPng() const { return std::nullopt; }

    // Changes apply at once; the completion runs after |seconds|.
    static void Animate(double seconds, const std::function<void()>& changes,
                        std::function<void(bool)> completion = nullptr);

    // Set by controller presentation: a view under a full-screen
    // presentation is out of the dump and of hit testing.
    bool Covered() const { return covered_; }
    void SetCovered(bool c) { covered_ = c; }

    // Runs pending layout and drawing now (the loop does it once per turn).
    static void RunDisplayPass();

protected:
    void MarkPending();

private:
    void MovedToWindow(Window* w);
    static std::atomic<uint64_t> nextId_;
    const uint64_t id_;
    Point center_;
    Size size_;
    Point boundsOrigin_;
    Transform transform_;
    bool hidden_ = false;
    double alpha_ = 1;
    bool interaction_ = true;
    int tag_ = 0;
    Color background_ = Color::Clear();
    bool clips_ = false;
    double cornerRadius_ = 0, borderWidth_ = 0;
    Color borderColor_ = Color::Black();
    bool covered_ = false;
    bool needsLayout_ = false, needsDisplay_ = false;
    View* superview_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    PValue::Array drawing_;
};

class Label : public View {
public:
    Label() { SetUserInteractionEnabled(false); }
    explicit Label(Rect frame, std::string text = "") : View(frame), text_(std::move(text)) {
        SetUserInteractionEnabled(false);
    }
    const char* Kind() const override { return "Label"; }
    const std::string& Text() const { return text_; }
    void SetText(std::string t) { text_ = std::move(t); }
    Font GetFont() const { return font_; }
    void SetFont(Font f) { font_ = f; }
    Color TextColor() const { return color_; }
    void SetTextColor(Color c) { color_ = c; }
    TextAlignment Alignment() const { return align_; }
    void SetAlignment(TextAlignment a) { align_ = a; }
    int NumberOfLines() const { return lines_; }
    void SetNumberOfLines(int n) { lines_ = n; }
    bool AdjustsFontSizeToFitWidth() const { return shrink_; }
    void SetAdjustsFontSizeToFitWidth(bool s) { shrink_ = s; }
    Size SizeThatFits(Size s) const override;
    void Describe(PValue::Dict& d) const override;

private:
    std::string text_;
    Font font_;
    Color color_ = Color::Black();
    TextAlignment align_ = TextAlignment::Left;
    int lines_ = 1;
    bool shrink_ = false;
};

class ImageView : public View {
public:
    ImageView() { SetUserInteractionEnabled(false); }
    explicit ImageView(Rect frame, std::string image = "") : View(frame), image_(std::move(image)) {
        SetUserInteractionEnabled(false);
    }
    const char* Kind() const override { return "ImageView"; }
    // Pictures are named, as the bundle names them.
    const std::string& Image() const { return image_; }
    void SetImage(std::string name) { image_ = std::move(name); }
    void Describe(PValue::Dict& d) const override;

private:
    std::string image_;
};

enum ControlEvent : unsigned {
    kTouchDown = 1u << 0,
    kTouchUpInside = 1u << 6,
    kTouchUpOutside = 1u << 7,
    kTouchCancel = 1u << 8,
    kValueChanged = 1u << 12,
    kEditingDidBegin = 1u << 16,
    kEditingChanged = 1u << 17,
    kEditingDidEnd = 1u << 18,
    kEditingDidEndOnExit = 1u << 19,
};
enum ControlState : unsigned {
    kStateNormal = 0,
    kStateHighlighted = 1,
    kStateDisabled = 2,
    kStateSelected = 4
};

class Control : public View {
public:
    using View::View;
    using Action = std::function<void(Control&)>;
    // |action| runs for |events| while |target| lives (a weak link).
    void AddTarget(std::weak_ptr<void> target, unsigned events, Action action);
    // |action| owns what it needs.
    void AddAction(unsigned events, Action action);
    void RemoveTargets(const void* target);
    void SendActions(unsigned events);

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool e) { enabled_ = e; }
    bool Selected() const { return selected_; }
    void SetSelected(bool s) { selected_ = s; }
    bool Highlighted() const { return highlighted_; }
    unsigned State() const;
    // A touch that begins and ends at one point, when enabled: tracking is
    // asked to begin; when it does, touch down, the end of tracking, up inside.
    void Tap(Point p) override;
    void Describe(PValue::Dict& d) const override;

    // Tracking of one touch, in the control's own coordinates. Begin may
    // refuse the touch (it then goes on to the superview); continue answers
    // false to end the tracking (Cancel is then called and no up-inside
    // follows); End runs when a tracked touch lifts.
    virtual bool BeginTracking(Point) { return true; }
    virtual bool ContinueTracking(Point) { return true; }
    virtual void EndTracking(Point) {}
    virtual void CancelTracking() {}
    bool Tracking() const { return tracking_; }
    // Whether a touch on the control is tracked in its phases (touch down
    // when it goes down). Controls that act on a whole tap answer false.
    virtual bool TracksTouches() const { return true; }

private:
    friend std::shared_ptr<View> DeliverTouchPath(const std::vector<Point>& windowPoints);
    friend struct TouchDelivery;
    struct Target {
        std::weak_ptr<void> target;
        bool weak;
        const void* raw;
        unsigned events;
        Action action;
    };
    std::vector<Target> targets_;
    bool enabled_ = true, selected_ = false, highlighted_ = false, tracking_ = false;
};

// One finger's path over the key window, in window points (the first is
// where it touches down, the last where it lifts). The view hit at the first
// point, or the nearest of its superviews, takes the touch: an enabled
// control whose tracking begins, or a view whose TouchesBegan answers true.
// Returns the view that took it (held: the touch may have closed its
// screen), or null.
std::shared_ptr<View> DeliverTouchPath(const std::vector<Point>& windowPoints);

enum class ButtonType { Custom, System };

class Button : public Control {
public:
    explicit Button(Rect frame = {}, ButtonType type = ButtonType::Custom);
    const char* Kind() const override { return "Button"; }
    ButtonType Type() const { return type_; }
    void SetTitle(const std::string& t, unsigned state = kStateNormal);
    std::string TitleForState(unsigned state) const;  // falls back to the normal state
    std::string CurrentTitle() const { return TitleForState(State()); }
    void SetTitleColor(Color c, unsigned state = kStateNormal);
    Color CurrentTitleColor() const;
    void SetImage(const std::string& name, unsigned state = kStateNormal);
    std::string CurrentImage() const;
    void SetBackgroundImage(const std::string& name, unsigned state = kStateNormal);
    std::string CurrentBackgroundImage() const;
    Font TitleFont() const { return font_; }
    void SetTitleFont(Font f) { font_ = f; }
    EdgeInsets ImageEdgeInsets() const { return imageInsets_; }
    void SetImageEdgeInsets(EdgeInsets e) { imageInsets_ = e; }
    bool AdjustsImageWhenHighlighted() const { return adjustsImage_; }
    void SetAdjustsImageWhenHighlighted(bool a) { adjustsImage_ = a; }
    Size SizeThatFits(Size s) const override;
    void Describe(PValue::Dict& d) const override;
    // Where the image is drawn for a content rectangle (the bounds).
    virtual Rect ImageRectForContentRect(Rect content) const { return content; }

private:
    template <class T>
    static const T* ForState(const std::vector<std::pair<unsigned, T>>& v, unsigned state);
    ButtonType type_;
    std::vector<std::pair<unsigned, std::string>> titles_, images_, backgrounds_;
    std::vector<std::pair<unsigned, Color>> colors_;
    Font font_ = Font::System(15);
    EdgeInsets imageInsets_;
    bool adjustsImage_ = true;
};

// Keyboard input of the focused view (the endpoint's /type and /key).
class TextInput {
public:
    virtual ~TextInput() = default;
    virtual void InsertText(const std::string& text) = 0;  // character by character
    virtual void DeleteBackward() = 0;
    virtual void ReturnKey() = 0;
};

class TextField;
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool ShouldBeginEditing(TextField&) { return true; }
    virtual void DidBeginEditing(TextField&) {}
    // |location| and |length| count characters of the current text.
    virtual bool ShouldChangeCharacters(TextField&, size_t /*location*/, size_t /*length*/,
                                        const std::string& /*replacement*/) {
        return true;
    }
    virtual bool ShouldReturn(TextField&) { return true; }
    virtual void DidEndEditing(TextField&) {}
};

// First responder of the key window's text input.
bool BecomeFirstResponder(View& v);
void ResignFirstResponder(View& v);
View* FirstResponder();

class TextField : public Control, public TextInput {
public:
    using Control::Control;
    const char* Kind() const override { return "TextField"; }
    const std::string& Text() const { return text_; }
    void SetText(std::string t) { text_ = std::move(t); }
    const std::string& Placeholder() const { return placeholder_; }
    void SetPlaceholder(std::string p) { placeholder_ = std::move(p); }
    Font GetFont() const { return font_; }
    void SetFont(Font f) { font_ = f; }
    Color TextColor() const { return color_; }
    void SetTextColor(Color c) { color_ = c; }
    Color PlaceholderColor() const { return placeholderColor_; }
    void SetPlaceholderColor(Color c) { placeholderColor_ = c; }
    Color TintColor() const { return tint_; }
    void SetTintColor(Color c) { tint_ = c; }
    TextAlignment Alignment() const { return align_; }
    void SetAlignment(TextAlignment a) { align_ = a; }
    bool SecureTextEntry() const { return secure_; }
    void SetSecureTextEntry(bool s) { secure_ = s; }
    // "default", "next", "done", "go", "search".
    const std::string& ReturnKeyType() const { return returnKey_; }
    void SetReturnKeyType(std::string k) { returnKey_ = std::move(k); }
    const std::string& KeyboardType() const { return keyboard_; }
    void SetKeyboardType(std::string k) { keyboard_ = std::move(k); }
    void SetDelegate(std::weak_ptr<TextFieldDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<TextFieldDelegate> Delegate() const { return delegate_.lock(); }

    bool BecomeFirstResponder();
    void ResignFirstResponder();
    bool IsFirstResponder() const;
    void Tap(Point p) override;
    bool TracksTouches() const override { return false; }
    void InsertText(const std::string& text) override;
    void DeleteBackward() override;
    void ReturnKey() override;
    // What a person sees: the text, or one bullet per character when secure.
    std::string DisplayText() const;
    void Describe(PValue::Dict& d) const override;

private:
    void Changed();
    std::string text_, placeholder_;
    Font font_;
    Color color_ = Color::Black(), placeholderColor_ = Color::Gray(0.7), tint_ = Color::RGB(0, 122, 255);
    TextAlignment align_ = TextAlignment::Left;
    bool secure_ = false;
    std::string returnKey_ = "default", keyboard_ = "default";
    std::weak_ptr<TextFieldDelegate> delegate_;
};

class TextView : public View, public TextInput {
public:
    using View::View;
    const char* Kind() const override { return "TextView"; }
    const std::string& Text() const { return text_; }
    void SetText(std::string t) { text_ = std::move(t); }
    Font GetFont() const { return font_; }
    void SetFont(Font f) { font_ = f; }
    Color TextColor() const { return color_; }
    void SetTextColor(Color c) { color_ = c; }
    bool Editable() const { return editable_; }
    void SetEditable(bool e) { editable_ = e; }
    void Tap(Point p) override;
    void InsertText(const std::string& text) override;
    void DeleteBackward() override;
    void ReturnKey() override;
    void SetOnChange(std::function<void(TextView&)> fn) { onChange_ = std::move(fn); }
    void Describe(PValue::Dict& d) const override;

private:
    std::string text_;
    Font font_ = Font::System(12);
    Color color_ = Color::Black();
    bool editable_ = true;
    std::function<void(TextView&)> onChange_;
};

class Switch : public Control {
public:
    explicit Switch(Rect frame = {});
    const char* Kind() const override { return "Switch"; }
    bool On() const { return on_; }
    void SetOn(bool on, bool animated = false);
    Color OnTintColor() const { return onTint_; }
    void SetOnTintColor(Color c) { onTint_ = c; }
    // Flips and sends the value-changed actions.
    void Tap(Point p) override;
    bool TracksTouches() const override { return false; }
    void Describe(PValue::Dict& d) const override;

private:
    bool on_ = false;
    Color onTint_ = Color::RGB(76, 217, 100);
};

enum class ActivityStyle { WhiteLarge, White, Gray };

class ActivityIndicator : public View {
public:
    explicit ActivityIndicator(ActivityStyle style = ActivityStyle::White);
    const char* Kind() const override { return "ActivityIndicator"; }
    ActivityStyle Style() const { return style_; }
    void StartAnimating();
    void StopAnimating();
    bool IsAnimating() const { return animating_; }
    bool HidesWhenStopped() const { return hidesWhenStopped_; }
    void SetHidesWhenStopped(bool h);
    void Describe(PValue::Dict& d) const override;

private:
    ActivityStyle style_;
    bool animating_ = false, hidesWhenStopped_ = true;
};

class Window : public View {
public:
    explicit Window(Rect frame);
    const char* Kind() const override { return "Window"; }
    void SetRootViewController(std::shared_ptr<ViewController> vc);
    std::shared_ptr<ViewController> RootViewController() const { return root_; }
    // Becomes the application's key window; the root controller's view is
    // put in and appears.
    void MakeKeyAndVisible();
    bool IsKey() const;
    void Tap(Point) override {}

private:
    std::shared_ptr<ViewController> root_;
    bool visible_ = false;
};

}  // namespace platform
