// The process-wide lists of local picture and movie paths that the live
// view, the playback screens and the download screens share, and the
// property-list files of paths they append to ("picture.plist",
// "moive.plist" in Documents, "snap.plist" in the automatic-snapshot
// folder). Main thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class MovieModal {
public:
    // The one instance, made on first use (under a lock); never destroyed.
    static MovieModal& sharedMovieModal();
    MovieModal(const MovieModal&) = delete;
    MovieModal& operator=(const MovieModal&) = delete;

    const std::vector<std::string>& filePathArray() const { return filePathArray_; }
    void setFilePathArray(std::vector<std::string> a) { filePathArray_ = std::move(a); }
    const std::vector<std::string>& movieFilePatnArray() const { return movieFilePatnArray_; }
    void setMovieFilePatnArray(std::vector<std::string> a) { movieFilePatnArray_ = std::move(a); }

    // The paths of a property-list file of paths; empty when it is missing.
    static std::vector<std::string> ReadPathList(const std::string& file);
    // Reads the list, appends |path| and writes it back atomically. A file
    // that exists but is no list of paths is left as it is (false).
    static bool AppendPath(const std::string& file, const std::string& path);
    // Documents/picture.plist.
    static std::string PictureListFile();

private:
    MovieModal() = default;
    std::vector<std::string> filePathArray_;
    std::vector<std::string> movieFilePatnArray_;
};
