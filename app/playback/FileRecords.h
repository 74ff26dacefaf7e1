// The searched-file record the playback screen keeps of a device's records.
#pragma once

#include "app/files/RecordInfo.h"
