// The accessory control screen's maker in the screen registry
// ("IntelligentControlVC"), installed by the application at start-up and by
// tests that open it by name. Main thread.
#pragma once

// The opening hands over the accessory's state as its opener read it
// (reading), whether its clock is to be set (setTime), its name and its kind
// (deviceType: 1 socket, 3 bulb socket).
void InstallSmartScreens();
