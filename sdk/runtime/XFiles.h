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

// Writes |len| bytes as the whole of |path|: they go to a hidden file beside
// it first and take its name once all are written, so a reader sees either
// the old file or the whole new one, never a part. false, with nothing left
// behind, when the bytes could not all be written.
bool WriteWholeFile(const char* path, const void* data, size_t len);

// Prints |json| formatted and writes it, without a terminating NUL, as a
// new file in place of |path| (as WriteWholeFile). false when nothing could
// be written.
bool SaveJsonFile(const char* path, const cJSON* json);

// Appends folder + name for every entry of |folder| that is not a directory,
// does not begin with "." and, when a suffix is given, ends with it. Callers
// pass folders ending in "/". Returns the size of |out|.
int ListDirFiles(const char* folder, std::list<SZString>& out, const char* suffix);
