// System sounds: short sound files registered once and played at once,
// without waiting. The stand-in has no speaker: it keeps what was played.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class SystemSounds {
public:
    static SystemSounds& Shared();
    // An id (above 0) for a readable file, the same for the same path; 0 when
    // the file cannot be read.
    uint32_t Create(const std::string& path);
    // Plays the sound (records it); false for an unknown id.
    bool Play(uint32_t id);
    // Paths of the sounds played, oldest first.
    std::vector<std::string> Played() const;

private:
    mutable std::mutex m_;
    std::map<std::string, uint32_t> ids_;
    std::vector<std::string> paths_;  // by id - 1
    std::vector<std::string> played_;
};

}  // namespace platform
