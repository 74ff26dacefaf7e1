// CIFrameToImage: names the per-span index files that the device record
// and picture synchroniser keeps in a local folder, and tells whether one is
// there.
//
// A span's file name is "YYYYMMDDhhmmss_YYYYMMDDhhmmss.imsdb" (begin, end;
// 35 characters with four-digit years), appended to the folder exactly as
// given, so the folder should end with '/'.
#pragma once

#include <cstdio>
#include <string>

#include "sdk/device/DeviceRecords.h"
#include "sdk/media/STDStream.h"

class CIFrameToImage {
public:
    explicit CIFrameToImage(const char* szFolder);
    CIFrameToImage(const CIFrameToImage&) = delete;
    CIFrameToImage& operator=(const CIFrameToImage&) = delete;
    virtual ~CIFrameToImage();

    // 1 when the span's file can be opened for reading, else 0.
    int IsImageExist(const SDK_SYSTEM_TIME* pBegin, const SDK_SYSTEM_TIME* pEnd);
    // The current path becomes the folder and the span's file name; 0.
    int SetFileName(const SDK_SYSTEM_TIME* pBegin, const SDK_SYSTEM_TIME* pEnd);

    const std::string& GetCurPath() const { return m_curPath; }

    // The span's file name, written into |buf| of |size| bytes; returns |buf|.
    static char* SpanFileName(const SDK_SYSTEM_TIME* pBegin, const SDK_SYSTEM_TIME* pEnd, char* buf,
                              int size);

private:
    std::string m_folder;
    std::string m_curPath;
    XStreamParser m_parser;
    FILE* m_pFile = nullptr;
};
