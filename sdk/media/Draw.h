// CDraw: the message object that shows a player's pictures in one view and
// takes snapshots of the picture last shown, written as JPEG files.
//
// Pictures are I420: the Y plane (width x height bytes), then U and V
// (width/2 x height/2 bytes each), without gaps.
#pragma once

#include <cstdint>
#include <memory>

#include "sdk/media/MediaMsgIds.h"
#include "sdk/media/VideoView.h"
#include "sdk/media/YUVDrawer.h"
#include "sdk/runtime/XMSG.h"

class CDraw : public CMSGObject {
public:
    // Registers without a user and makes the drawer for |pView|.
    explicit CDraw(std::shared_ptr<IVideoView> pView);
    ~CDraw() override;

    int OnMsg(XMSG* pMsg) override;
    // A picture is refused (-1) while more than two messages wait.
    int PushMsg(XMSG* pMsg) override;

private:
    void OnPicture(XMSG* pMsg);
    void OnSnapshot(XMSG* pMsg);

    int m_bDrawing = 0;
    int m_nWidth = 0;  // the size the drawer is set up for
    int m_nHeight = 0;
    std::shared_ptr<IVideoView> m_pView;
    CYUVDrawBase* m_pDrawer;
    CAutoRelease<XMSG> m_pLastPicture;
};

// The I420 bytes of a picture message (4015), or null when its payload does
// not hold a whole picture of param1 x param2 from pData on.
const uint8_t* PictureBytes(const XMSG* pMsg);

// Writes a snapshot of an I420 picture to |szPath|: a path ending in ".jpg"
// (any case) is written as it is, a path without any "." gets ".jpg"
// appended. 0 written; -99994 another type (".bmp", ".png", a dot elsewhere);
// -1 otherwise (no path, no bytes, no room, the file cannot be written).
int SaveSnapshot(const char* szPath, const uint8_t* pI420, int nWidth, int nHeight);

// Writes the picture as a baseline JPEG of quality 100 to |szPath|; 0 or -1.
// Nothing is written when the picture is smaller than 2 x 2 or cannot be
// compressed, or the file cannot be opened.
int ConvertPic(const char* szPath, const uint8_t* pI420, int nWidth, int nHeight);

// Packed RGB (R, G, B per pixel, rows from the top) of an I420 picture with
// the integer BT.601 coefficients 359/88/183/454 >> 8, clamped to 0..255.
// |pRGB| holds width x height x 3 bytes; width and height are at least 2.
void I420ToRGB24(const uint8_t* pI420, int nWidth, int nHeight, uint8_t* pRGB);
