// Code scanning: the symbol decoder over libzbar (symbology settings, a
// crop of the picture), the stand-in phone's camera with its access fact,
// and the scanner screen that reads what the camera sees. The camera "sees"
// the pictures a person names through the control endpoint (/camera); the
// scanner screen on top reads each one and reports the symbols it found to
// its delegate. Main thread, apart from CodeScanner, which any one thread
// may use.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Controllers.h"
#include "platform/Image.h"

namespace platform {

struct ScanSymbol {
    std::string type;   // zbar's symbology name ("QR-Code", "EAN-13", "I2/5", ...)
    int symbology = 0;  // zbar's symbology number (64 QR code, 25 interleaved 2 of 5, ...)
    std::string data;   // the symbol's whole text, as decoded
};

// zbar's image scanner with its defaults (every symbology on).
class CodeScanner {
public:
    CodeScanner();
    ~CodeScanner();
    CodeScanner(const CodeScanner&) = delete;
    CodeScanner& operator=(const CodeScanner&) = delete;

    // zbar_image_scanner_set_config: |symbology| 0 for all, |config| 0 to
    // enable or disable (value 1 / 0), and zbar's other settings; false
    // when zbar refuses it.
    bool SetConfig(int symbology, int config, int value);
    // The symbols of |image| inside |crop| (x, y, width, height as
    // fractions of the picture's width and height), in zbar's order.
    std::vector<ScanSymbol> Scan(const Image& image, Rect crop = {0, 0, 1, 1}) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Facts of the phone's camera.
struct CameraFacts {
    bool present = true;  // the phone has a camera
    bool access = true;   // the user allows this application to use it
};

class CodeReaderController;

class Camera {
public:
    static CameraFacts Facts();
    static void SetFacts(const CameraFacts& f);
    // Whether a capture input can be made now: present and allowed.
    static bool CanCapture();
    // Shows |picture| to the camera: the scanner screen in the window reads
    // it. Returns the number of symbols that reached a delegate, or -1 when
    // no scanner screen is showing.
    static int Show(const Image& picture);
};

class CodeReaderDelegate {
public:
    virtual ~CodeReaderDelegate() = default;
    // One reading with at least one symbol.
    virtual void DidFinishPickingWithResults(CodeReaderController&, const std::vector<ScanSymbol>&) {}
    virtual void DidCancel(CodeReaderController&) {}
};

// The scanner screen: a camera preview, the crop frame and a Cancel
// button. While it appears it reads every picture the camera is shown.
class CodeReaderController : public ViewController {
public:
    void SetDelegate(std::weak_ptr<CodeReaderDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<CodeReaderDelegate> Delegate() const { return delegate_.lock(); }
    CodeScanner& Scanner() { return scanner_; }
    // The part of the preview that is read (fractions of the picture).
    Rect ScanCrop() const { return crop_; }
    void SetScanCrop(Rect r) { crop_ = r; }
    // Interface orientations allowed, as a mask (bit n: orientation n).
    unsigned SupportedOrientationsMask() const { return orientations_; }
    void SetSupportedOrientationsMask(unsigned m) { orientations_ = m; }
    // Reads one picture: the symbols found (none: nothing is reported).
    std::vector<ScanSymbol> Read(const Image& picture);
    // The Cancel button.
    void Cancel();

    void LoadView() override;
    void ViewDidAppear(bool animated) override;
    void ViewWillDisappear(bool animated) override;

private:
    std::weak_ptr<CodeReaderDelegate> delegate_;
    CodeScanner scanner_;
    Rect crop_{0, 0, 1, 1};
    unsigned orientations_ = 1u << 1;
};

}  // namespace platform
