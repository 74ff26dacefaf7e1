/*
 * Keeps the binding between a channel and its view, and the reset on going offline; the remote PTZ
 * and search calls answer false or 0 without doing anything.
 */
#include "app/channel/DeviceChannel.h"

DeviceChannel::DeviceChannel(int64_t loginId, int32_t channelId, int32_t channelType, std::string deviceMac)
    : deviceLoginID(loginId), ID(channelId), type(channelType), deviceMac(std::move(deviceMac)) {}

void DeviceChannel::bindView(std::shared_ptr<OpenGLView> view) {
    videoView = std::move(view);
    // Binding null empties both references and leaves the earlier view's port unchanged.
    if (videoView) videoView->setPort(static_cast<uint32_t>(ID));
    statusDelegate = videoView;
}

bool DeviceChannel::offline() {
    realPlayHandle_ = 0;
    deviceLoginID = 0;
    status = 5;
    return true;
}

bool DeviceChannel::ptzControlWithCommond(int, bool, int) {
    return false;
}

int DeviceChannel::remotePlaybackSearchFileWithType(int, const SDK_SYSTEM_TIME&, const SDK_SYSTEM_TIME&,
                                                    void*) {
    return 0;
}
