// Clips and music files the user picks for cutting and joining: the MP4
// reader (CFFMPEGFile) opens the file and reads every video frame as
// Annex B and every packet's time.
#include "FuzzInput.h"
#include "sdk/media/FFMPEGFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::StartRuntime();
    if (!fuzz::WriteScratch(data, size)) return 0;
    CFFMPEGFile file(fuzz::ScratchFile());
    if (file.Open() != 0) return 0;
    (void)file.GetWidth();
    (void)file.GetHeight();
    (void)file.GetFrameRate();
    (void)file.GetDuration();
    int frames = 0;
    while (FRAME_INFO* f = file.ReadFrame()) {
        volatile uint8_t sum = 0;
        if (f->nLength > 0) sum = sum + f->pContent[0] + f->pContent[f->nLength - 1];
        if (++frames > 2000) break;
    }
    file.Close();
    return 0;
}
