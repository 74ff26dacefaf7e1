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
    bool ok = size >= 0 && (maxSize < 0 || size <= maxSize) && fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        text.resize(size);
        ok = fread(text.data(), 1, size, f) == static_cast<size_t>(size);
    }
    fclose(f);
    if (!ok) text.clear();
    return ok;
}

bool SaveJsonFile(const char* path, const cJSON* json) {
    if (!path || !*path || !json) return false;
    char* text = cJSON_Print(json);
    if (!text) return false;
    unlink(path);
    FILE* f = fopen(path, "wb");
    size_t len = strlen(text);
    bool ok = f && fwrite(text, 1, len, f) == len;
    if (f) ok = (fclose(f) == 0) && ok;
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
        if (stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        if (suffix) {
            const size_t n = strlen(ent->d_name), m = strlen(suffix);
            if (n < m || strcmp(ent->d_name + n - m, suffix) != 0) continue;
        }
        out.push_back(SZString(full.c_str()));
    }
    closedir(dir);
    return static_cast<int>(out.size());
}
