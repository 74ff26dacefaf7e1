// Helpers of the drawing tests: a video view double, pictures made by the
// ffmpeg tool, swscale's conversion as the colour reference, and a watch on
// the SDK log.
#pragma once

#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/media/VideoView.h"
#include "sdk/runtime/XLog.h"
#include "sdk/runtime/XMSG.h"
#include "support/LogLines.h"
#include "support/Recorder.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace media_test {

// Lets a test hold a thread inside a call until it opens the gate.
class Gate {
public:
    void Close() {
        std::lock_guard<std::mutex> g(m_mu);
        m_open = false;
        m_entered = 0;
    }
    void Open() {
        {
            std::lock_guard<std::mutex> g(m_mu);
            m_open = true;
        }
        m_cv.notify_all();
    }
    // Called by the held thread.
    void Pass() {
        std::unique_lock<std::mutex> l(m_mu);
        ++m_entered;
        support::Signal::Get().Notify();
        m_cv.wait(l, [this] { return m_open; });
    }
    int Entered() {
        std::lock_guard<std::mutex> g(m_mu);
        return m_entered;
    }

private:
    std::mutex m_mu;
    std::condition_variable m_cv;
    bool m_open = true;
    int m_entered = 0;
};

// A view of settable size and scale that keeps the last frame it was given.
class CTestView : public IVideoView {
public:
    CTestView(int w, int h, double scale = 1.0) : m_w(w), m_h(h), m_scale(scale) {}

    void GetSize(int* pWidth, int* pHeight) override {
        *pWidth = m_w.load();
        *pHeight = m_h.load();
    }
    double GetScale() override {
        if (m_pScaleGate) m_pScaleGate->Pass();
        return m_scale;
    }
    void Present(const uint8_t* pRGBA, int nWidth, int nHeight) override {
        if (m_pPresentGate) m_pPresentGate->Pass();
        {
            std::lock_guard<std::mutex> g(m_mu);
            m_frame.assign(pRGBA, pRGBA + static_cast<size_t>(nWidth) * nHeight * 4);
            m_fw = nWidth;
            m_fh = nHeight;
            ++m_presents;
        }
        support::Signal::Get().Notify();
    }

    void SetSize(int w, int h) {
        m_w = w;
        m_h = h;
    }
    int Presents() {
        std::lock_guard<std::mutex> g(m_mu);
        return m_presents;
    }
    // The last frame and its size.
    std::vector<uint8_t> Frame(int* w, int* h) {
        std::lock_guard<std::mutex> g(m_mu);
        *w = m_fw;
        *h = m_fh;
        return m_frame;
    }

    Gate* m_pScaleGate = nullptr;
    Gate* m_pPresentGate = nullptr;

private:
    std::atomic<int> m_w, m_h;
    double m_scale;
    std::mutex m_mu;
    std::vector<uint8_t> m_frame;
    int m_fw = 0, m_fh = 0;
    int m_presents = 0;
};

// Runs a shell command; its standard output.
inline std::string Run(const std::string& cmd, int* status = nullptr) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        int st = pclose(p);
        if (status) *status = st;
    } else if (status) {
        *status = -1;
    }
    return out;
}

// One I420 picture of ffmpeg's SMPTE HD colour bars.
inline std::vector<uint8_t> MakeBars(int w, int h) {
    support::TempDir dir;
    const std::string file = dir.File("bars.yuv");
    Run("ffmpeg -v error -y -f lavfi -i smptehdbars=size=" + std::to_string(w) + "x" + std::to_string(h) +
        " -frames:v 1 -pix_fmt yuv420p -f rawvideo " + file);
    std::string s = support::ReadFile(file);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// A picture of one colour.
inline std::vector<uint8_t> MakeFlat(int w, int h, uint8_t y, uint8_t u, uint8_t v) {
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 3 / 2);
    std::fill(p.begin(), p.begin() + w * h, y);
    std::fill(p.begin() + w * h, p.begin() + w * h * 5 / 4, u);
    std::fill(p.begin() + w * h * 5 / 4, p.end(), v);
    return p;
}

// What the drawer's shader makes of an I420 picture at the view's pixel
// size: swscale with the shader's coefficients on full-range input.
inline std::vector<uint8_t> ReferenceRGBA(const std::vector<uint8_t>& i420, int w, int h, int vw, int vh) {
    SwsContext* ctx =
        sws_getContext(w, h, AV_PIX_FMT_YUV420P, vw, vh, AV_PIX_FMT_RGBA,
                       SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    // swscale scales the chroma factors of full-range input by 224/255.
    auto k = [](double c) { return static_cast<int>(c * 65536 * 255 / 224 + 0.5); };
    const int inv[4] = {k(1.13983), k(2.03211), k(0.39465), k(0.58060)};
    sws_setColorspaceDetails(ctx, inv, 1, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    std::vector<uint8_t> out(static_cast<size_t>(vw) * vh * 4);
    const uint8_t* src[3] = {i420.data(), i420.data() + w * h, i420.data() + w * h * 5 / 4};
    const int srcStride[3] = {w, w / 2, w / 2};
    uint8_t* dst[1] = {out.data()};
    const int dstStride[1] = {vw * 4};
    sws_scale(ctx, src, srcStride, 0, h, dst, dstStride);
    sws_freeContext(ctx);
    return out;
}

struct SCompare {
    size_t compared = 0;
    size_t within = 0;  // every channel within the tolerance
    int worst = 0;
};

// Compares RGB of two frames of |w| x |h| (|bpp| bytes per pixel) where the
// reference is flat: every channel of its pixels within |r| varies by at
// most 2, so colour edges (where drawing and reference sample differently)
// are left out.
inline SCompare CompareAwayFromEdges(const std::vector<uint8_t>& got, int gotBpp,
                                     const std::vector<uint8_t>& ref, int refBpp, int w, int h, int tol,
                                     int r = 3) {
    SCompare c;
    for (int y = r; y < h - r; ++y)
        for (int x = r; x < w - r; ++x) {
            bool flat = true;
            const uint8_t* p0 = &ref[(static_cast<size_t>(y) * w + x) * refBpp];
            for (int dy = -r; dy <= r && flat; ++dy)
                for (int dx = -r; dx <= r && flat; ++dx) {
                    const uint8_t* q = &ref[(static_cast<size_t>(y + dy) * w + x + dx) * refBpp];
                    for (int ch = 0; ch < 3; ++ch)
                        if (abs(q[ch] - p0[ch]) > 2) flat = false;
                }
            if (!flat) continue;
            const uint8_t* g = &got[(static_cast<size_t>(y) * w + x) * gotBpp];
            int d = 0;
            for (int ch = 0; ch < 3; ++ch) d = std::max(d, abs(g[ch] - p0[ch]));
            ++c.compared;
            if (d <= tol) ++c.within;
            c.worst = std::max(c.worst, d);
        }
    return c;
}

}  // namespace media_test
