/*
 * Registers a maker that builds the accessory control screen and gives it the opening's values
 * before returning it.
 */
#include "app/smart/SmartScreens.h"

#include "app/shell/ScreenMaker.h"
#include "app/smart/IntelligentControlVC.h"

void InstallSmartScreens() {
    ScreenMaker::Install("IntelligentControlVC", [](const ScreenMaker::Opening& opening) {
        auto vc = std::make_shared<IntelligentControlVC>();
        vc->SetOpening(opening.reading, opening.setTime, opening.name, opening.deviceType);
        return vc;
    });
}
