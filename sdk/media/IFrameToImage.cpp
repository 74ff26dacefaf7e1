/*
 * Turns a begin and an end time into a file name, appends it to the folder, and either probes that
 * path by opening it for reading or keeps it as the current path; no file is created here.
 */
#include "sdk/media/IFrameToImage.h"

CIFrameToImage::CIFrameToImage(const char* szFolder) : m_folder(szFolder ? szFolder : "") {}

CIFrameToImage::~CIFrameToImage() {
    if (m_pFile) fclose(m_pFile);
    m_pFile = nullptr;
}

char* CIFrameToImage::SpanFileName(const SDK_SYSTEM_TIME* b, const SDK_SYSTEM_TIME* e, char* buf, int size) {
    if (!buf || size < 1) return buf;
    buf[0] = 0;
    if (!b || !e) return buf;
    // Zero padding keeps each time at 14 digits, so month 3 is written 03; snprintf cuts the name
    // to fit a smaller buffer.
    snprintf(buf, static_cast<size_t>(size), "%04d%02d%02d%02d%02d%02d_%04d%02d%02d%02d%02d%02d.imsdb",
             b->year, b->month, b->day, b->hour, b->minute, b->second, e->year, e->month, e->day, e->hour,
             e->minute, e->second);
    return buf;
}

int CIFrameToImage::IsImageExist(const SDK_SYSTEM_TIME* pBegin, const SDK_SYSTEM_TIME* pEnd) {
    char name[128];
    SpanFileName(pBegin, pEnd, name, sizeof(name));
    FILE* f = fopen((m_folder + name).c_str(), "rb");
    if (!f) return 0;
    fclose(f);
    return 1;
}

int CIFrameToImage::SetFileName(const SDK_SYSTEM_TIME* pBegin, const SDK_SYSTEM_TIME* pEnd) {
    char name[128];
    SpanFileName(pBegin, pEnd, name, sizeof(name));
    m_curPath = m_folder + name;
    return 0;
}
