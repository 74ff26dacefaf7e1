#include "platform/Autorelease.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

using Pool = std::vector<std::shared_ptr<const void>>;

// Index 0 is the thread's own pool; open pools follow, innermost last.
thread_local std::vector<Pool> t_pools(1);

}  // namespace

AutoreleasePool::AutoreleasePool() : depth_(t_pools.size()) {
    t_pools.emplace_back();
}

AutoreleasePool::~AutoreleasePool() {
    if (t_pools.size() != depth_ + 1) {
        std::fprintf(stderr, "platform: autorelease pools closed out of order\n");
        std::abort();
    }
    Pool drained = std::move(t_pools.back());
    t_pools.pop_back();
    // Newest first; a destructor that autoreleases again adds to the pool
    // that is now innermost.
    while (!drained.empty()) drained.pop_back();
}

void Autorelease(std::shared_ptr<const void> object) {
    if (object) t_pools.back().push_back(std::move(object));
}

const char* AutoreleasedCString(std::string bytes) {
    auto held = std::make_shared<const std::string>(std::move(bytes));
    const char* p = held->c_str();
    Autorelease(std::move(held));
    return p;
}

size_t AutoreleasedCount() {
    size_t n = 0;
    for (const Pool& p : t_pools) n += p.size();
    return n;
}

}  // namespace platform
