// How the platform's own parts find the shared instances that the one
// Platform holds (the notification centre, the sandbox and bundle, the user
// defaults, the network facts, the application, the view state, the alert
// stack, the progress indicator and the system sounds), without the
// Platform that makes them all. Platform.cpp provides these; each but
// Exists aborts while no Platform exists. Internal to the platform library:
// the application and tests reach the same instances through Platform.h or
// each part's own Current/Shared.
#pragma once

#include <memory>
#include <vector>

namespace platform {

class NotificationCenter;
class Sandbox;
class Bundle;
class UserDefaults;
class NetworkFacts;
class Application;
class ProgressHud;
class AlertView;
class SystemSounds;
struct UiState;

namespace context {

// True while a Platform exists (from its construction to its destruction).
bool Exists();

NotificationCenter& Notifications();
Sandbox& Box();
Bundle& MainBundle();
UserDefaults& Defaults();
NetworkFacts& Net();
Application& App();
UiState& Ui();
ProgressHud& Hud();
std::vector<std::shared_ptr<AlertView>>& AlertStack();
SystemSounds& Sounds();

}  // namespace context
}  // namespace platform
