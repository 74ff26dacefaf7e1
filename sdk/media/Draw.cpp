/*
 * Draws I420 pictures in a view and turns the last one into a JPEG on request. Messages enter
 * through PushMsg, which holds back pictures when too many messages wait, and OnMsg passes them to
 * the picture and snapshot handlers. Both handlers share the last picture message, held by
 * reference so that its bytes stay valid for a later snapshot. A snapshot goes through
 * PictureBytes, SaveSnapshot and ConvertPic, which makes RGB rows, compresses them in memory and
 * only then opens the file.
 */
#include "sdk/media/Draw.h"

#include <setjmp.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "sdk/runtime/XLog.h"

namespace {

// A picture is refused while more than this many messages wait.
constexpr size_t kMaxQueuedBeforePicture = 2;
// With param3 starting at 0, the deliveries that see 0 to 4 are put off by 100 ms each and the
// sixth, seeing 5, ends with EE_TIMEOUT: about half a second in all.
constexpr int kSnapshotTries = 5;
constexpr int kSnapshotRetryMs = 100;

}  // namespace

CDraw::CDraw(std::shared_ptr<IVideoView> pView)
    : CMSGObject(nullptr), m_pView(std::move(pView)), m_pDrawer(new CYUVDrawer(CYUVDrawer::kOnCpu)) {}

// The message object is stopped first because its handlers use the picture and the drawer released
// below.
CDraw::~CDraw() {
    CMSGObject::Stop();
    m_pLastPicture.SetIReferable(nullptr);
    delete m_pDrawer;
    m_pDrawer = nullptr;
    XLog(XLOG_TRACE, 0, "SDK_LOG", "Delete CDraw Object!\n");
}

// The lock covers both the count and the push. With three messages of any kind waiting, a picture
// gets -1; with two it is still queued. Other message ids are not held back here, so start, stop
// and snapshot requests get past a full queue.
int CDraw::PushMsg(XMSG* pMsg) {
    CAutoLock al(&m_lock);
    if (pMsg && pMsg->id == EMSG_DRAW_PICTURE && m_msgQueue.size() > kMaxQueuedBeforePicture) return -1;
    return CMSGObject::PushMsg(pMsg);
}

int CDraw::OnMsg(XMSG* pMsg) {
    XSEQ_CHECK();
    switch (pMsg->id) {
        case EMSG_DRAW_START:
            m_bDrawing = 1;
            return 0;
        case EMSG_DRAW_STOP:
            // Dropped so that a snapshot after a later start cannot show a picture from before
            // this stop.
            m_pLastPicture.SetIReferable(nullptr);
            m_bDrawing = 0;
            SendToUser(EMSG_DRAW_STOP, 0, pMsg->seq);
            return 0;
        case EMSG_DRAW_PICTURE:
            OnPicture(pMsg);
            return 0;
        case EMSG_SNAP_IMAGE:
            OnSnapshot(pMsg);
            return 0;
        default:
            return CMSGObject::OnMsg(pMsg);
    }
}

void CDraw::OnPicture(XMSG* pMsg) {
    const int w = pMsg->param1, h = pMsg->param2;
    const uint8_t* pY = PictureBytes(pMsg);
    if (m_bDrawing && pY) {
        // The drawer is set up again only when the size changes. The first usable picture gets
        // here too, since the size starts as 0 x 0 and PictureBytes accepts no such picture.
        if (w != m_nWidth || h != m_nHeight) {
            m_nWidth = w;
            m_nHeight = h;
            m_pDrawer->Uninit();
            m_pDrawer->Init(m_pView, w, h);
        }
        // For 640 x 480, U starts at byte 307200 and V at 384000.
        const uint8_t* pU = pY + static_cast<size_t>(w) * h;
        const uint8_t* pV = pU + static_cast<size_t>(w) * h / 4;
        m_pDrawer->Draw(pY, pU, pV, w, h);
    }
    // Kept even when it was not drawn; OnSnapshot checks the bytes again before using them.
    m_pLastPicture.SetIReferable(pMsg);
}

void CDraw::OnSnapshot(XMSG* pMsg) {
    int result;
    if (!m_bDrawing) {
        result = EE_FAILED;
    } else {
        // The try count travels inside the request itself, so several waiting snapshots do not
        // disturb each other's count.
        const int tries = pMsg->param3++;
        if (tries >= kSnapshotTries) {
            result = EE_TIMEOUT;
        } else if (!m_pLastPicture) {
            // No picture yet: ask again a little later.
            PostDelayMsg(GetHandle(), pMsg, kSnapshotRetryMs);
            // No answer yet: the same message comes back through OnMsg.
            return;
        } else {
            const uint8_t* p = PictureBytes(m_pLastPicture.get());
            result = p ? SaveSnapshot(pMsg->szStr, p, m_pLastPicture->param1, m_pLastPicture->param2) : -1;
        }
    }
    // The request doubles as the answer, its param1 now holding the result.
    pMsg->param1 = result;
    PostMsgToWnd(pMsg->target, pMsg);
}

const uint8_t* PictureBytes(const XMSG* pMsg) {
    const int w = pMsg->param1, h = pMsg->param2;
    const XData* d = pMsg->Data();
    if (w <= 0 || h <= 0 || !d || !d->m_pBuf || !pMsg->pData) return nullptr;
    const char* begin = d->m_pBuf;
    const char* p = static_cast<const char*>(pMsg->pData);
    // A pointer just past the end gets through here but fails the size test below, as at least one
    // byte is needed.
    if (p < begin || p > begin + d->m_nLen) return nullptr;
    const size_t luma = static_cast<size_t>(w) * h;
    // V starts after luma + luma / 4 bytes and has (w / 2) * (h / 2) of its own. For 5 x 5 that is
    // 25 + 6 + 4 = 35 bytes.
    const size_t need = luma + luma / 4 + static_cast<size_t>(w / 2) * (h / 2);
    if (static_cast<size_t>(begin + d->m_nLen - p) < need) return nullptr;
    return reinterpret_cast<const uint8_t*>(p);
}

int SaveSnapshot(const char* szPath, const uint8_t* pI420, int nWidth, int nHeight) {
    if (!szPath || !*szPath) return -1;
    const size_t n = strlen(szPath);
    if (n >= 4) {
        const char* ext = szPath + n - 4;
        if (strcasecmp(ext, ".bmp") == 0) return EE_NOT_SUPPORTED;
        if (strcasecmp(ext, ".jpg") == 0) return ConvertPic(szPath, pI420, nWidth, nHeight);
    }
    // The whole path is searched, so a dot in a directory name counts as well.
    if (strchr(szPath, '.')) return EE_NOT_SUPPORTED;
    std::string path;
    try {
        path = std::string(szPath) + ".jpg";
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return ConvertPic(path.c_str(), pI420, nWidth, nHeight);
}

namespace {

// libjpeg's errors come back here instead of ending the process.
struct SJpegError {
    // Must stay the first member: JpegErrorExit casts libjpeg's pointer to it back to the whole
    // struct.
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void JpegOutputMessage(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    XLog(XLOG_ERROR, 0, "SDK_LOG", "ConvertPic:%s\n", text);
}

// libjpeg requires that this handler does not return, so it jumps back into CompressRGB.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    longjmp(reinterpret_cast<SJpegError*>(cinfo->err)->jump, 1);
}

// Compresses |nHeight| RGB rows into memory. On 0, *ppOut is a malloc'ed
// buffer of *pSize bytes for the caller to free.
int CompressRGB(const uint8_t* pRGB, int nWidth, int nHeight, unsigned char** ppOut, unsigned long* pSize) {
    *ppOut = nullptr;
    *pSize = 0;
    // The raw RGB size, 921600 bytes for 640 x 480, so the JPEG seldom outgrows the first buffer.
    const unsigned long first = static_cast<unsigned long>(nWidth) * nHeight * 3;
    unsigned char* pFirst = static_cast<unsigned char*>(malloc(first));
    if (!pFirst) return -1;
    unsigned char* pOut = pFirst;
    unsigned long size = first;

    jpeg_compress_struct cinfo;
    SJpegError jerr;
    cinfo.err = jpeg_std_error(&jerr.pub);
    jerr.pub.error_exit = JpegErrorExit;
    jerr.pub.output_message = JpegOutputMessage;
    // Set before the first libjpeg call that can fail, because JpegErrorExit needs a valid place
    // to jump to.
    if (setjmp(jerr.jump)) {
        jpeg_destroy_compress(&cinfo);
        free(pFirst);
        return -1;
    }
    jpeg_create_compress(&cinfo);
    // libjpeg grows into buffers of its own when the first one is too small.
    jpeg_mem_dest(&cinfo, &pOut, &size);
    cinfo.image_width = static_cast<JDIMENSION>(nWidth);
    cinfo.image_height = static_cast<JDIMENSION>(nHeight);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Picks its defaults from in_color_space, which therefore has to be set before it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pRGB + static_cast<size_t>(cinfo.next_scanline) * nWidth * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // A different pointer means libjpeg moved to a buffer of its own; it does not free the one it
    // was given.
    if (pOut != pFirst) free(pFirst);
    *ppOut = pOut;
    *pSize = size;
    return 0;
}

}  // namespace

int ConvertPic(const char* szPath, const uint8_t* pI420, int nWidth, int nHeight) {
    if (!szPath || !*szPath || !pI420) return -1;
    // Nothing to convert: no file, and no success either.
    if (nWidth < 2 || nHeight < 2) return -1;
    std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[static_cast<size_t>(nWidth) * nHeight * 3]);
    if (!rgb) return -1;
    I420ToRGB24(pI420, nWidth, nHeight, rgb.get());
    // libjpeg's memory destination: a malloc'ed buffer, freed with free().
    unsigned char* pJpeg = nullptr;
    unsigned long jpegSize = 0;
    const int ret = CompressRGB(rgb.get(), nWidth, nHeight, &pJpeg, &jpegSize);
    // The RGB copy is no longer needed, so it is freed before the file is written.
    rgb.reset();
    if (ret != 0) return -1;

    // Opening truncates an existing file, hence only after the compression has succeeded.
    FILE* f = fopen(szPath, "wb+");
    if (!f) {
        XLog(XLOG_ERROR, 0, "SDK_LOG", "ConvertPic open file:%s error\n", szPath);
        free(pJpeg);
        return -1;
    }
    const bool written = fwrite(pJpeg, 1, jpegSize, f) == jpegSize;
    // fclose writes out what is still buffered, so a full disk may show only here. Either failure
    // removes the partial file.
    const bool closed = fclose(f) == 0;
    free(pJpeg);
    if (!written || !closed) {
        XLog(XLOG_ERROR, 0, "SDK_LOG", "ConvertPic write file:%s error\n", szPath);
        remove(szPath);
        return -1;
    }
    return 0;
}

namespace {

// The four chroma products of the conversion, one table per coefficient.
struct SChromaTables {
    int rv[256], gu[256], gv[256], bu[256];
    SChromaTables() {
        for (int c = 0; c < 256; ++c) {
            // Neutral chroma 128 gives 0. For c = 255, 359 * 127 >> 8 is 178; for c = 0 the shift
            // rounds down to -180.
            rv[c] = (359 * (c - 128)) >> 8;
            gu[c] = (88 * (c - 128)) >> 8;
            gv[c] = (183 * (c - 128)) >> 8;
            bu[c] = (454 * (c - 128)) >> 8;
        }
    }
};

// Needed because the sums leave the byte range: Y = 255 with V = 255 gives 433 for red.
inline uint8_t Clamp(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

}  // namespace

void I420ToRGB24(const uint8_t* pI420, int nWidth, int nHeight, uint8_t* pRGB) {
    // Built once, on the first call; C++ makes that initialization thread-safe.
    static const SChromaTables t;
    const size_t luma = static_cast<size_t>(nWidth) * nHeight;
    const uint8_t* pU = pI420 + luma;
    const uint8_t* pV = pU + luma / 4;
    const int cw = nWidth / 2, ch = nHeight / 2;
    for (int y = 0; y < nHeight; ++y) {
        // An odd last row or column shares the chroma of the one before it.
        const int cy = y / 2 < ch ? y / 2 : ch - 1;
        const uint8_t* rowY = pI420 + static_cast<size_t>(y) * nWidth;
        const uint8_t* rowU = pU + static_cast<size_t>(cy) * cw;
        const uint8_t* rowV = pV + static_cast<size_t>(cy) * cw;
        uint8_t* out = pRGB + static_cast<size_t>(y) * nWidth * 3;
        for (int x = 0; x < nWidth; ++x) {
            // With width 5, cw is 2, and column 4 would ask for chroma 2, so it takes 1. A width
            // of 1 would give index -1, hence the minimum size of 2.
            const int cx = x / 2 < cw ? x / 2 : cw - 1;
            const int Y = rowY[x], U = rowU[cx], V = rowV[cx];
            out[0] = Clamp(Y + t.rv[V]);
            out[1] = Clamp(Y - t.gu[U] - t.gv[V]);
            out[2] = Clamp(Y + t.bu[U]);
            out += 3;
        }
    }
}
