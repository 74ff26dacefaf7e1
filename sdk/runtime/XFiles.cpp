/*
 * Reads, writes, appends and lists files through stdio and POSIX calls. SaveJsonFile prints a tree
 * and hands the text to WriteWholeFile, which replaces the target by a rename, while AppendToFile
 * writes to the file in place.
 */
#include "sdk/runtime/XFiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sdk/runtime/XLog.h"

int AppendToFile(const char* path, const void* pData, int nLen) {
    if (!path) return -1;
    FILE* f = fopen(path, "ab");
    if (!f) return -1;
    if (pData && nLen > 0) fwrite(pData, 1, static_cast<size_t>(nLen), f);
    fclose(f);
    return 0;
}

bool ReadWholeFile(const char* path, std::string& text, long maxSize) {
    text.clear();
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f) return false;
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    // Measuring the size left the position at the end, so the last step goes back to the start for
    // the read.
    bool ok = size >= 0 && (maxSize < 0 || size <= maxSize) && fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        text.resize(size);
        ok = fread(text.data(), 1, size, f) == static_cast<size_t>(size);
    }
    fclose(f);
    if (!ok) text.clear();
    return ok;
}

bool WriteWholeFile(const char* path, const void* data, size_t len) {
    if (!path || !*path || (!data && len)) return false;
    const std::string target(path);
    const size_t slash = target.rfind('/');
    // Without a slash the name starts at 0. "b.txt" is written through ".b.txt.part" and
    // "/a/b.txt" through "/a/.b.txt.part": the same folder, because rename cannot cross file
    // systems.
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    // Hidden, so folder listings do not take it for one of their files.
    const std::string part = target.substr(0, base) + "." + target.substr(base) + ".part";
    FILE* f = fopen(part.c_str(), "wb");
    if (!f) return false;
    bool ok = len == 0 || fwrite(data, 1, len, f) == len;
    // Closing flushes buffered bytes, so a full disk may show only here. fclose stands first in
    // the expression so that it also runs after a failed fwrite.
    ok = (fclose(f) == 0) && ok;
    if (ok && rename(part.c_str(), path) != 0) ok = false;
    if (!ok) unlink(part.c_str());
    return ok;
}

bool SaveJsonFile(const char* path, const cJSON* json) {
    if (!path || !*path || !json) return false;
    char* text = cJSON_Print(json);
    if (!text) return false;
    const bool ok = WriteWholeFile(path, text, strlen(text));
    free(text);
    return ok;
}

int ListDirFiles(const char* folder, std::list<SZString>& out, const char* suffix) {
    DIR* dir = folder ? opendir(folder) : nullptr;
    if (!dir) {
        XTrace("error opendir %s!!!\n", folder ? folder : "");
        return 0;
    }
    while (struct dirent* ent = readdir(dir)) {
        if (ent->d_name[0] == '.') continue;
        std::string full = std::string(folder) + ent->d_name;
        struct stat st {};
        // An entry whose stat fails is kept; only a confirmed directory is skipped.
        if (stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        if (suffix) {
            const size_t n = strlen(ent->d_name), m = strlen(suffix);
            // The length test comes first, or a name shorter than the suffix would be compared
            // from before its start.
            if (n < m || strcmp(ent->d_name + n - m, suffix) != 0) continue;
        }
        out.push_back(SZString(full.c_str()));
    }
    closedir(dir);
    return static_cast<int>(out.size());
}
