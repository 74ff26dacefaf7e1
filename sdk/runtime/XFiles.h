// Files and folders: whole-file reads and writes, appending, folder listings.
#pragma once

#include <cjson/cJSON.h>

#include <list>
#include <string>

#include "sdk/runtime/XMSG.h"

// Appends the bytes to the file; 0, or -1 when it cannot be opened.
int AppendToFile(const char* path, const void* pData, int nLen);

// Reads the whole file into |text|. false when it cannot be opened or read,
// or when it is larger than |maxSize| bytes (checked before reading; a
// negative maxSize sets no limit).
bool ReadWholeFile(const char* path, std::string& text, long maxSize = -1);

// Prints |json| formatted and writes it, without a terminating NUL, as a
// new file in place of |path|. false when nothing could be written.
bool SaveJsonFile(const char* path, const cJSON* json);

// Appends folder + name for every entry of |folder| that is not a directory,
// does not begin with "." and, when a suffix is given, ends with it. Callers
// pass folders ending in "/". Returns the size of |out|.
int ListDirFiles(const char* folder, std::list<SZString>& out, const char* suffix);
