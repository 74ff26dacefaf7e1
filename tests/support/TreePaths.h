// The source tree and the build folder of the running test or benchmark,
// found when the program runs rather than written into it by the build: a
// compile then carries no folder of its own, so a clone in another folder
// reuses what ccache stored for this one.
//
// The build folder is the nearest folder above the program that holds
// CMakeCache.txt; the source tree is the one that cache names
// (CMAKE_HOME_DIRECTORY). A program outside a build folder stops with a
// message saying so.
#pragma once

#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace support {

namespace tree_paths_detail {

struct Roots {
    std::string source;
    std::string build;
};

[[noreturn]] inline void Fail(const std::string& what) {
    std::fprintf(stderr, "TreePaths: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

inline Roots Find() {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) Fail("cannot read /proc/self/exe");
    exe[n] = '\0';
    std::error_code ec;
    for (std::filesystem::path dir = std::filesystem::path(exe).parent_path();; dir = dir.parent_path()) {
        const std::filesystem::path cache = dir / "CMakeCache.txt";
        if (std::filesystem::is_regular_file(cache, ec)) {
            std::ifstream in(cache);
            const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
            for (std::string line; std::getline(in, line);) {
                if (line.compare(0, key.size(), key) == 0) {
                    Roots r{line.substr(key.size()), dir.string()};
                    if (r.source.empty() || !std::filesystem::is_directory(r.source, ec))
                        Fail(cache.string() + " names no existing source folder (" + r.source + ")");
                    return r;
                }
            }
            Fail(cache.string() + " has no CMAKE_HOME_DIRECTORY line");
        }
        if (dir == dir.root_path() || dir.empty()) break;
    }
    Fail(std::string("no CMakeCache.txt in any folder above ") + exe +
         ": this program runs from the build folder it was built in");
}

inline const Roots& Get() {
    static const Roots roots = Find();
    return roots;
}

inline std::string Join(const std::string& root, std::string_view rel) {
    if (rel.empty()) return root;
    if (rel.front() == '/') Fail("not a path relative to a root: " + std::string(rel));
    return root + "/" + std::string(rel);
}

}  // namespace tree_paths_detail

// The absolute source tree and build folder.
inline const std::string& SourceRoot() {
    return tree_paths_detail::Get().source;
}
inline const std::string& BuildRoot() {
    return tree_paths_detail::Get().build;
}

// A path given relative to the source tree or the build folder, made absolute
// (what a child process or a file open needs).
inline std::string SourcePath(std::string_view rel) {
    return tree_paths_detail::Join(SourceRoot(), rel);
}
inline std::string BuildPath(std::string_view rel) {
    return tree_paths_detail::Join(BuildRoot(), rel);
}

}  // namespace support
