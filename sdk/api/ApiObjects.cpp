/*
 * Holds the process-wide pointer through which the function API reaches its object creators, and
 * supplies the creators over the real classes. InstallApiObjects builds that implementation and
 * publishes it with SetApiObjects; callers fetch it with ApiObjects and must cope with null, the
 * state before the first install. A creator allocates its object and hands back just the integer
 * handle, so no pointer is kept here. The push client and cloud directory are singletons, so their
 * functions look up a handle instead of making a new object per call.
 */
#include "sdk/api/ApiObjects.h"

#include <atomic>
#include <memory>

#include "sdk/cloud/CssClient.h"
#include "sdk/cloud/MpsClientV2.h"
#include "sdk/cloud/MyCloudMediaFile.h"
#include "sdk/cloud/NetDirectory.h"
#include "sdk/media/Decoder.h"
#include "sdk/media/Draw.h"
#include "sdk/media/MediaPlayer.h"
#include "sdk/media/MyRtspClient.h"
#include "sdk/media/VideoView.h"

namespace {

// Atomic so that one thread may read the pointer while another installs; this does not prolong the
// life of the object pointed to.
std::atomic<IApiObjects*> g_objects{nullptr};

// The objects of this build.
class CApiObjects : public IApiObjects {
public:
    int CreateDecoder(int mode) override { return (new CDecoder(mode))->GetHandle(); }
    int CreateDraw(IVideoView* view) override {
        // A view that cannot outlive the drawer by itself hands out a
        // reference; otherwise its owner keeps it until the drawer is gone.
        std::shared_ptr<IVideoView> shared = view->Retain();
        // The empty deleter makes this a non-owning pointer; the default one would delete a view
        // that its owner still holds.
        if (!shared) shared = std::shared_ptr<IVideoView>(view, [](IVideoView*) {});
        return (new CDraw(std::move(shared)))->GetHandle();
    }
    int CreateRealPlayer(int channel, int streamType, int hWnd, int hDevice, int hDecoder,
                         int hDraw) override {
        return (new CRTMediaPlayer(channel, streamType, hWnd, hDevice, hDecoder, hDraw, 0, 0))->GetHandle();
    }
    int CreateNetFilePlayer(int hWnd, int hDevice, int hDecoder, int hDraw,
                            const D264_AVI_FILE_DATA* file) override {
        return file ? (new CNetFilePlayer(hWnd, hDevice, hDecoder, hDraw, *file))->GetHandle() : 0;
    }
    int CreateNetFilePlayerByTime(int hWnd, int hDevice, int hDecoder, int hDraw,
                                  const D264_AVI_FINDINFO* find) override {
        return find ? (new CNetFilePlayer(hWnd, hDevice, hDecoder, hDraw, *find))->GetHandle() : 0;
    }
    // The end time is dropped: the source gets |begin| and a constant 0, whatever end the caller
    // passes.
    int CreateCloudMediaFile(int hUser, const char* serial, int mediaType, time_t begin, time_t) override {
        return (new CMyCloudMediaFile(hUser, serial, mediaType, begin, 0))->GetHandle();
    }
    int CreateCloudDateFilePlayer(int hWnd, int hCloudFile, int hDecoder, int hDraw) override {
        return (new CCloudDateFilePlayer(hWnd, hCloudFile, hDecoder, hDraw))->GetHandle();
    }
    int CreateRtspClient(int hUser, const char* url) override {
        return (new CMyRtspClient(hUser, url))->GetHandle();
    }
    int CreateLocalFilePlayer(int hWnd, int hSource, int hDecoder, int hDraw) override {
        return (new CLocalFilePlayer(hWnd, hSource, hDecoder, hDraw))->GetHandle();
    }
    int CreateTalkPlayer(int hWnd, int hDevice, int hDecoder) override {
        return (new CTalkPlayer(hWnd, hDevice, hDecoder))->GetHandle();
    }

    int CreateCssClient() override { return (new CCssClient())->GetHandle(); }
    int PushClient() override { return CMpsClientV2::Instance()->GetHandle(); }
    int IsDevLinked(const char* serial) override { return CMpsClientV2::IsDevLinked(serial); }
    int CloudDirectory() override { return CNetDirectory::Instance()->GetHandle(); }
    void DestroyCloudDirectory() override { CNetDirectory::DestroyInstance(); }
};

}  // namespace

void SetApiObjects(IApiObjects* objects) {
    g_objects.store(objects);
}

IApiObjects* ApiObjects() {
    return g_objects.load();
}

void InstallApiObjects() {
    // Set on the first call alone, so a later call reinstalls the same object, replacing a double
    // installed in between.
    static CApiObjects* objects = new CApiObjects;  // used by SDK threads until exit
    SetApiObjects(objects);
}
