/*
 * Hands out ids for sound file paths and logs the plays, under one mutex; a sound has to be
 * created before its id can be played.
 */
#include "platform/Sound.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/Context.h"

namespace platform {

SystemSounds& SystemSounds::Shared() {
    return context::Sounds();
}

uint32_t SystemSounds::Create(const std::string& path) {
    std::lock_guard<std::mutex> g(m_);
    if (auto it = ids_.find(path); it != ids_.end()) return it->second;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    ::close(fd);
    paths_.push_back(path);
    // The size after the push is the id: the first path gets 1 and sits at index 0, which leaves 0
    // to mean failure.
    const uint32_t id = static_cast<uint32_t>(paths_.size());
    ids_.emplace(path, id);
    return id;
}

bool SystemSounds::Play(uint32_t id) {
    std::lock_guard<std::mutex> g(m_);
    if (id == 0 || id > paths_.size()) return false;
    played_.push_back(paths_[id - 1]);
    return true;
}

std::vector<std::string> SystemSounds::Played() const {
    std::lock_guard<std::mutex> g(m_);
    return played_;
}

}  // namespace platform
