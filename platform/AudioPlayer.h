// A sound file player as the phone gives it to the screens: made on a
// readable file (its duration read with libavformat), prepared, played,
// paused, moved to a time, looped a number of times (-1: for ever). The
// stand-in has no speaker: the position runs on the platform clock while it
// plays, and every start is kept in a record (file and position) that tests
// and the control page read. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class AvAudioPlayer {
public:
    // Null when the file cannot be read as sound.
    static std::shared_ptr<AvAudioPlayer> WithContentsOfFile(const std::string& path);

    const std::string& Path() const { return path_; }
    // Seconds; above 0.
    double Duration() const { return durationMs_ / 1000.0; }
    // Extra plays after the first; -1 loops for ever.
    int NumberOfLoops() const { return loops_; }
    void SetNumberOfLoops(int n) { loops_ = n; }
    bool PrepareToPlay() { return true; }

    bool Play();
    void Pause();
    // Paused at the start.
    void Stop();
    bool IsPlaying() const;
    // Within 0..Duration(): the position in the current pass.
    double CurrentTime() const;
    // Clamped into 0..Duration(); a playing player goes on from there.
    void SetCurrentTime(double seconds);

    // Every start of play: which file, from which position (ms).
    struct Start {
        std::string path;
        int64_t positionMs;
    };
    static std::vector<Start> Record();
    static void ClearRecord();

private:
    AvAudioPlayer() = default;
    // Milliseconds played since the first pass began, passes included.
    int64_t ElapsedMs() const;
    std::string path_;
    int64_t durationMs_ = 0;
    int loops_ = 0;
    bool playing_ = false;
    int64_t baseMs_ = 0;
    int64_t anchorMs_ = 0;
};

}  // namespace platform
