/*
 * Keeps one shared context in a function-local slot, filled by a launch or on first use, and
 * cleared only by the launch that still owns it.
 */
#include "app/shell/common/AppContext.h"

#include "app/shell/common/LoginSession.h"
#include "app/shell/common/LoginShowControl.h"
#include "app/shell/common/ShowError.h"

namespace {
std::shared_ptr<AppContext>& RunningSlot() {
    static std::shared_ptr<AppContext> running;
    return running;
}
}  // namespace

AppContext::AppContext()
    : session_(std::make_unique<LoginSession>()), marks_(new LoginShowControl()), errors_(new ShowError()) {}

AppContext::~AppContext() = default;

std::shared_ptr<AppContext> AppContext::Running() {
    auto& running = RunningSlot();
    if (!running) running = std::make_shared<AppContext>();
    return running;
}

void AppContext::Install(std::shared_ptr<AppContext> context) {
    // An empty |context| clears the slot, and the next Running() makes a new one.
    RunningSlot() = std::move(context);
}

void AppContext::Uninstall(const AppContext* context) {
    auto& running = RunningSlot();
    if (running.get() == context) running.reset();
}
