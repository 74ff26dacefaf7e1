/*
 * Registers a maker under each playback screen's name, so that opening by name fills a
 * PlaybackSource where the screen needs one and returns a new controller.
 */
#include "app/playback/PlaybackScreens.h"

#include "app/playback/DownLoadImageVC.h"
#include "app/playback/PlaybackSource.h"
#include "app/playback/RemoteVC.h"
#include "app/playback/RemoteViewController.h"
#include "app/shell/AppShared.h"
#include "app/shell/ScreenMaker.h"

void InstallPlaybackScreens() {
    ScreenMaker::Install("RemoteViewController", [](const ScreenMaker::Opening& opening) {
        PlaybackSource source;
        source.channelNum = opening.channel;
        source.playModel = opening.source;
        source.devID = opening.serial;
        // The fallback is for device recordings (playModel 0); a cloud opening keeps its empty
        // devID, and so does a device opening while AppShared() gives null.
        if (source.playModel == 0 && source.devID.empty() && AppShared())
            source.devID = AppShared()->PushSerial();
        return std::make_shared<RemoteViewController>(source);
    });
    ScreenMaker::Install("RemoteVC", [] {
        PlaybackSource source;
        source.channelNum = 0;
        source.playModel = 0;
        source.devID = "192.168.10.1";
        return std::make_shared<RemoteVC>(source);
    });
    ScreenMaker::Install("DownLoadImageVC", [] { return std::make_shared<DownLoadImageVC>(); });
}
