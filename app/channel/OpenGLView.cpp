/*
 * Shows one channel's or file's picture and drives the player port behind it. The shared status
 * word steers the calls: starting sets kOpening, the first accepted packet kPlaying, and pausing,
 * continuing and stopping move it on from there. Packets are refused while it is idle, stopped or
 * paused. Spinner and placeholder changes made by starting, feeding and stopping are posted to the
 * main loop with a weak reference, so a view that has gone is skipped. The LocalPlay functions
 * defined here ignore their arguments and return 1, which callers take as success.
 */
#include "app/channel/OpenGLView.h"

#include "app/shell/common/AppLog.h"
#include "platform/Notifications.h"
#include "platform/Platform.h"
#include "platform/RunLoop.h"

using namespace platform;

// Nothing is written through the pointer, so the caller's variable keeps the value it came with.
int LocalPlay_GetPort(int*) {
    return 1;
}
int LocalPlay_FreePort(uint32_t) {
    return 1;
}
int LocalPlay_OpenFile(uint32_t, const char*) {
    return 1;
}
int LocalPlay_CloseFile(uint32_t) {
    return 1;
}
int LocalPlay_SetFileEndCallBack(uint32_t, LocalPlayFileEndCallBack, void*) {
    return 1;
}
int LocalPlay_OpenStream(uint32_t, const uint8_t*, uint32_t, uint32_t) {
    return 1;
}
int LocalPlay_SetStreamOpenMode(uint32_t, uint32_t) {
    return 1;
}
int LocalPlay_InputData(uint32_t, const uint8_t*, uint32_t) {
    return 1;
}
int LocalPlay_CloseStream(uint32_t) {
    return 1;
}
int LocalPlay_Play(uint32_t, void*) {
    return 1;
}
int LocalPlay_Stop(uint32_t) {
    return 1;
}
int LocalPlay_Pause(uint32_t, uint32_t) {
    return 1;
}
int LocalPlay_Refresh(uint32_t) {
    return 1;
}
int LocalPlay_ResetBuffer(uint32_t, uint32_t) {
    return 1;
}
int LocalPlay_Fast(uint32_t) {
    return 1;
}
int LocalPlay_Slow(uint32_t) {
    return 1;
}
int LocalPlay_PlaySound(uint32_t) {
    return 1;
}
int LocalPlay_StopSound() {
    return 1;
}
int LocalPlay_SetVolume(uint32_t, int) {
    return 1;
}
int LocalPlay_GetVolume(uint32_t) {
    return 1;
}
int LocalPlay_GetPlayedTime(uint32_t) {
    return 1;
}
int LocalPlay_GetPlayTime(uint32_t) {
    return 1;
}
int LocalPlay_GetFps(uint32_t) {
    return 1;
}
int LocalPlay_GetFrameRate(uint32_t, int64_t*, int64_t*) {
    return 1;
}
int LocalPlay_CapturePicture(uint32_t, const char*, int) {
    return 1;
}
int LocalPlay_StartRecord(uint32_t, const char*, int) {
    return 1;
}
int LocalPlay_StopRecord(uint32_t) {
    return 1;
}

namespace {
// The file-end callback of StartPlayWithName.
void FileEnded(uint32_t, void*) {
    // Goes through PerformOnMain so that observers of the notification run on the main thread.
    PerformOnMain([] { NotificationCenter::Default().Post("localVideoPlayBack"); }, false);
}
}  // namespace

OpenGLView::OpenGLView() : VideoView(Rect{0, 0, 40, 30}) {}

// The subviews are made by Build and not by the constructor. A view made without Create has a null
// spinner_ and imageView_, which ShowPlaceholder and ContinuePlay use unchecked.
std::shared_ptr<OpenGLView> OpenGLView::Create() {
    auto v = std::make_shared<OpenGLView>();
    v->Build();
    return v;
}

std::shared_ptr<OpenGLView> OpenGLView::Create(Rect frame, uint32_t port) {
    auto v = Create();
    v->SetFrame(frame);
    v->port_ = port;
    return v;
}

void OpenGLView::Build() {
    {
        std::lock_guard<std::mutex> g(sizeMu_);
        pointWidth_ = static_cast<int>(Bounds().width);
        pointHeight_ = static_cast<int>(Bounds().height);
    }
    spinner_ = std::make_shared<ActivityIndicator>(ActivityStyle::WhiteLarge);
    spinner_->SetHidesWhenStopped(true);
    // Centres the 37-point spinner: in the initial 40 by 30 frame it sits at (1.5, -3.5), partly
    // outside until SetFrame gives the view its real size.
    spinner_->SetFrame({(Bounds().width - 37) / 2, (Bounds().height - 37) / 2, 37, 37});
    AddSubview(spinner_);
    imageView_ = std::make_shared<ImageView>();
    imageView_->SetFrame(
        {Bounds().width * 0.3, Bounds().height * 0.3, Bounds().width * 0.4, Bounds().height * 0.4});
    AddSubview(imageView_);
}

// Repeats Build's layout for the new size: at 300 by 200 the spinner goes to (131.5, 81.5) and the
// image to (90, 60) with size 120 by 80. The null checks allow a call before Build. The stored
// size drops fractions, so a width of 100.9 is kept as 100.
void OpenGLView::SetFrame(Rect r) {
    VideoView::SetFrame(r);
    {
        std::lock_guard<std::mutex> g(sizeMu_);
        pointWidth_ = static_cast<int>(r.width);
        pointHeight_ = static_cast<int>(r.height);
    }
    // The subviews keep their place relative to the view (flexible sizes).
    if (spinner_) spinner_->SetFrame({(r.width - 37) / 2, (r.height - 37) / 2, 37, 37});
    if (imageView_) imageView_->SetFrame({r.width * 0.3, r.height * 0.3, r.width * 0.4, r.height * 0.4});
}

// Both values are read under one lock, so a caller on another thread cannot get the width of one
// frame with the height of another. A null pointer skips that value.
void OpenGLView::GetSize(int* width, int* height) {
    std::lock_guard<std::mutex> g(sizeMu_);
    if (width) *width = pointWidth_;
    if (height) *height = pointHeight_;
}

void OpenGLView::Present(const uint8_t* rgba, int width, int height) {
    PresentFrame(rgba, width, height);
}

std::shared_ptr<IVideoView> OpenGLView::Retain() {
    // Views end on the main thread: the drawer's last reference (often let
    // go on an SDK thread) hands the view back to the main loop.
    std::shared_ptr<View> keep = shared_from_this();
    // The returned pointer has a control block of its own. Its deleter does not delete the view;
    // it only lets go of keep, the reference that holds the view alive meanwhile.
    return std::shared_ptr<IVideoView>(static_cast<IVideoView*>(this), [keep](IVideoView*) mutable {
        std::shared_ptr<View> last = std::move(keep);
        // Any thread: reading whether this is the main thread would race
        // with a Platform being taken down; the post decides under its lock.
        RunLoop::PostToMainIfUp([last = std::move(last)] {});
    });
}

// Both arguments are ignored; the delegate gets only the port and has to look up the state itself.
void OpenGLView::updateChannelStatus(int, int) {
    if (auto d = delegate_.lock()) d->updateViewStatusAtNo(port_);
}

// The delegate hears about a selection, not about a deselection. Selecting also settles the sound:
// a view with isSound set plays its port, any other calls StopSound, which takes no port and so is
// not tied to this view.
void OpenGLView::viewBeSelected(bool selected) {
    if (!selected) {
        SetBorderColor(Color::White());
        SetBorderWidth(0);
        return;
    }
    SetBorderColor(Color::RGB(0, 0, 255));
    SetBorderWidth(1);
    if (isSound)
        LocalPlay_PlaySound(port_);
    else
        LocalPlay_StopSound();
    if (auto d = delegate_.lock()) d->updateViewStatusAtNo(port_);
}

void OpenGLView::ShowPlaceholder(bool show, bool spin) {
    imageView_->SetHidden(!show);
    if (spin)
        spinner_->StartAnimating();
    else
        spinner_->StopAnimating();
}

// Returns true before anything is opened. The status becomes kOpening only once the worker has
// started the port, so InputData on an idle view refuses packets until then.
bool OpenGLView::StartPlaywithID(int id) {
    std::weak_ptr<View> weak = weak_from_this();
    RunLoop::Main().Post([weak] {
        if (auto self = weak.lock()) static_cast<OpenGLView&>(*self).ShowPlaceholder(false, true);
    });
    // The port calls run on a worker; the step shares only the status word
    // with the view, and the notification goes out on the main thread.
    const uint32_t port = port_;
    // Copies the shared pointer, so the worker can still store the status after the view has
    // ended.
    auto status = status_;
    Global().Async([port, status, id] {
        const uint8_t header[1] = {0};
        LocalPlay_OpenStream(port, header, 1, 1024000);
        LocalPlay_SetStreamOpenMode(port, 0);
        LocalPlay_Play(port, nullptr);
        status->store(kOpening);
        // The notification's name is the id in decimal, so an opener that passed 7 must observe
        // "7".
        RunLoop::Main().Post([id] { NotificationCenter::Default().Post(std::to_string(id)); });
    });
    return true;
}

bool OpenGLView::StartPlay() {
    return OpenStreamAndPlay(512000, 0);
}

bool OpenGLView::StartPlays() {
    return OpenStreamAndPlay(1024000, 1);
}

// The status turns kOpening at once, while the port is opened in a later turn of the main loop. If
// the view has ended by then, nothing is opened.
bool OpenGLView::OpenStreamAndPlay(uint32_t bufferSize, uint32_t openMode) {
    status_->store(kOpening);
    std::weak_ptr<View> weak = weak_from_this();
    RunLoop::Main().Post([weak, bufferSize, openMode] {
        auto self = weak.lock();
        if (!self) return;
        auto& v = static_cast<OpenGLView&>(*self);
        const uint8_t header[1] = {0};
        LocalPlay_OpenStream(v.port_, header, 1, bufferSize);
        LocalPlay_SetStreamOpenMode(v.port_, openMode);
        LocalPlay_Play(v.port_, &v);
        v.ShowPlaceholder(false, true);
    });
    return true;
}

// Unlike the stream starts, this runs entirely on the calling thread, and the status changes last,
// after the port calls.
bool OpenGLView::StartPlayWithName(const std::string& path) {
    int port = static_cast<int>(port_);
    LocalPlay_GetPort(&port);
    LocalPlay_OpenFile(port_, path.c_str());
    // The view is passed as the user pointer, but FileEnded does not read it, so the callback
    // never touches the view.
    LocalPlay_SetFileEndCallBack(port_, FileEnded, this);
    LocalPlay_Play(port_, this);
    status_->store(kOpening);
    return true;
}

bool OpenGLView::InputData(const uint8_t* bytes, uint32_t len) {
    const int s = status_->load();
    if (s == kIdle || s == kStopped || s == kPaused) return false;
    // The first accepted packet marks the end of opening; later ones leave the status alone.
    if (s == kOpening) status_->store(kPlaying);
    std::weak_ptr<View> weak = weak_from_this();
    // Posted rather than called directly, so packets may come in on an SDK thread while the
    // spinner is only touched on the main one.
    RunLoop::Main().Post([weak] {
        if (auto self = weak.lock()) static_cast<OpenGLView&>(*self).spinner_->StopAnimating();
    });
    return LocalPlay_InputData(port_, bytes, len) != 0;
}

bool OpenGLView::PausePlay() {
    const int s = status_->load();
    // The status is tested first, so an idle or stopped view never reaches the player. Opening,
    // playing and already paused views all go through.
    if (s == kIdle || s == kStopped || !LocalPlay_Pause(port_, 1)) return false;
    status_->store(kPaused);
    // Observers must use this exact spelling of the name.
    NotificationCenter::Default().Post("puse");
    return true;
}

bool OpenGLView::ContinuePlay() {
    if (status_->load() != kPaused) return false;
    LocalPlay_Refresh(port_);
    const int ok = LocalPlay_Pause(port_, 0);
    // Spins until the next accepted packet stops it in InputData, which takes packets again once
    // the status is kPlaying.
    spinner_->StartAnimating();
    if (!ok) return false;
    status_->store(kPlaying);
    NotificationCenter::Default().Post("play");
    return true;
}

bool OpenGLView::StopPlay() {
    const int s = status_->load();
    // Stopping twice, or before any start, is harmless and counts as success.
    if (s == kIdle || s == kStopped) return true;
    // Recording and sound end while the stream is still open, before the port they use is closed
    // and stopped.
    StopRecord();
    if (isSound) stopPlayAudio();
    LocalPlay_Refresh(port_);
    LocalPlay_ResetBuffer(port_, 1024000);
    LocalPlay_CloseStream(port_);
    LocalPlay_Stop(port_);
    // Cleared here as well, because stopPlayAudio leaves it set when the player refuses.
    isSound = false;
    status_->store(kStopped);
    std::weak_ptr<View> weak = weak_from_this();
    RunLoop::Main().Post([weak] {
        if (auto self = weak.lock()) static_cast<OpenGLView&>(*self).ShowPlaceholder(true, false);
    });
    return true;
}

// Ends what StartPlayWithName began, in order: playing stops, then the file is closed, then the
// port is given back. A view that is idle or stopped holds no file to close.
void OpenGLView::StopPlayLocalVideo() {
    const int s = status_->load();
    if (s == kIdle || s == kStopped) return;
    LocalPlay_Stop(port_);
    LocalPlay_CloseFile(port_);
    LocalPlay_FreePort(port_);
}

void OpenGLView::playfast() {
    LocalPlay_Slow(port_);
}

int OpenGLView::startPalyAudio() {
    const int r = LocalPlay_PlaySound(port_);
    // isSound follows the player's answer, so a refused start neither sets the volume nor makes a
    // later selection turn the sound on.
    if (r) {
        LocalPlay_SetVolume(port_, 200);
        isSound = true;
    }
    return r;
}

int OpenGLView::stopPlayAudio() {
    const int r = LocalPlay_StopSound();
    if (r) isSound = false;
    return r;
}

int OpenGLView::StartRecordAtPathName(const std::string& path, int type) {
    AppLog("type = " + std::to_string(type));
    const int r = LocalPlay_StartRecord(port_, path.c_str(), type);
    // Set only when the player accepted the recording; StopRecord relies on it to know there is
    // one to end.
    if (r) isRecord = true;
    return r;
}

bool OpenGLView::StopRecord() {
    // A refused stop leaves isRecord set, so the call can be repeated. False also means that
    // nothing was being recorded.
    if (!isRecord || !LocalPlay_StopRecord(port_)) return false;
    isRecord = false;
    return true;
}

int OpenGLView::CapturePicAtPathName(const std::string& path, int type) {
    return LocalPlay_CapturePicture(port_, path.c_str(), type);
}

void OpenGLView::getfps() {
    int64_t a = 0, b = 0;
    const int fps = LocalPlay_GetFps(port_);
    const int rate = LocalPlay_GetFrameRate(port_, &a, &b);
    // The first number is only 0 or 1, telling whether the frame count is nonzero. With the
    // functions above, which leave a and b untouched, the line reads "1,1,0,0".
    AppLog(std::to_string(fps != 0) + "," + std::to_string(rate) + "," + std::to_string(a) + "," +
           std::to_string(b));
}

// The base class fills the dictionary first, so these two entries win over any it stored under the
// same keys.
void OpenGLView::Describe(PValue::Dict& d) const {
    VideoView::Describe(d);
    d["status"] = static_cast<int64_t>(status_->load());
    d["port"] = static_cast<int64_t>(port_);
}
