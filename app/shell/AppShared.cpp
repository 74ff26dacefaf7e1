/*
 * Holds the two installed objects as plain pointers; setting one neither takes ownership nor
 * deletes the previous one.
 */
#include "app/shell/AppShared.h"

namespace {
IAppShared* g_shared = nullptr;
IRootScreen* g_root = nullptr;
}  // namespace

IAppShared* AppShared() {
    return g_shared;
}
void SetAppShared(IAppShared* shared) {
    g_shared = shared;
}
IRootScreen* RootScreen() {
    return g_root;
}
void SetRootScreen(IRootScreen* root) {
    g_root = root;
}
