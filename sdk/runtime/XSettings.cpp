#include "sdk/runtime/XSettings.h"

SDeploySettings& DeploySettings() {
    // Never destroyed: threads of the SDK may still read it while the process exits.
    static SDeploySettings* s = new SDeploySettings;
    return *s;
}
