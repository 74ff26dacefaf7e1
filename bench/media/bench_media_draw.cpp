// Drawing one 1920x1080 I420 picture into a view, on GL (texture uploads,
// the quad and the read-back on llvmpipe) and on the CPU (the drawing
// object's drawer: swscale with the shader's colours straight into the
// view's pixels), next to swscale converting the same picture to RGBA at the
// view's size (SWS_BILINEAR) as the reference.
//
// The GL drawer is also set beside the same renderer doing the least any
// GL drawing of this picture needs, written straight against GL here:
//   BM_GLFrame     the three planes into textures kept across frames, one
//                  draw with the drawer's shader, one read of the view;
//   BM_GLShader    that draw alone (textures filled once);
//   BM_GLFill      a quad of one colour over the view, no texture at all;
//   BM_GLFrameFlat the frame with that one-colour shader, beside the drawer
//                  given the same shader (BM_DrawFlat): the drawer's own
//                  uploads, read-back and context switches, the shader's
//                  cost left out.
// On a software renderer the fragment shader runs once per view pixel on
// the CPU: the one-colour fill alone costs several swscale conversions and
// the drawer's shader (three samples, a matrix) some tens of them, so no
// GL drawer on llvmpipe can come near swscale. What the drawer itself can
// be held to is the renderer's own frame: draw on GL / GL frame, and the
// same with the one-colour shader, where the plumbing is all that is left.
//
// The last lines give the ratios, run by run, wall and process CPU time.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <benchmark/benchmark.h>

#include "BenchRatio.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sdk/media/YUVDrawer.h"
#include "sdk/runtime/XMainQueue.h"

namespace {

constexpr int kW = 1920, kH = 1080;

std::vector<uint8_t> MakePicture() {
    std::vector<uint8_t> p(kW * kH * 3 / 2);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) p[y * kW + x] = static_cast<uint8_t>((x + y) & 0xff);
    for (int i = kW * kH; i < kW * kH * 5 / 4; ++i) p[i] = static_cast<uint8_t>(i * 7);
    for (int i = kW * kH * 5 / 4; i < kW * kH * 3 / 2; ++i) p[i] = static_cast<uint8_t>(i * 13);
    return p;
}

class CNullView : public IVideoView {
public:
    CNullView(int w, int h) : m_w(w), m_h(h) {}
    void GetSize(int* w, int* h) override {
        *w = m_w;
        *h = m_h;
    }
    double GetScale() override { return 1.0; }
    void Present(const uint8_t* p, int, int) override { benchmark::DoNotOptimize(p); }

private:
    int m_w, m_h;
};

// A fragment shader of one colour: what is left of a frame is the
// plumbing around the draw (uploads, read-back, context switches).
const char kFillShader[] = "void main(void){gl_FragColor = vec4(0.25, 0.5, 0.75, 1.0);}";

class CFlatDrawer : public CYUVDrawer {
protected:
    const char* FragmentShaderText() const override { return kFillShader; }
};

void DrawWith(benchmark::State& state, CYUVDrawer& drawer) {
    const int vw = static_cast<int>(state.range(0)), vh = static_cast<int>(state.range(1));
    // The set-up runs at once on this thread.
    SetMainQueueHook([](MainQueueJob job) { job(); });
    const std::vector<uint8_t> pic = MakePicture();
    drawer.Init(std::make_shared<CNullView>(vw, vh), kW, kH);
    if (drawer.GetState() != YUV_DRAW_READY) {
        state.SkipWithError("drawer not ready");
        return;
    }
    const uint8_t* y = pic.data();
    // Every drawer and frame here draws once before it is timed: the
    // renderer builds its shader code at the first draw, and buffers are
    // sized then.
    drawer.Draw(y, y + kW * kH, y + kW * kH * 5 / 4, kW, kH);
    for (auto _ : state) drawer.Draw(y, y + kW * kH, y + kW * kH * 5 / 4, kW, kH);
    SetMainQueueHook(nullptr);
}

void BM_Draw(benchmark::State& state) {
    CYUVDrawer drawer(CYUVDrawer::kOnGL);
    DrawWith(state, drawer);
}

void BM_DrawCpu(benchmark::State& state) {
    CYUVDrawer drawer(CYUVDrawer::kOnCpu);
    DrawWith(state, drawer);
}

// The GL drawer with a one-colour shader.
void BM_DrawFlat(benchmark::State& state) {
    CFlatDrawer drawer;
    DrawWith(state, drawer);
}

void BM_SwsScale(benchmark::State& state) {
    const int vw = static_cast<int>(state.range(0)), vh = static_cast<int>(state.range(1));
    const std::vector<uint8_t> pic = MakePicture();
    SwsContext* ctx = sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, vw, vh, AV_PIX_FMT_RGBA, SWS_BILINEAR,
                                     nullptr, nullptr, nullptr);
    std::vector<uint8_t> out(static_cast<size_t>(vw) * vh * 4);
    const uint8_t* src[3] = {pic.data(), pic.data() + kW * kH, pic.data() + kW * kH * 5 / 4};
    const int srcStride[3] = {kW, kW / 2, kW / 2};
    uint8_t* dst[1] = {out.data()};
    const int dstStride[1] = {vw * 4};
    for (auto _ : state) {
        sws_scale(ctx, src, srcStride, 0, kH, dst, dstStride);
        benchmark::DoNotOptimize(out.data());
    }
    sws_freeContext(ctx);
}

// One GL context on the surfaceless display with the drawer's textures,
// quad and a renderbuffer of the view's size; current on this thread while
// it lives.
class CBareGL {
public:
    CBareGL(int vw, int vh, const char* fragment) : m_vw(vw), m_vh(vh) {
        // The drawer's own shader texts (or the one-colour fill).
        const std::string vertex = CYUVDrawer::DefaultVertexShaderText();
        const std::string fragmentText = fragment ? fragment : CYUVDrawer::DefaultFragmentShaderText();
        m_display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (m_display == EGL_NO_DISPLAY || !eglInitialize(m_display, nullptr, nullptr)) return;
        eglBindAPI(EGL_OPENGL_ES_API);
        const EGLint attrs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        m_context = eglCreateContext(m_display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attrs);
        if (m_context == EGL_NO_CONTEXT ||
            !eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context))
            return;
        const GLuint vs = Compile(GL_VERTEX_SHADER, vertex.c_str());
        const GLuint fs = Compile(GL_FRAGMENT_SHADER, fragmentText.c_str());
        if (!vs || !fs) return;
        m_program = glCreateProgram();
        glAttachShader(m_program, vs);
        glAttachShader(m_program, fs);
        glBindAttribLocation(m_program, 0, "position");
        glBindAttribLocation(m_program, 1, "TexCoordIn");
        glLinkProgram(m_program);
        glDeleteShader(vs);
        glDeleteShader(fs);
        glUseProgram(m_program);
        glUniform1i(glGetUniformLocation(m_program, "SamplerY"), 0);
        glUniform1i(glGetUniformLocation(m_program, "SamplerU"), 1);
        glUniform1i(glGetUniformLocation(m_program, "SamplerV"), 2);
        // As the drawer keeps them: Y unfiltered at one texel per pixel.
        glGenTextures(3, m_textures);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (int i = 0; i < 3; ++i) {
            const GLint filter = (i == 0 && vw == kW && vh == kH) ? GL_NEAREST : GL_LINEAR;
            glActiveTexture(GL_TEXTURE0 + i);
            glBindTexture(GL_TEXTURE_2D, m_textures[i]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RED_EXT, i ? kW / 2 : kW, i ? kH / 2 : kH, 0, GL_RED_EXT,
                         GL_UNSIGNED_BYTE, nullptr);
        }
        glGenFramebuffers(1, &m_framebuffer);
        glGenRenderbuffers(1, &m_renderbuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, m_renderbuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, vw, vh);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_renderbuffer);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return;
        static const GLfloat kPositions[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        static const GLfloat kTexCoords[] = {0, 1, 1, 1, 0, 0, 1, 0};
        glViewport(0, 0, vw, vh);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kPositions);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, kTexCoords);
        glEnableVertexAttribArray(1);
        // The view wants the top row first: read it so where GL can.
        const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        if (ext && strstr(ext, "GL_ANGLE_pack_reverse_row_order"))
            glPixelStorei(GL_PACK_REVERSE_ROW_ORDER_ANGLE, GL_TRUE);
        m_pixels.resize(static_cast<size_t>(vw) * vh * 4);
        m_ok = glGetError() == GL_NO_ERROR;
    }
    ~CBareGL() {
        if (m_context == EGL_NO_CONTEXT) return;
        glDeleteFramebuffers(1, &m_framebuffer);
        glDeleteRenderbuffers(1, &m_renderbuffer);
        glDeleteTextures(3, m_textures);
        glDeleteProgram(m_program);
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_display, m_context);
    }
    bool Ok() const { return m_ok; }

    void Upload(const uint8_t* pY) {
        const uint8_t* planes[3] = {pY, pY + kW * kH, pY + kW * kH * 5 / 4};
        for (int i = 0; i < 3; ++i) {
            glActiveTexture(GL_TEXTURE0 + i);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, i ? kW / 2 : kW, i ? kH / 2 : kH, GL_RED_EXT,
                            GL_UNSIGNED_BYTE, planes[i]);
        }
    }
    void DrawQuad() { glDrawArrays(GL_TRIANGLE_STRIP, 0, 4); }
    // One read of the whole view (it waits for the draw).
    void Read() {
        glReadPixels(0, 0, m_vw, m_vh, GL_RGBA, GL_UNSIGNED_BYTE, m_pixels.data());
        benchmark::DoNotOptimize(m_pixels.data());
    }

private:
    static GLuint Compile(GLenum type, const char* text) {
        const GLuint s = glCreateShader(type);
        glShaderSource(s, 1, &text, nullptr);
        glCompileShader(s);
        GLint ok = GL_FALSE;
        glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        return ok ? s : 0;
    }

    const int m_vw, m_vh;
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
    GLuint m_program = 0, m_framebuffer = 0, m_renderbuffer = 0;
    GLuint m_textures[3] = {0, 0, 0};
    std::vector<uint8_t> m_pixels;
    bool m_ok = false;
};

// The whole frame the drawer's work needs, nothing more: with the drawer's
// shader, or with the one-colour one.
void GLFrame(benchmark::State& state, const char* fragment) {
    const std::vector<uint8_t> pic = MakePicture();
    CBareGL gl(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), fragment);
    if (!gl.Ok()) return state.SkipWithError("no GL");
    auto frame = [&] {
        gl.Upload(pic.data());
        gl.DrawQuad();
        gl.Read();
    };
    frame();
    for (auto _ : state) frame();
}

void BM_GLFrame(benchmark::State& state) {
    GLFrame(state, nullptr);
}

void BM_GLFrameFlat(benchmark::State& state) {
    GLFrame(state, kFillShader);
}

// The drawer's shader over the view, textures filled once.
void BM_GLShader(benchmark::State& state) {
    const std::vector<uint8_t> pic = MakePicture();
    CBareGL gl(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), nullptr);
    if (!gl.Ok()) return state.SkipWithError("no GL");
    gl.Upload(pic.data());
    gl.DrawQuad();
    glFinish();
    for (auto _ : state) {
        gl.DrawQuad();
        glFinish();
    }
}

// One colour over the view: the least a draw of every view pixel costs.
void BM_GLFill(benchmark::State& state) {
    CBareGL gl(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), kFillShader);
    if (!gl.Ok()) return state.SkipWithError("no GL");
    gl.DrawQuad();
    glFinish();
    for (auto _ : state) {
        gl.DrawQuad();
        glFinish();
    }
}

void Views(benchmark::internal::Benchmark* b) {
    b->Args({640, 360})->Args({1920, 1080});
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Repetitions(5);
}

BENCHMARK(BM_Draw)->Apply(Views);
BENCHMARK(BM_DrawCpu)->Apply(Views);
BENCHMARK(BM_SwsScale)->Apply(Views);
BENCHMARK(BM_GLFrame)->Apply(Views);
BENCHMARK(BM_GLShader)->Apply(Views);
BENCHMARK(BM_GLFill)->Apply(Views);
BENCHMARK(BM_DrawFlat)->Apply(Views);
BENCHMARK(BM_GLFrameFlat)->Apply(Views);

// Keeps each run's times for the ratio lines: ours over the reference, run
// by run (the same repetition number of the same view).
class CRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                m_runs[r.run_name.function_name + "/" + r.run_name.args].push_back(
                    {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()});
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() {
        struct SLine {
            const char* name;
            const char* ours;
            const char* reference;
            const char* note;
        };
        // swscale's dedicated converter is no target for a software GL
        // renderer: the fill and shader lines show what the renderer itself
        // costs; the drawer is held to the renderer's bare frame.
        static const SLine kLines[] = {
            {"draw on GL / swscale", "BM_Draw", "BM_SwsScale",
             "(no target on a software renderer: see below)"},
            {"GL fill / swscale", "BM_GLFill", "BM_SwsScale", "(the renderer's least draw of the view)"},
            {"GL shader draw / swscale", "BM_GLShader", "BM_SwsScale", "(the drawer's shader alone)"},
            {"GL shader draw / GL frame", "BM_GLShader", "BM_GLFrame", "(share of the frame in the shader)"},
            {"draw on GL / GL frame", "BM_Draw", "BM_GLFrame", "(target <= 1.2)"},
            {"draw on GL / GL frame, one-colour shader", "BM_DrawFlat", "BM_GLFrameFlat",
             "(the drawer's plumbing; target <= 1.2)"},
            {"draw on CPU / swscale", "BM_DrawCpu", "BM_SwsScale", nullptr},
        };
        const std::string nproc = "(nproc " + std::to_string(std::thread::hardware_concurrency()) + ")";
        for (const SLine& line : kLines)
            for (const char* view : {"640/360", "1920/1080"}) {
                auto d = m_runs.find(std::string(line.ours) + "/" + view);
                auto s = m_runs.find(std::string(line.reference) + "/" + view);
                if (d == m_runs.end() || s == m_runs.end()) continue;
                std::vector<double> wall, cpu;
                for (size_t i = 0; i < d->second.size() && i < s->second.size(); ++i) {
                    wall.push_back(d->second[i].first / s->second[i].first);
                    cpu.push_back(d->second[i].second / s->second[i].second);
                }
                const std::string note = line.note ? std::string(line.note) + " " + nproc : nproc;
                const std::string name = std::string(line.name) + " view " + view;
                benchratio::PrintRatioLine(name + " wall", wall, note.c_str());
                benchratio::PrintRatioLine(name + " cpu", cpu, note.c_str());
            }
    }

private:
    std::map<std::string, std::vector<std::pair<double, double>>> m_runs;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
