// The view live and recorded video is drawn into, and its small front end of
// a port-based local player.
//
// The SDK's drawer presents pictures into it from a worker thread: Present
// only fills the platform video view's picture slot, GetSize reads a copy of
// the size kept under a lock, and Retain keeps the view alive for as long as
// the drawer holds it (its last reference is let go on the main thread).
// Everything else is main-thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/VideoView.h"
#include "sdk/api/KivRecords.h"

// Told when the channel's state changes.
class ChannelStatusDelegate {
public:
    virtual ~ChannelStatusDelegate() = default;
    virtual void updateChannelStatus(int status, int errorCode) = 0;
};

// Told by the view with its port.
class ViewStatusDelegate {
public:
    virtual ~ViewStatusDelegate() = default;
    virtual void updateViewStatusAtNo(uint32_t port) = 0;
};

// The local player's port calls. This build has no port-based local player:
// every call ignores its arguments, writes nothing and answers 1 (success).
using LocalPlayFileEndCallBack = void (*)(uint32_t port, void* user);
int LocalPlay_GetPort(int* port);
int LocalPlay_FreePort(uint32_t port);
int LocalPlay_OpenFile(uint32_t port, const char* path);
int LocalPlay_CloseFile(uint32_t port);
int LocalPlay_SetFileEndCallBack(uint32_t port, LocalPlayFileEndCallBack cb, void* user);
int LocalPlay_OpenStream(uint32_t port, const uint8_t* header, uint32_t headerLen, uint32_t bufferSize);
int LocalPlay_SetStreamOpenMode(uint32_t port, uint32_t mode);
int LocalPlay_InputData(uint32_t port, const uint8_t* bytes, uint32_t len);
int LocalPlay_CloseStream(uint32_t port);
int LocalPlay_Play(uint32_t port, void* view);
int LocalPlay_Stop(uint32_t port);
int LocalPlay_Pause(uint32_t port, uint32_t pause);
int LocalPlay_Refresh(uint32_t port);
int LocalPlay_ResetBuffer(uint32_t port, uint32_t bufferSize);
int LocalPlay_Fast(uint32_t port);
int LocalPlay_Slow(uint32_t port);
int LocalPlay_PlaySound(uint32_t port);
int LocalPlay_StopSound();
int LocalPlay_SetVolume(uint32_t port, int volume);
int LocalPlay_GetVolume(uint32_t port);
int LocalPlay_GetPlayedTime(uint32_t port);
int LocalPlay_GetPlayTime(uint32_t port);
int LocalPlay_GetFps(uint32_t port);
int LocalPlay_GetFrameRate(uint32_t port, int64_t* a, int64_t* b);
int LocalPlay_CapturePicture(uint32_t port, const char* path, int type);
int LocalPlay_StartRecord(uint32_t port, const char* path, int type);
int LocalPlay_StopRecord(uint32_t port);

class OpenGLView : public platform::VideoView, public IVideoView, public ChannelStatusDelegate {
public:
    enum Status { kIdle = 0, kStopped = 1, kPlaying = 2, kPaused = 3, kOpening = 4 };

    // 40 x 30 points, with its placeholder and spinner.
    static std::shared_ptr<OpenGLView> Create();
    static std::shared_ptr<OpenGLView> Create(platform::Rect frame, uint32_t port);

    const char* Kind() const override { return "VideoView"; }
    void SetFrame(platform::Rect r) override;

    // IVideoView (any thread).
    void GetSize(int* width, int* height) override;
    double GetScale() override { return platform::kScreenScale; }
    void Present(const uint8_t* rgba, int width, int height) override;
    std::shared_ptr<IVideoView> Retain() override;

    // ChannelStatusDelegate: tells the delegate with the port.
    void updateChannelStatus(int status, int errorCode) override;
    void viewBeSelected(bool selected);

    bool StartPlaywithID(int id);
    bool StartPlay();
    bool StartPlays();
    bool StartPlayWithName(const std::string& path);
    bool InputData(const uint8_t* bytes, uint32_t len);
    bool PausePlay();
    bool ContinuePlay();
    bool StopPlay();
    void StopPlayLocalVideo();
    void playfast();
    int startPalyAudio();
    int stopPlayAudio();
    int StartRecordAtPathName(const std::string& path, int type);
    bool StopRecord();
    int CapturePicAtPathName(const std::string& path, int type);
    void getfps();

    uint32_t Port() const { return port_; }
    void setPort(uint32_t p) { port_ = p; }
    int status() const { return status_->load(); }
    void setStatus(int s) { status_->store(s); }
    // The sound plays; the picture is recorded.
    bool IsSound() const { return isSound; }
    bool IsRecord() const { return isRecord; }
    // A recording of the picture made by the player outside this view
    // starts or ends.
    void setRecording(bool recording) { isRecord = recording; }
    const std::shared_ptr<platform::ImageView>& imageVIew() const { return imageView_; }
    const std::shared_ptr<platform::ActivityIndicator>& activityIndicatorView() const { return spinner_; }
    // Not owned: a screen that goes away without clearing it is simply not told.
    void setDelegate(std::weak_ptr<ViewStatusDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<ViewStatusDelegate> delegate() const { return delegate_.lock(); }

    void Describe(platform::PValue::Dict& d) const override;

    OpenGLView();  // use Create

private:
    void Build();
    // Opens the port as a stream and plays it into this view, on the main loop.
    bool OpenStreamAndPlay(uint32_t bufferSize, uint32_t openMode);
    void ShowPlaceholder(bool show, bool spin);

    uint32_t port_ = 0;
    bool isSound = false;
    bool isRecord = false;
    // Shared with StartPlaywithID's worker step, which never touches the view.
    std::shared_ptr<std::atomic<int>> status_ = std::make_shared<std::atomic<int>>(kIdle);
    std::shared_ptr<platform::ImageView> imageView_;
    std::shared_ptr<platform::ActivityIndicator> spinner_;
    std::weak_ptr<ViewStatusDelegate> delegate_;
    mutable std::mutex sizeMu_;
    int pointWidth_ = 0, pointHeight_ = 0;
};
