/*
 * Registers the maker that turns an opening into a synthesis screen; it has to run before that
 * screen is opened by name.
 */
#include "app/media/MediaScreens.h"

#include "app/media/AlbumEntries.h"
#include "app/media/ZJVideoSynVC.h"
#include "app/shell/ScreenMaker.h"

void InstallMediaScreens() {
    ScreenMaker::Install("ZJVideoSynVC", [](const ScreenMaker::Opening& opening) {
        album_entries::Synthesis in = album_entries::SynthesisOf(opening);
        std::string output = in.output;
        // The capture copies in.output separately, so moving output in the same call cannot empty
        // it, whichever argument is evaluated first.
        return std::make_shared<ZJVideoSynVC>(std::move(in.clips), std::move(output),
                                              [done = opening.done, output = in.output](int) {
                                                  if (done) done(output);
                                              });
    });
}
