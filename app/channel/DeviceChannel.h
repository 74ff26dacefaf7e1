// One video channel of one device as the live screens see it: the device's
// serial (or address), the channel number and the view its picture is drawn
// into. It holds no SDK state: the screens make every SDK call with
// DeviceMac() and the channel number. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/channel/OpenGLView.h"
#include "sdk/api/KivSDK.h"

class getPlayStatusDelegate {
public:
    virtual ~getPlayStatusDelegate() = default;
};

class DeviceChannel {
    friend class DeviceChannelProbe;

public:
    using RealDataCallBack = void (*)(int64_t handle, int type, const uint8_t* data, int len, void* user);
    using PlaybackDataCallBack = void (*)(int64_t handle, const uint8_t* data, int len, void* user);
    using PlaybackPosCallBack = void (*)(int64_t handle, int64_t pos, void* user);

    // Status 3, error 0, no view, not playing, callback slots empty; the
    // device's serial (or address) is |deviceMac|.
    DeviceChannel(int64_t loginId, int32_t channelId, int32_t channelType, std::string deviceMac = {});
    static std::shared_ptr<DeviceChannel> initWithDeviceLoginID(int64_t loginId, int32_t channelId,
                                                                int32_t channelType,
                                                                std::string deviceMac = {}) {
        return std::make_shared<DeviceChannel>(loginId, channelId, channelType, std::move(deviceMac));
    }

    // The view becomes |videoView| and |statusDelegate|; its port becomes |ID|.
    void bindView(std::shared_ptr<OpenGLView> view);
    // Clears the play handle and login id; status 5. True.
    bool offline();

    // The channel's own remote operations are placeholders: PTZ goes through
    // the SDK directly and playback through the playback screens.
    bool ptzControlWithCommond(int command, bool stop, int speed);
    int remotePlaybackSearchFileWithType(int fileType, const SDK_SYSTEM_TIME& from, const SDK_SYSTEM_TIME& to,
                                         void* result);
    bool pausePlayback() { return false; }
    bool continuePlayback() { return false; }
    bool stopPlayBack() { return false; }
    bool seekPlayBackPos(float) { return false; }
    bool seekPlayBackTime(const SDK_SYSTEM_TIME&) { return false; }

    // The device's serial (or address).
    const std::string& DeviceMac() const { return deviceMac; }
    int64_t DeviceLoginID() const { return deviceLoginID; }
    // 3 at first, 5 once offline.
    int32_t Status() const { return status; }
    // The view bound last; null before.
    const std::shared_ptr<OpenGLView>& VideoView() const { return videoView; }
    // A screen's settings panel is open over the channel's picture.
    void setIsSetting(bool setting) { isSetting = setting; }

    int64_t RealPlayHandle() const { return realPlayHandle_; }
    void SetRealPlayHandle(int64_t h) { realPlayHandle_ = h; }

private:
    int64_t deviceLoginID = 0;
    int32_t ID = 0;
    int32_t type = 0;
    bool isRealPlay = false;
    int32_t stream = 0;
    int32_t status = 3;
    int32_t error = 0;
    std::shared_ptr<OpenGLView> videoView;
    RealDataCallBack realDataCallBack = nullptr;
    void* readDataCallBackUser = nullptr;
    bool isPlayBack = false;
    D264_AVI_FILE_DATA playbackFileInfo{};
    int64_t playBackHandle = 0;
    int64_t lPlayHandle = 0;
    PlaybackDataCallBack playbackDataCallBack = nullptr;
    PlaybackPosCallBack playbackPosCallBack = nullptr;
    void* playbackCallBackUser = nullptr;
    int32_t getPlayStatus = 0;  // the play status word
    bool isSetting = false;
    bool pauses = false;
    std::weak_ptr<ChannelStatusDelegate> statusDelegate;  // a back reference (normally the view)
    std::weak_ptr<getPlayStatusDelegate> getPlayDelegate;
    std::string deviceMac;
    int64_t realPlayHandle_ = 0;
};
