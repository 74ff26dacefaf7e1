// SmartSnapshotStrip: the camera page's strip of this visit's snapshots,
// three a row, each with its choice button; deletion of the chosen ones
// (files too), choosing all or none, and the chosen paths in strip order.
// Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/Views.h"

class SmartSnapshotStrip : public std::enable_shared_from_this<SmartSnapshotStrip> {
public:
    explicit SmartSnapshotStrip(platform::Rect frame);

    const std::shared_ptr<platform::View>& GetView() const { return view_; }
    // Where the strip sits on its page.
    void Place(platform::Rect frame) { view_->SetFrame(frame); }
    // The pictures and their choice flags ("1" chosen, "0" not).
    const std::vector<std::string>& Paths() const { return paths_; }
    const std::vector<std::string>& Flags() const { return flags_; }

    // Adds a snapshot, not chosen.
    void Add(const std::string& path);
    // Lays the cells out again from the two lists.
    void Reload();
    // Deletes the chosen pictures, files and cells.
    void DeleteChosen();
    void ChooseAll(bool chosen);
    std::vector<std::string> Chosen() const;

private:
    std::shared_ptr<platform::View> view_;
    std::vector<std::string> paths_, flags_;
};
