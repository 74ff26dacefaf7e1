/*
 * Draws I420 pictures as RGBA for a view, either with OpenGL ES on a surfaceless EGL context or
 * with swscale on the CPU. Init queues the set-up on the main queue with a shared atomic ticket;
 * Draw works only while that ticket reads ready, and Uninit cancels the set-up or waits for its
 * end before freeing anything. On the GL path the planes go into three textures, a shader converts
 * them into a renderbuffer, and its pixels are read back and given to Present. The context is
 * current only during each job, so the jobs may run on different threads. No lock keeps Draw apart
 * from Init or Uninit: the owner must do that.
 */
#include "sdk/media/YUVDrawer.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XMainQueue.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

const char kVertexShader[] =
    "attribute vec4 position;attribute vec2 TexCoordIn;varying vec2 TexCoordOut;void main(void){gl_Position "
    "= position;TexCoordOut = TexCoordIn;}";
const char kFragmentShader[] =
    "varying lowp vec2 TexCoordOut;uniform sampler2D SamplerY;uniform sampler2D SamplerU;uniform sampler2D "
    "SamplerV;void main(void){mediump vec3 yuv;lowp vec3 rgb;yuv.x = texture2D(SamplerY, "
    "TexCoordOut).r;yuv.y "
    "= texture2D(SamplerU, TexCoordOut).r - 0.5;yuv.z = texture2D(SamplerV, TexCoordOut).r - 0.5;rgb = mat3( "
    "1,       1,         1,0,       -0.39465,  2.03211,1.13983, -0.58060,  0) * yuv;gl_FragColor = vec4(rgb, "
    "1);}";

// A triangle strip over the whole view; the first picture row at the top.
const GLfloat kQuadPositions[] = {-1, -1, 1, -1, -1, 1, 1, 1};
// The second coordinate runs against y: the top left corner (-1, 1) takes (0, 0), the first texel
// uploaded, and the bottom left (-1, -1) takes (0, 1).
const GLfloat kQuadTexCoords[] = {0, 1, 1, 1, 0, 0, 1, 0};

// The one surfaceless display of the process, set up on first use and kept.
EGLDisplay SharedDisplay() {
    // Runs once, even when several threads arrive together. A failure is kept as well, so later
    // drawers get no display without another try.
    static EGLDisplay s_display = [] {
        EGLDisplay d = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d == EGL_NO_DISPLAY) {
            XLog(XLOG_ERROR, 0, "SDK_LOG", "CYUVDrawer:no EGL display[0x%x]\n", eglGetError());
            return EGL_NO_DISPLAY;
        }
        if (!eglInitialize(d, nullptr, nullptr)) {
            XLog(XLOG_ERROR, 0, "SDK_LOG", "CYUVDrawer:eglInitialize failed[0x%x]\n", eglGetError());
            return EGL_NO_DISPLAY;
        }
        return d;
    }();
    return s_display;
}

}  // namespace

CYUVDrawer::CYUVDrawer(Target target) : m_target(target) {}

CYUVDrawer::~CYUVDrawer() {
    // Must come before the members go: the queued set-up holds a bare pointer to this drawer, and
    // only after Uninit can it no longer use it.
    Uninit();
    XLog(XLOG_TRACE, 0, "SDK_LOG", "~CYUVDrawer[%ld]!\n", reinterpret_cast<long>(m_pView.get()));
    XLog(XLOG_TRACE, 0, "SDK_LOG", "Delete YUVDrawer Object!\n");
}

CYUVDrawer::Ticket CYUVDrawer::CurrentTicket() const {
    // The lock guards only the pointer. The copy keeps the atomic alive when Init puts a new
    // ticket in its place meanwhile.
    std::lock_guard<std::mutex> g(m_stateMu);
    return m_pState;
}

int CYUVDrawer::GetState() const {
    Ticket t = CurrentTicket();
    if (!t) return YUV_DRAW_NOT_READY;
    int s = t->load();
    // The running state matters only to the set-up and its canceller; outside it still counts as
    // initialising.
    return s == kRunning ? YUV_DRAW_INITING : s;
}

const char* CYUVDrawer::DefaultVertexShaderText() {
    return kVertexShader;
}

const char* CYUVDrawer::DefaultFragmentShaderText() {
    return kFragmentShader;
}

const char* CYUVDrawer::VertexShaderText() const {
    return DefaultVertexShaderText();
}

const char* CYUVDrawer::FragmentShaderText() const {
    return DefaultFragmentShaderText();
}

int CYUVDrawer::Init(std::shared_ptr<IVideoView> pView, int nWidth, int nHeight) {
    XLog(XLOG_TRACE, 0, "SDK_LOG", "CYUVDrawer Init Start!\n");
    // A drawer set up before is taken down first.
    Uninit();
    m_pView = std::move(pView);
    // Each Init makes a new ticket. A cancelled set-up still in the queue holds its old one, so a
    // later Init cannot bring it back to life.
    Ticket ticket = std::make_shared<std::atomic<int>>(YUV_DRAW_INITING);
    {
        std::lock_guard<std::mutex> g(m_stateMu);
        m_pState = ticket;
    }
    bool queued = RunOnMainQueue([this, ticket, nWidth, nHeight] {
        // Runs only while the drawer still wants it; the drawer cancels the
        // ticket (1 -> 0) before it goes, or waits while it is running.
        int expected = YUV_DRAW_INITING;
        // Of this exchange and the one in CancelOrWaitSetUp only one can succeed. When this one
        // loses, the drawer may be gone, and nothing but the ticket is touched.
        if (!ticket->compare_exchange_strong(expected, kRunning)) return;
        SetUp(ticket, nWidth, nHeight);
    });
    if (!queued) {
        XLog(XLOG_ERROR, 0, "SDK_LOG", "CYUVDrawer:no main queue for the set-up\n");
        // Nothing will ever run the set-up, so the state must not stay at initialising.
        ticket->store(YUV_DRAW_NOT_READY);
    }
    // Says only that the request was taken, also when queueing failed; GetState tells how the
    // set-up ended.
    return 1;
}

void CYUVDrawer::CancelOrWaitSetUp() {
    Ticket t = CurrentTicket();
    if (!t) return;
    int expected = YUV_DRAW_INITING;
    // Success means the set-up has not begun and never will. A ticket that is already ready or not
    // ready fails the exchange and also passes the loop below without waiting.
    if (t->compare_exchange_strong(expected, YUV_DRAW_NOT_READY)) return;
    // Running on the main thread: it ends with 0 or 2 and wakes us.
    while ((expected = t->load()) == kRunning) t->wait(kRunning);
}

void CYUVDrawer::SetUp(const Ticket& ticket, int nWidth, int nHeight) {
    bool ok;
    if (m_target == kOnCpu) {
        const double scale = m_pView ? m_pView->GetScale() : 1.0;
        // The fraction is cut off, so 2.75 counts as 2, and a scale below 1 counts as 1.
        m_nScale = scale >= 1.0 ? static_cast<int>(scale) : 1;
        m_nTexWidth = nWidth;
        m_nTexHeight = nHeight;
        ok = true;
    } else {
        ok = SetUpGL(nWidth, nHeight);
        if (!ok) FreeGL();
        // A context can be current on one thread only; it is let go here so that the drawing
        // thread can take it.
        ReleaseCurrent();
    }
    if (ok) XLog(XLOG_TRACE, 0, "SDK_LOG", "YUVDraw init finish!\n");
    // From here on the drawer may be gone.
    ticket->store(ok ? YUV_DRAW_READY : YUV_DRAW_NOT_READY);
    // The ticket is the queued function's own copy, so it is still there when the drawer is not.
    // The store before this also publishes the members set up here to a thread that reads ready.
    ticket->notify_all();
}

// A false return may leave objects half made; SetUp then calls FreeGL, which clears what exists.
bool CYUVDrawer::SetUpGL(int nWidth, int nHeight) {
    double scale = m_pView ? m_pView->GetScale() : 1.0;
    m_nScale = scale >= 1.0 ? static_cast<int>(scale) : 1;

    EGLDisplay display = SharedDisplay();
    if (display == EGL_NO_DISPLAY) return false;
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint attrs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    // No config is chosen because no EGL surface is used: all drawing goes into the framebuffer
    // object made below.
    m_pContext = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attrs);
    if (m_pContext == EGL_NO_CONTEXT) {
        XLog(XLOG_ERROR, 0, "SDK_LOG", "CYUVDrawer:eglCreateContext failed[0x%x]\n", eglGetError());
        m_pContext = nullptr;
        return false;
    }
    if (!MakeCurrent()) return false;

    // Textures: Y, U, V on units 0, 1, 2 (unit 2 stays active).
    if (m_textures[0]) glDeleteTextures(3, m_textures);
    glGenTextures(3, m_textures);
    if (m_textures[0] && m_textures[1] && m_textures[2]) {
        for (int i = 0; i < 3; ++i) {
            glActiveTexture(GL_TEXTURE0 + i);
            glBindTexture(GL_TEXTURE_2D, m_textures[i]);
            // The default minifying filter wants mipmaps, which are never made. OpenGL ES 2 also
            // needs edge clamping for sizes that are not powers of two.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
    } else {
        XLog(XLOG_ERROR, 0, "SDK_LOG", "<<<<<<<<<<<<纹理创建失败!>>>>>>>>>>>>\n");
    }

    // Program. A shader that does not compile leaves the drawer unusable.
    GLuint vs = CompileShader(GL_VERTEX_SHADER, VertexShaderText());
    GLuint fs = vs ? CompileShader(GL_FRAGMENT_SHADER, FragmentShaderText()) : 0;
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        return false;
    }
    m_nProgram = glCreateProgram();
    glAttachShader(m_nProgram, vs);
    glAttachShader(m_nProgram, fs);
    // Locations take effect only at the next link, so they are bound before it. Draw relies on 0
    // for the position and 1 for the texture coordinate.
    glBindAttribLocation(m_nProgram, 0, "position");
    glBindAttribLocation(m_nProgram, 1, "TexCoordIn");
    glLinkProgram(m_nProgram);
    GLint linked = GL_FALSE;
    glGetProgramiv(m_nProgram, GL_LINK_STATUS, &linked);
    if (linked == GL_FALSE) {
        char info[256] = {0};
        glGetProgramInfoLog(m_nProgram, sizeof info, nullptr, info);
        XLog(XLOG_ERROR, 0, "SDK_LOG", "CYUVDrawer:link program failed:%s\n", info);
    }
    // Only marks the shaders: they live on while the program has them attached.
    glDeleteShader(vs);
    glDeleteShader(fs);
    // The program stays in use as part of the context's state, so Draw does not select it again;
    // the uniform calls below need it in use too.
    glUseProgram(m_nProgram);
    glUniform1i(glGetUniformLocation(m_nProgram, "SamplerY"), 0);
    glUniform1i(glGetUniformLocation(m_nProgram, "SamplerU"), 1);
    glUniform1i(glGetUniformLocation(m_nProgram, "SamplerV"), 2);

    m_nTexWidth = nWidth;
    m_nTexHeight = nHeight;

    // Frame buffer with a renderbuffer of the view's pixel size.
    if (m_nFramebuffer) glDeleteFramebuffers(1, &m_nFramebuffer);
    if (m_nRenderbuffer) glDeleteRenderbuffers(1, &m_nRenderbuffer);
    m_nFramebuffer = m_nRenderbuffer = 0;
    // A clamped size is never negative, so -1 makes StoreRenderbuffer do its work at the first
    // call, even for a view of 0 x 0.
    m_nRbWidth = m_nRbHeight = -1;  // none stored yet
    glGenFramebuffers(1, &m_nFramebuffer);
    glGenRenderbuffers(1, &m_nRenderbuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_nFramebuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, m_nRenderbuffer);
    StoreRenderbuffer();

    // Texture storage, one channel each (GL_RED, from GL_EXT_texture_rg).
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // GL reads the bottom row first; where it can hand rows over top row
    // first, the read-back needs no second pass.
    const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    m_bReadTopDown = ext && strstr(ext, "GL_ANGLE_pack_reverse_row_order");
    // Pack settings belong to the context, so setting this once serves every later read-back.
    if (m_bReadTopDown) glPixelStorei(GL_PACK_REVERSE_ROW_ORDER_ANGLE, GL_TRUE);
    if (nWidth > 0 && nHeight > 0) {
        std::vector<uint8_t> zeros;
        bool haveZeros = true;
        try {
            // One buffer of the Y plane's size serves all three textures, as the chroma planes are
            // smaller.
            zeros.assign(static_cast<size_t>(nWidth) * nHeight, 0);
        } catch (const std::bad_alloc&) {
            haveZeros = false;
        }
        if (haveZeros) {
            const int w[3] = {nWidth, nWidth / 2, nWidth / 2};
            const int h[3] = {nHeight, nHeight / 2, nHeight / 2};
            // Y and U stay bound to units 0 and 1; each binding here goes to unit 2, where V, the
            // last, remains.
            for (int i = 0; i < 3; ++i) {
                glBindTexture(GL_TEXTURE_2D, m_textures[i]);
                // Makes the storage that Draw later fills with glTexSubImage2D, which cannot
                // create any. With the default row alignment of 4, a chroma row of 90 bytes would
                // be read as 92.
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RED_EXT, w[i], h[i], 0, GL_RED_EXT, GL_UNSIGNED_BYTE,
                             zeros.data());
            }
            if (GLenum e = glGetError())
                XLog(XLOG_ERROR, 0, "SDK_LOG", "CYUVDrawer:texture storage error 0x%x\n",
                     static_cast<unsigned>(e));
        }
    }
    return true;
}

// Gives 0 on failure, with the shader object already deleted, so the caller has nothing to free.
unsigned CYUVDrawer::CompileShader(unsigned nType, const char* szText) {
    GLuint shader = glCreateShader(nType);
    if (!shader) return 0;
    glShaderSource(shader, 1, &szText, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_FALSE) {
        char info[256] = {0};
        glGetShaderInfoLog(shader, sizeof info, nullptr, info);
        XLog(XLOG_ERROR, 0, "SDK_LOG", "%s\n", info);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Called before every picture, so that the renderbuffer follows the view's size; unless that size
// has changed it costs one query.
bool CYUVDrawer::StoreRenderbuffer() {
    int w = 0, h = 0;
    if (m_pView) m_pView->GetSize(&w, &h);
    // Points become pixels: 375 x 667 at scale 2 gives 750 x 1334.
    w = w > 0 ? w * m_nScale : 0;
    h = h > 0 ? h * m_nScale : 0;
    // A failure is remembered as well: the same size is not tried again and keeps giving false.
    if (w == m_nRbWidth && h == m_nRbHeight) return m_bRbComplete;
    m_nRbWidth = w;
    m_nRbHeight = h;
    m_bRbComplete = false;
    glBindRenderbuffer(GL_RENDERBUFFER, m_nRenderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, w, h);
    if (w <= 0 || h <= 0 || glGetError() != GL_NO_ERROR)
        XLog(XLOG_ERROR, 0, "SDK_LOG", "attach渲染缓冲区失败\n");
    glBindFramebuffer(GL_FRAMEBUFFER, m_nFramebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_nRenderbuffer);
    // A side of 0 makes the attachment incomplete, so an empty view ends in false and Draw skips
    // the picture.
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        XLog(XLOG_ERROR, 0, "SDK_LOG", "创建缓冲区错误 0x%x\n", static_cast<unsigned>(status));
        return false;
    }
    m_bRbComplete = true;
    // At one texel per pixel every sample falls on a texel centre, where
    // linear filtering gives the texel itself: Y then needs no filtering
    // (the same picture, a good part cheaper to draw). U and V, at half
    // size, are always filtered.
    const GLint yFilter = (w == m_nTexWidth && h == m_nTexHeight) ? GL_NEAREST : GL_LINEAR;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_textures[0]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, yFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, yFilter);
    // Back to unit 2, which Draw expects to be active for its uploads.
    glActiveTexture(GL_TEXTURE2);
    return true;
}

// Planes must be packed without row gaps, U and V at half the width and height. Every path returns
// 0, so the result does not tell whether the picture was shown.
int CYUVDrawer::Draw(const uint8_t* pY, const uint8_t* pU, const uint8_t* pV, int nWidth, int nHeight) {
    Ticket ticket = CurrentTicket();
    if (!ticket || ticket->load() != YUV_DRAW_READY) {
        XLog(XLOG_TRACE, 0, "SDK_LOG", "CYUVDrawer::render00000000000000000000\n");
        return 0;
    }
    // The textures hold pictures of the set-up size only.
    if (!pY || !pU || !pV || nWidth != m_nTexWidth || nHeight != m_nTexHeight) return 0;
    if (m_target == kOnCpu) {
        DrawOnCpu(pY, pU, pV, nWidth, nHeight);
        return 0;
    }
    if (!MakeCurrent()) return 0;
    if (StoreRenderbuffer()) {
        // Unit 2 is active since the set-up: it ends up holding V again.
        const uint8_t* planes[3] = {pY, pU, pV};
        const int w[3] = {nWidth, nWidth / 2, nWidth / 2};
        const int h[3] = {nHeight, nHeight / 2, nHeight / 2};
        for (int i = 0; i < 3; ++i) {
            glBindTexture(GL_TEXTURE_2D, m_textures[i]);
            // A picture one pixel wide or high has chroma planes of size 0, for which there is
            // nothing to upload.
            if (w[i] > 0 && h[i] > 0)
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w[i], h[i], GL_RED_EXT, GL_UNSIGNED_BYTE, planes[i]);
        }
        // The quad covers the whole viewport, so the old contents need no clearing.
        glViewport(0, 0, m_nRbWidth, m_nRbHeight);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kQuadPositions);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, kQuadTexCoords);
        glEnableVertexAttribArray(1);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        PresentRenderbuffer();
    }
    ReleaseCurrent();
    return 0;
}

void CYUVDrawer::PresentRenderbuffer() {
    const int w = m_nRbWidth, h = m_nRbHeight;
    // Four bytes a pixel keep each row a multiple of 4, so the default pack alignment leaves no
    // gaps. A width of 750 gives rows of 3000 bytes.
    const size_t row = static_cast<size_t>(w) * 4;
    m_frame.resize(row * h);
    if (m_bReadTopDown) {
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, m_frame.data());
    } else {
        // The bottom row comes first; the view wants the top one first.
        m_readBuf.resize(row * h);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, m_readBuf.data());
        // With three rows, output row 0 comes from row 2, row 1 from row 1 and row 2 from row 0.
        for (int y = 0; y < h; ++y) memcpy(&m_frame[row * y], &m_readBuf[row * (h - 1 - y)], row);
    }
    // The view cannot be null here: without one the size is 0 x 0 and the renderbuffer never
    // becomes complete.
    m_pView->Present(m_frame.data(), w, h);
}

void CYUVDrawer::DrawOnCpu(const uint8_t* pY, const uint8_t* pU, const uint8_t* pV, int nWidth, int nHeight) {
    int w = 0, h = 0;
    m_pView->GetSize(&w, &h);
    w = w > 0 ? w * m_nScale : 0;
    h = h > 0 ? h * m_nScale : 0;
    // Nothing shows it: nothing to draw.
    if (w <= 0 || h <= 0) return;
    // Only the view's size is compared, since Draw lets through no picture size but the set-up one
    // and Uninit frees the converter.
    if (!m_pSws || w != m_nSwsWidth || h != m_nSwsHeight) {
        sws_freeContext(m_pSws);
        // Bilinear as the textures are sampled (at the picture's own size
        // swscale's direct converter); the shader's matrix on full-range
        // samples (swscale scales the chroma factors of full-range input by
        // 224/255). Away from colour edges every sample is the GL drawer's
        // within 1-2.
        m_pSws = sws_getContext(nWidth, nHeight, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_RGBA, SWS_BILINEAR,
                                nullptr, nullptr, nullptr);
        if (!m_pSws) {
            XLog(XLOG_ERROR, 0, "SDK_LOG", "CYUVDrawer:no converter for %dx%d to %dx%d\n", nWidth, nHeight, w,
                 h);
            m_nSwsWidth = m_nSwsHeight = 0;
            return;
        }
        // Factors in 16.16 fixed point, raised by 255/224 to undo swscale's own reduction: 1.13983
        // becomes 85038, which times 224/255 is 74700, or 1.13983 x 65536.
        auto k = [](double c) { return static_cast<int>(c * 65536 * 255 / 224 + 0.5); };
        // swscale's order is red from V, blue from U, green from U, green from V; it subtracts the
        // green ones itself, so they are given as positive.
        const int inv[4] = {k(1.13983), k(2.03211), k(0.39465), k(0.58060)};
        sws_setColorspaceDetails(m_pSws, inv, 1, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        m_nSwsWidth = w;
        m_nSwsHeight = h;
    }
    m_frame.resize(static_cast<size_t>(w) * h * 4);
    const uint8_t* src[3] = {pY, pU, pV};
    const int srcStride[3] = {nWidth, nWidth / 2, nWidth / 2};
    uint8_t* dst[1] = {m_frame.data()};
    const int dstStride[1] = {w * 4};
    if (sws_scale(m_pSws, src, srcStride, 0, nHeight, dst, dstStride) <= 0) return;
    m_pView->Present(m_frame.data(), w, h);
}

int CYUVDrawer::Uninit() {
    // First, because a running set-up still writes the members freed below. Drawing is not waited
    // for, so no Draw may be under way.
    CancelOrWaitSetUp();
    sws_freeContext(m_pSws);
    m_pSws = nullptr;
    m_nSwsWidth = m_nSwsHeight = 0;
    FreeGL();
    ReleaseCurrent();
    // Ends a ready state, so a later Draw returns early. The view is kept until the next Init or
    // the destructor.
    if (Ticket t = CurrentTicket()) t->store(YUV_DRAW_NOT_READY);
    return 0;
}

void CYUVDrawer::FreeGL() {
    if (!m_pContext) return;
    if (MakeCurrent()) {
        if (m_nFramebuffer) glDeleteFramebuffers(1, &m_nFramebuffer);
        if (m_nRenderbuffer) glDeleteRenderbuffers(1, &m_nRenderbuffer);
        if (m_textures[0] || m_textures[1] || m_textures[2]) glDeleteTextures(3, m_textures);
        if (m_nProgram) glDeleteProgram(m_nProgram);
    }
    // The names mean nothing outside this context, so they are cleared even when it could not be
    // made current; the objects then go with the context.
    m_nFramebuffer = m_nRenderbuffer = m_nProgram = 0;
    m_textures[0] = m_textures[1] = m_textures[2] = 0;
    m_nRbWidth = m_nRbHeight = -1;
    m_bRbComplete = false;
    // A context that is still current would only be marked for destruction, so it is released
    // first.
    ReleaseCurrent();
    eglDestroyContext(SharedDisplay(), m_pContext);
    m_pContext = nullptr;
}

bool CYUVDrawer::MakeCurrent() {
    if (!m_pContext) return false;
    // The bound API is kept per thread, and this may be a thread that has not set it yet.
    eglBindAPI(EGL_OPENGL_ES_API);
    if (!eglMakeCurrent(SharedDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, m_pContext)) {
        XLog(XLOG_ERROR, 0, "SDK_LOG", "CYUVDrawer:eglMakeCurrent failed[0x%x]\n", eglGetError());
        return false;
    }
    return true;
}

void CYUVDrawer::ReleaseCurrent() {
    // Returning here also keeps a CPU drawer from setting up the shared display just to release
    // nothing.
    if (eglGetCurrentContext() == EGL_NO_CONTEXT) return;
    eglMakeCurrent(SharedDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}
