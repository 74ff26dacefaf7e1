/*
 * Holds one process-wide interface idiom in an atomic, so the thread that sets it needs no lock.
 */
#include "platform/Device.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<UserInterfaceIdiom> g_idiom{UserInterfaceIdiom::Phone};
}

UserInterfaceIdiom CurrentUserInterfaceIdiom() {
    return g_idiom.load();
}

void SetUserInterfaceIdiom(UserInterfaceIdiom idiom) {
    g_idiom.store(idiom);
}

}  // namespace platform
