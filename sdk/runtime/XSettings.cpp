#include "sdk/runtime/XSettings.h"

SDeploySettings& DeploySettings() {
    static SDeploySettings s;
    return s;
}
