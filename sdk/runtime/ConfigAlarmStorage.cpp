/*
 * Builds the storage-management command record and binds it to a template of its own, so the
 * setters have nodes to fill.
 */
#include "sdk/runtime/ConfigAlarmStorage.h"

#include <cstdio>

OPStorageManager::OPStorageManager(JObject* parent, const char* name) : JObject(parent, name) {
    char text[256] = {};
    snprintf(text, sizeof text,
             "{\"Name\": \"%s\", \"%s\": {\"Action\": \"\", \"PartNo\": 0, \"SerialNo\": 0, \"Type\": \"\"}}",
             "OPStorageManager", "OPStorageManager");
    Parse(text);
}
