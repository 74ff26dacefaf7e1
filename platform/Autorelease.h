// Autorelease pools: objects handed to Autorelease live until the innermost
// open pool of the calling thread drains. Every item a run loop runs (the
// main loop's turns included) and every block of the global queue runs
// inside a pool of its own, so what an item autoreleases stays valid until
// that item returns. Code outside any pool uses a pool of its thread that
// drains when the thread ends.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace platform {

class AutoreleasePool {
public:
    AutoreleasePool();
    // Releases what was added while this pool was the innermost one, newest
    // first. Pools close in the reverse order of opening.
    ~AutoreleasePool();
    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;

private:
    size_t depth_;
};

void Autorelease(std::shared_ptr<const void> object);
// A NUL-terminated copy of |bytes|, autoreleased.
const char* AutoreleasedCString(std::string bytes);
// Objects held by the calling thread's pools (open ones and the thread's own).
size_t AutoreleasedCount();

}  // namespace platform
