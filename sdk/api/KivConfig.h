// The device configuration records (the JSON binding objects and the
// records of every configuration the screens read and write), re-exported
// for the screens:
//
//   binding objects (JObject, JObjArray, typed members)   sdk/runtime/JObject.h
//   detection, recording, storage, general settings       sdk/runtime/ConfigAlarmStorage.h
//   encoding, picture, titles, date and language          sdk/runtime/ConfigPicture.h
//   system information, abilities, users, commands        sdk/runtime/ConfigSystem.h
//   typed reads and writes of the JSON nodes               sdk/runtime/JsonNode.h
#pragma once

#include "sdk/runtime/ConfigAlarmStorage.h"
#include "sdk/runtime/ConfigPicture.h"
#include "sdk/runtime/ConfigSystem.h"
#include "sdk/runtime/JObject.h"
#include "sdk/runtime/JsonNode.h"
