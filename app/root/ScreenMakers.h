// Installs the makers of the screens that lower folders open by name
// (ScreenMaker): the web site screen, the shop and forum pages, the phone
// binding, the password change and the device history.
#pragma once

void InstallScreenMakers();
