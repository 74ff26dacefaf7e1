/*
 * Reads and extends property-list files of paths. One reader tells a missing file, which is an
 * empty list, from one with other content, which is nullopt; reading flattens both to empty, while
 * appending refuses the second.
 */
#include "app/channel/MovieModal.h"

#include <sys/stat.h>

#include <optional>

#include "app/shell/common/AppLog.h"
#include "platform/PList.h"
#include "platform/Storage.h"

using platform::PValue;

// The instance is created with new and never deleted, so references to it stay valid through
// process exit.
MovieModal& MovieModal::sharedMovieModal() {
    static std::mutex lock;
    static MovieModal* instance = nullptr;
    std::lock_guard<std::mutex> g(lock);
    if (!instance) instance = new MovieModal();
    return *instance;
}

namespace {

// nullopt for a file that exists but holds no array of strings.
std::optional<std::vector<std::string>> Read(const std::string& file) {
    struct stat st {};
    // Any failure of stat counts as missing, which lets AppendPath create the file on first use.
    if (::stat(file.c_str(), &st) != 0) return std::vector<std::string>{};
    auto v = platform::ReadPlistFile(file);
    if (!v || v->type() != PValue::Type::Array) return std::nullopt;
    std::vector<std::string> out;
    for (const PValue& e : v->AsArray()) {
        // One entry that is not a string rejects the whole file; skipping it would make AppendPath
        // write the list back without it.
        if (e.type() != PValue::Type::String) return std::nullopt;
        out.push_back(e.Bytes());
    }
    return out;
}

}  // namespace

std::vector<std::string> MovieModal::ReadPathList(const std::string& file) {
    return Read(file).value_or(std::vector<std::string>{});
}

bool MovieModal::AppendPath(const std::string& file, const std::string& path) {
    auto list = Read(file);
    if (!list) {
        AppLog(file + " is no list of paths; left as it is");
        return false;
    }
    PValue::Array a;
    for (auto& p : *list) a.push_back(PValue(p));
    a.push_back(PValue(path));
    return platform::WritePlistFile(file, PValue(std::move(a)));
}

std::string MovieModal::PictureListFile() {
    return platform::Sandbox::Current().Documents() + "/picture.plist";
}
