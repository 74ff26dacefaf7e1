#include "app/media/MediaScreens.h"

#include "app/media/AlbumEntries.h"
#include "app/media/ZJVideoSynVC.h"
#include "app/shell/ScreenMaker.h"

void InstallMediaScreens() {
    ScreenMaker::Install("ZJVideoSynVC", [](const ScreenMaker::Opening& opening) {
        album_entries::Synthesis in = album_entries::SynthesisOf(opening);
        auto vc = std::make_shared<ZJVideoSynVC>();
        vc->VideoPathArr = std::move(in.clips);
        vc->videoPath = in.output;
        vc->VideoSysBlock = [done = opening.done, output = in.output](int) {
            if (done) done(output);
        };
        return vc;
    });
}
