/*
 * Keeps snapshot paths and their choice flags in two lists matched by index, and shows them as a
 * grid of cells. Adding, deleting and choosing all change the lists and then rebuild the cells
 * with Reload; a tap on a check box writes only its flag.
 */
#include "app/smart/SmartSnapshotStrip.h"

#include <filesystem>
#include <system_error>

#include "app/smart/SmartWidgets.h"
#include "platform/Application.h"

using namespace platform;

namespace {
constexpr const char* kSelected = "1";
constexpr const char* kNotSelected = "0";
}  // namespace

SmartSnapshotStrip::SmartSnapshotStrip(Rect frame) : view_(std::make_shared<View>(frame)) {
    view_->SetBackgroundColor(Color::White());
}

void SmartSnapshotStrip::Add(const std::string& path) {
    paths_.push_back(path);
    flags_.push_back(kNotSelected);
    Reload();
}

void SmartSnapshotStrip::Reload() {
    // Walks a copy, as removing a view changes the list of subviews.
    for (auto& sub : std::vector<std::shared_ptr<View>>(view_->Subviews())) sub->RemoveFromSuperview();
    const double W = kScreenWidth;
    const double w = W / 3, h = W / 3 * 0.8;
    std::weak_ptr<SmartSnapshotStrip> weak = weak_from_this();
    for (size_t i = 0; i < paths_.size(); i++) {
        // Index 4 lands in column 1, row 1, both counted from 0.
        auto cell = SocketControlCell::initWithFrame(
            {w * static_cast<double>(i % 3), h * static_cast<double>(i / 3), w, h});
        cell->socketView->SetImage(paths_[i]);
        cell->forgroundButton->SetTag(static_cast<int>(i));
        cell->forgroundButton->SetSelected(i < flags_.size() && flags_[i] == kSelected);
        // The tag is the cell's index at layout, so cells must be rebuilt after a deletion. The
        // weak pointer avoids a cycle, since the strip owns these cells through its view.
        cell->setClickWhichBtn([weak](int tag, bool selected) {
            auto self = weak.lock();
            if (!self || tag < 0 || static_cast<size_t>(tag) >= self->flags_.size()) return;
            self->flags_[static_cast<size_t>(tag)] = selected ? kSelected : kNotSelected;
        });
        view_->AddSubview(cell);
    }
}

void SmartSnapshotStrip::DeleteChosen() {
    // Goes from the end so that an erasure shifts only entries already visited.
    for (size_t i = flags_.size(); i-- > 0;) {
        if (flags_[i] != kSelected) continue;
        std::error_code ec;
        if (i < paths_.size()) {
            std::filesystem::remove(paths_[i], ec);  // a file already gone only leaves the strip
            paths_.erase(paths_.begin() + static_cast<std::ptrdiff_t>(i));
        }
        flags_.erase(flags_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    Reload();
}

void SmartSnapshotStrip::ChooseAll(bool chosen) {
    for (auto& f : flags_) f = chosen ? kSelected : kNotSelected;
    Reload();
}

std::vector<std::string> SmartSnapshotStrip::Chosen() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < flags_.size() && i < paths_.size(); i++)
        if (flags_[i] == kSelected) out.push_back(paths_[i]);
    return out;
}
