// The SDK objects that the player, upload, push-client and cloud-directory
// functions of the function API create or reach: object creators (decoder,
// drawer, players, stream sources, cloud-storage client) and the handles of
// the push client and cloud-directory singletons.
//
// KIV_Init installs the implementation over the real objects of this build;
// tests install recording doubles. Every creator registers the new object
// without an owner and returns its handle (0 when no object was made); the
// function API then sets the owners.
//
// The installed object is not owned: it must outlive every use (install
// once at start-up, or uninstall with null before destroying it).
#pragma once

#include <ctime>

#include "sdk/device/DeviceRecords.h"

class IVideoView;

class IApiObjects {
public:
    virtual ~IApiObjects() = default;

    // ---- media ----

    // A decoder in |mode| (4 live view and talk, 100 playback).
    virtual int CreateDecoder(int mode) = 0;
    // A drawer on |view| (never null here; IVideoView::Retain says how long it lives).
    virtual int CreateDraw(IVideoView* view) = 0;
    // The live-view player of a device channel.
    virtual int CreateRealPlayer(int channel, int streamType, int hWnd, int hDevice, int hDecoder,
                                 int hDraw) = 0;
    // Playback of a device recording by file or by time span; the record is copied.
    virtual int CreateNetFilePlayer(int hWnd, int hDevice, int hDecoder, int hDraw,
                                    const D264_AVI_FILE_DATA* file) = 0;
    virtual int CreateNetFilePlayerByTime(int hWnd, int hDevice, int hDecoder, int hDraw,
                                          const D264_AVI_FINDINFO* find) = 0;
    // A source over the cloud recordings of |serial| of the day of |begin|,
    // owned by |hUser|.
    virtual int CreateCloudMediaFile(int hUser, const char* serial, int mediaType, time_t begin,
                                     time_t end) = 0;
    // A player over a cloud media file.
    virtual int CreateCloudDateFilePlayer(int hWnd, int hCloudFile, int hDecoder, int hDraw) = 0;
    // An RTSP stream source for |url|, owned by |hUser|.
    virtual int CreateRtspClient(int hUser, const char* url) = 0;
    // A player over a source object.
    virtual int CreateLocalFilePlayer(int hWnd, int hSource, int hDecoder, int hDraw) = 0;
    // The talk player of a device (no drawer).
    virtual int CreateTalkPlayer(int hWnd, int hDevice, int hDecoder) = 0;

    // ---- cloud ----

    // A new cloud-storage client.
    virtual int CreateCssClient() = 0;
    // The push client singleton's handle (made on first use).
    virtual int PushClient() = 0;
    // 1 after a successful push link of |serial|, 0 otherwise.
    virtual int IsDevLinked(const char* serial) = 0;
    // The cloud-directory singleton's handle (made on first use).
    virtual int CloudDirectory() = 0;
    // Destroys the cloud-directory singleton (a later use makes a new one).
    virtual void DestroyCloudDirectory() = 0;
};

// Installs (null uninstalls) the creators.
void SetApiObjects(IApiObjects* objects);
// The installed creators, or null.
IApiObjects* ApiObjects();
// Installs the creators over the real objects of this build (KIV_Init).
void InstallApiObjects();
