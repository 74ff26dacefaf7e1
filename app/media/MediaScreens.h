// The video synthesis screen's maker in the screen registry
// ("ZJVideoSynVC"), installed by the application at start-up and by tests
// that open it by name. Main thread.
#pragma once

// The opening is the album's (album_entries::SynthesisOpening): the clips
// to join, the file to write, and what runs once the file is written.
void InstallMediaScreens();
