/*
 * Registers a maker that looks up the current device on each opening, sets its channel where the
 * opening names one, and then builds the controller.
 */
#include "app/live/LiveScreens.h"

#include "app/channel/DeviceChannel.h"
#include "app/live/MonitorViewController.h"
#include "app/records/DeviceRecords.h"
#include "app/shell/AppShared.h"
#include "app/shell/ScreenMaker.h"

void InstallLiveScreens() {
    ScreenMaker::Install("MonitorViewController", [](const ScreenMaker::Opening& opening) {
        std::shared_ptr<Device> dev = AppShared() ? AppShared()->CurrentDevice() : nullptr;
        if (dev && !opening.serial.empty()) {
            auto ch = DeviceChannel::initWithDeviceLoginID(0, opening.channel, 0, opening.serial);
            // Emptied first, so the list ends up with one entry however many it had.
            dev->videoChannelArray.clear();
            dev->videoChannelArray.push_back(ch);
        }
        return std::make_shared<MonitorViewController>();
    });
}
