// A scratch folder, whole-file reads and writes, and a watch on a folder.
#pragma once

#include <dirent.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace support {

// A new folder under /tmp, removed with everything in it at the end.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/brindle-XXXXXX";
        if (mkdtemp(tmpl)) m_path = tmpl;
    }
    ~TempDir() {
        if (!m_path.empty())
            nftw(
                m_path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); },
                16, FTW_DEPTH | FTW_PHYS);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder, without a trailing "/"; empty when it could not be made.
    const std::string& Path() const { return m_path; }
    // The folder with a trailing "/" (for APIs that append names to it).
    std::string Dir() const { return m_path + "/"; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline bool FileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// The permission bits, or -1 when the file is missing.
inline int FileMode(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 0777);
}

inline std::string ReadFile(const std::string& path) {
    std::string s;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buf[16384];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        fclose(f);
    }
    return s;
}

inline bool WriteFile(const std::string& path, const std::string& content) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(content.data(), 1, content.size(), f) == content.size();
    return fclose(f) == 0 && ok;
}

// The names in a folder (without "." and ".."), sorted.
inline std::vector<std::string> ListDir(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What happened to the names of one folder from the watch's making: "create",
// "write" (a writer closed a file it wrote) or "moved-in", each with its name.
class FolderEvents {
public:
    explicit FolderEvents(const std::string& folder) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_fd >= 0) inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~FolderEvents() {
        if (m_fd >= 0) close(m_fd);
    }
    FolderEvents(const FolderEvents&) = delete;
    FolderEvents& operator=(const FolderEvents&) = delete;

    bool Ok() const { return m_fd >= 0; }
    // The events so far that concern |name|, in order.
    std::vector<std::string> Of(const std::string& name) {
        Drain();
        std::vector<std::string> out;
        for (const auto& [what, who] : m_seen)
            if (who == name) out.push_back(what);
        return out;
    }

private:
    void Drain() {
        alignas(inotify_event) char buf[4096];
        ssize_t n;
        while (m_fd >= 0 && (n = read(m_fd, buf, sizeof buf)) > 0) {
            for (char* p = buf; p < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                const std::string who = e->len ? e->name : "";
                if (e->mask & IN_CREATE) m_seen.emplace_back("create", who);
                if (e->mask & IN_CLOSE_WRITE) m_seen.emplace_back("write", who);
                if (e->mask & IN_MOVED_TO) m_seen.emplace_back("moved-in", who);
                p += sizeof(inotify_event) + e->len;
            }
        }
    }

    int m_fd;
    std::vector<std::pair<std::string, std::string>> m_seen;
};

}  // namespace support
