// Read-only looks into a device channel, for the tests.
#pragma once

#include <memory>

#include "app/channel/DeviceChannel.h"

class DeviceChannelProbe {
public:
    explicit DeviceChannelProbe(const DeviceChannel& ch) : ch_(ch) {}

    // The channel's number on its device.
    int32_t Number() const { return ch_.ID; }
    int32_t Error() const { return ch_.error; }
    bool RealPlay() const { return ch_.isRealPlay; }
    // Who hears the channel's status (normally the bound view).
    const std::weak_ptr<ChannelStatusDelegate>& StatusDelegate() const { return ch_.statusDelegate; }

private:
    const DeviceChannel& ch_;
};
