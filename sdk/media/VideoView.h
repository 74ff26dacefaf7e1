// What the drawing code needs of a screen's video view.
//
// The application adapts its platform view to this; tests use doubles. The
// drawer calls it from the main thread (set-up) and from an SDK worker
// (every picture), so an implementation must take calls from any thread.
#pragma once

#include <cstdint>
#include <memory>

class IVideoView {
public:
    virtual ~IVideoView() = default;

    // The view's bounds in points.
    virtual void GetSize(int* pWidth, int* pHeight) = 0;
    // The main screen's scale (pixels per point).
    virtual double GetScale() = 0;
    // Shows one frame: |nHeight| rows of |nWidth| RGBA pixels, first row at
    // the top, rows packed without gaps. The bytes are valid during the call.
    virtual void Present(const uint8_t* pRGBA, int nWidth, int nHeight) = 0;
    // A reference that keeps the view alive for as long as a drawer holds
    // it (the drawer may outlive the player's stop), or null when the
    // caller keeps the view alive until the drawer is gone.
    virtual std::shared_ptr<IVideoView> Retain() { return nullptr; }
};
