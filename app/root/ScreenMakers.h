// Installs the makers of the screens that lower folders open by name
// (ScreenMaker): the web site screen and the shop and forum pages.
#pragma once

void InstallScreenMakers();
