// Drawing I420 pictures into a video view, with OpenGL ES 2 or on the CPU.
//
// The three planes go into three one-channel textures; a fragment shader
// turns YUV into RGB while drawing one quad over the whole view. The GL
// context lives on Mesa's surfaceless EGL display and renders into a
// framebuffer object whose RGBA8 renderbuffer has the view's pixel size;
// every drawn picture is read back and handed to the view (first row at the
// top).
//
// On the CPU (the drawer the drawing object uses) swscale converts each
// picture straight into the view's RGBA pixels with the shader's colours and
// the same bilinear stretch: the same picture without a GL draw and read-back.
// On Mesa's software renderer a GL frame at 1080p costs some 35-50 times the
// conversion alone, nearly all of it the fragment shader run per view pixel
// on the CPU (a one-colour fill of the view alone costs 4-8 conversions);
// the uploads, the read-back and the context switches add next to nothing
// (bench_media_draw). A view with no pixels (hidden, not laid out) costs
// nothing.
//
// Threads: the set-up runs on the main thread (through the main-queue hook),
// Draw and Uninit on the owner's SDK worker. The context is made current on
// entry to each of them and released on exit, so the next thread can take it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sdk/media/VideoView.h"

class CYUVDrawBase {
public:
    virtual ~CYUVDrawBase() = default;
    // Prepares drawing pictures of |nWidth| x |nHeight| into |pView|.
    virtual int Init(std::shared_ptr<IVideoView> pView, int nWidth, int nHeight) = 0;
    // Draws one picture: Y is width x height bytes, U and V width/2 x height/2.
    virtual int Draw(const uint8_t* pY, const uint8_t* pU, const uint8_t* pV, int nWidth, int nHeight) = 0;
    // Frees everything Init made.
    virtual int Uninit() = 0;
};

// Drawer states.
enum {
    YUV_DRAW_NOT_READY = 0,
    YUV_DRAW_INITING = 1,  // set-up queued on the main thread or running there
    YUV_DRAW_READY = 2,
};

struct SwsContext;

class CYUVDrawer : public CYUVDrawBase {
public:
    enum Target { kOnGL, kOnCpu };
    explicit CYUVDrawer(Target target = kOnGL);
    // Cancels a set-up still queued, waits for one already running, then Uninit.
    ~CYUVDrawer() override;

    // Logs "CYUVDrawer Init Start!", sets state 1 and queues the set-up on the
    // main thread; 1. Without a main-queue hook the state goes back to 0.
    int Init(std::shared_ptr<IVideoView> pView, int nWidth, int nHeight) override;
    // Draws when ready (else logs the render line and shows nothing); 0.
    int Draw(const uint8_t* pY, const uint8_t* pU, const uint8_t* pV, int nWidth, int nHeight) override;
    // Cancels or waits for a set-up, frees every GL object and the context; 0.
    int Uninit() override;

    int GetState() const;

    // The shader texts the GL drawer draws with, for code that draws the same
    // way straight on GL (the draw benchmark).
    static const char* DefaultVertexShaderText();
    static const char* DefaultFragmentShaderText();

protected:
    // The shader texts (fixed; a test may give broken ones).
    virtual const char* VertexShaderText() const;
    virtual const char* FragmentShaderText() const;

private:
    // The state one Init shares with the set-up job it queued: 0, 1, 2, or
    // kRunning while the job runs on the main thread.
    using Ticket = std::shared_ptr<std::atomic<int>>;
    static constexpr int kRunning = 3;

    // On the main thread: ends with state 2, or 0 when the set-up failed.
    void SetUp(const Ticket& ticket, int nWidth, int nHeight);
    bool SetUpGL(int nWidth, int nHeight);
    // Takes back a queued set-up (its job will do nothing) or waits for a
    // running one to end.
    void CancelOrWaitSetUp();
    Ticket CurrentTicket() const;
    void FreeGL();
    bool MakeCurrent();
    void ReleaseCurrent();
    // Sizes the renderbuffer to the view's pixels when they changed.
    bool StoreRenderbuffer();
    unsigned CompileShader(unsigned nType, const char* szText);
    void PresentRenderbuffer();
    // The CPU path's drawing of one picture.
    void DrawOnCpu(const uint8_t* pY, const uint8_t* pU, const uint8_t* pV, int nWidth, int nHeight);

    const Target m_target;
    SwsContext* m_pSws = nullptr;  // the CPU path's converter; the owner's thread
    int m_nSwsWidth = 0;           // the view's pixel size it converts to
    int m_nSwsHeight = 0;

    std::shared_ptr<IVideoView> m_pView;
    void* m_pContext = nullptr;  // EGLContext
    unsigned m_nFramebuffer = 0;
    unsigned m_nRenderbuffer = 0;
    unsigned m_nProgram = 0;
    unsigned m_textures[3] = {0, 0, 0};  // Y, U, V
    int m_nTexWidth = 0;
    int m_nTexHeight = 0;
    int m_nScale = 1;
    int m_nRbWidth = -1;  // the renderbuffer's pixel size; -1 before it is stored
    int m_nRbHeight = -1;
    bool m_bRbComplete = false;   // the framebuffer can be drawn into
    bool m_bReadTopDown = false;  // glReadPixels hands the top row first
    std::vector<uint8_t> m_readBuf;
    std::vector<uint8_t> m_frame;
    mutable std::mutex m_stateMu;
    Ticket m_pState;  // under m_stateMu; replaced by Init on the owner's thread
};
