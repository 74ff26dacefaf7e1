// How the device requests of the function API create the download objects
// of record files (the media pipeline's CNetFileDownload and
// CNetFileDownloadByTime). Start-up installs the implementation; until then
// no download object is made and the download functions return 0. Tests
// install doubles.
//
// The installed object is not owned: it must outlive every use (install
// once at start-up, or uninstall with null before destroying it).
#pragma once

#include "sdk/device/DeviceRecords.h"

class IApiDownloads {
public:
    virtual ~IApiDownloads() = default;
    // A download of one device file for |hOwner|. With |hDevice| non-zero it
    // fetches over that device object's own connection (pictures); with 0 it
    // is bound to |serial| and fetches over a download connection of its own.
    // The record is copied. The new object's handle, 0 when none was made.
    virtual int CreateFileDownload(int hOwner, int hDevice, const char* serial,
                                   const D264_AVI_FILE_DATA* file, const char* localPath, int seq) = 0;
    // A download of the recordings of a time span of |serial| for |hOwner|;
    // the record is copied. The new object's handle, 0 when none was made.
    virtual int CreateTimeDownload(int hOwner, const char* serial, const D264_AVI_FINDINFO* find,
                                   const char* localPath, int seq) = 0;
};

// Installs (null uninstalls) the download creator.
void SetApiDownloads(IApiDownloads* downloads);
// The installed creator, or null.
IApiDownloads* ApiDownloads();
