// The configuration framework lives in app/config. This header forwards to it
// for the device list alone, whose include moves with the device folder's
// own change; nothing else includes it, and it goes once that one has moved.
#pragma once

#include "app/config/ConfigControllerBase.h"
