// The channel title editor: channel 0 plays live, the camera's title is laid
// over the picture where the device draws it, and the user drags it and
// types a new one. "Save" sends the title twice: as a one-bit picture of the
// rendered text (device command 1050 "ChannelDot") and as text and position
// in "AVEnc.VideoWidget" (written only when it changed). The configuration
// is read once the live picture has started. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/channel/OpenGLView.h"
#include "app/config/ConfigControllerBase.h"
#include "platform/Image.h"
#include "platform/Views.h"
#include "sdk/api/KivConfig.h"

// The title's position and size, and the device's units (8191 = the whole
// width or height of the picture).
namespace MarkGeometry {
constexpr int kUnits = 8191;
constexpr double kTitleHeight = 24;
// The picture's height on a screen |width| wide: 9/16 of it for the sports
// camera, 3/4 for every other device.
double PictureHeight(double width, int deviceKind);
// The title's top-left corner in picture points for the device's position.
platform::Point ToPoints(int64_t relX, int64_t relY, double width, int deviceKind);
// The device's position of a top-left corner (a negative left counts as 0):
// each product in single precision, divided in double, truncated.
std::pair<int, int> ToDevice(platform::Point topLeft, double width, int deviceKind);
// Width of a title whose text is |textWidth| wide: a multiple of 24, at
// least one 24 more than the text needs.
double TitleWidth(double textWidth);
}  // namespace MarkGeometry

// The rendered title as the device takes it.
class ConversionToLattice {
public:
    // Where the rendered title is kept: Documents/123.png of the sandbox.
    static std::string ImagePath();
    // The label drawn at one pixel per point; also written (atomically) as
    // PNG to ImagePath(), logged as "Succeeded! <path>" or "Failed!".
    static platform::Image getImageWithResourceView(const platform::Label& view);
    // One bit per pixel, rows from the top, 8 pixels a byte with the first
    // in the most significant bit, rows not padded: width x height / 8
    // bytes. A pixel is 1 when its red, green and blue (premultiplied) are
    // all 101 or more.
    static std::vector<uint8_t> getLatticeWithImage(const platform::Image& image);
};

// The "ChannelDot" payload: width and height (16-bit little-endian), 12 zero
// bytes, then the bitmap. The packet is built in a buffer of 36,880 bytes:
// a bitmap of more than 36,864 bytes gives nothing.
namespace ChannelDot {
constexpr int kCommand = 1050;
constexpr const char* kName = "ChannelDot";
constexpr size_t kHeaderSize = 16;
constexpr size_t kBufferSize = 36880;
constexpr size_t kMaxBitmap = kBufferSize - kHeaderSize;
std::optional<std::vector<uint8_t>> BuildPacket(int width, int height, const std::vector<uint8_t>& bitmap);
}  // namespace ChannelDot

class MarkViewController : public ConfigControllerBase, public platform::TextFieldDelegate {
public:
    static constexpr const char* kConfigName = "AVEnc.VideoWidget";
    static constexpr size_t kTypedLimit = 16;   // UTF-16 units kept while typing
    static constexpr size_t kReturnLimit = 20;  // more is refused at the return key
    static constexpr int64_t kNoticeMs = 1000;
    static constexpr int kCommandTimeoutMs = 5000;

    // |titlePlaced|: the opener's hook for the title's place (x, y); nothing
    // here calls it.
    explicit MarkViewController(std::function<void(int32_t, int32_t)> titlePlaced = {});
    ~MarkViewController() override;

    void LoadView() override;
    void ViewDidLoad() override;
    void ViewDidDisappear(bool animated) override;

    void getVideoWidgetConfig();
    void OnKivSDKResult(SWndMsg* msg) override;
    void OnGetConfig(CfgParam* p) override;

    void doneClick();

    // Touches, in window points; the controller takes every touch that
    // reaches its view.
    void touchesBegan(platform::Point windowPoint);
    void touchesMoved(platform::Point windowPoint);
    void touchesEnded(platform::Point) {}
    bool checkbeginPoint();
    void checkTouchPointRect(platform::Point p);

    void singleTap();
    void backGroundTap();
    bool textFieldShouldBeginEditing(platform::TextField& tf);
    bool textFieldShouldEndEditing(platform::TextField& tf);
    bool textFieldShouldReturn(platform::TextField& tf);
    void textFieldChanged();
    void orientationChanged() {}

    // TextFieldDelegate.
    bool ShouldBeginEditing(platform::TextField& tf) override { return textFieldShouldBeginEditing(tf); }
    void DidEndEditing(platform::TextField& tf) override { textFieldShouldEndEditing(tf); }
    bool ShouldReturn(platform::TextField& tf) override { return textFieldShouldReturn(tf); }

    // True when |windowPoint| (window points) lies on the picture.
    bool OnPicture(platform::Point windowPoint) const;
    // The picture's size in points.
    double PictureWidth() const;
    double PictureHeight() const;

private:
    friend class MarkProbe;
    void btnBackClicked();
    std::shared_ptr<platform::Button> backButton;

    AVEnc_VideoWidget widgetCfg;
    std::string deviceMac;
    uint32_t _hPlayer = 0;
    std::shared_ptr<OpenGLView> playView;
    std::shared_ptr<platform::Label> nameLab;
    std::shared_ptr<platform::TextField> backgTF;
    std::shared_ptr<platform::TextField> inputTF;
    platform::Point beginPoint;
    bool canMove = false, canMoveX = false, canMoveY = false;
    bool _canSave = true;
    bool _bWait = true;
    std::shared_ptr<platform::Button> _doneBtn;
    std::shared_ptr<platform::ActivityIndicator> indicatorView;
    std::shared_ptr<platform::Label> tipLab;
    // The opener's hook; nothing here calls it.
    std::function<void(int32_t, int32_t)> SDK_CONFIG_VIDEOWIDGET_CHANNELTITLE_X_Y_BLOCK;

    void EndEditing();
    void StopPlayer();
    void SetTitleFrame(platform::Rect r);
    // The position the device gets for the title where it stands now.
    std::pair<int, int> DevicePosition() const;

    int deviceKind_ = 0;
    // The position read and where the title was placed for it: a title
    // still there is written back with the values read.
    std::optional<std::pair<int, int>> readPos_;
    platform::Point placedAt_;
};
