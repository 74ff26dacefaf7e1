// The deployment settings an application run may override from its
// configuration file ("settings": {name: value}): the hosts and ports of the
// servers it talks to. Names are the settings' field names.
#pragma once

#include <string>

#include "platform/PList.h"

// Applies every entry of |settings| (a dictionary); false with |error| set
// for an unknown name, a value of the wrong kind or a port outside 1-65535.
// Nothing is changed when it fails.
bool ApplyDeploySettings(const platform::PValue& settings, std::string* error);
