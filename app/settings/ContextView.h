// Two views of the device storage screen. ContextView draws how full the
// video storage is: a blue disc with the used share as an orange sector, a
// centre text and, for a partial use, two legend lines with the used and
// free percentages and two labels for the owner's texts under them.
// MZManageDevCell is the storage screen's row: an icon, a title at the left
// and a value at the right. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/TableView.h"
#include "platform/Views.h"

class ContextView : public platform::View {
public:
    // A clear view that keeps its frame's size. |percent|: the used share
    // of the video storage, 0 to 1; 2 means there is no video partition.
    // |total| and |free|: the capacity as the owner gives it; not drawn.
    explicit ContextView(platform::Rect frame, float percent = 0, float total = 0, float free = 0);
    const char* Kind() const override { return "ContextView"; }
    // It draws once, when it first comes into a window; nothing in it asks
    // for another drawing.
    void DidMoveToWindow() override;
    // With W the kept width: the disc's centre (W/2, W/4), radius W/4.
    void DrawRect(platform::Rect) override;
    // Lays out the two capacity lines under the legend for their texts.
    void FitLegend();

    // "％" (full width), as the legend writes it.
    static constexpr const char* kPercentSign = "\xEF\xBC\x85";
    // |value| rounded to the nearest integer, halves away from zero.
    static int Percent(double value);

private:
    friend class HardDiskInformationVCViewController;  // writes the capacity texts
    friend class StorageViewsProbe;

    // The used share of the video storage, 0 to 1; 2 means there is no
    // video partition.
    float percent = 0;
    // Total and free capacity as the owner gives them; not drawn.
    float total = 0;
    float Surplus = 0;
    platform::Size size;
    // The legend labels and the centre text of the last drawing.
    std::shared_ptr<platform::Label> lab1, lab2, centerlab;
    // Empty 10-point labels for the owner's texts, shown under the legend
    // when the use is partial. They exist from the start, so the owner may
    // write them before the first drawing.
    std::shared_ptr<platform::Label> lbStorageAbilityPhoto, lbStorageAbilityVideo;
    bool drawn_ = false;
};

class MZManageDevCell : public platform::TableViewCell {
public:
    explicit MZManageDevCell(const std::string& reuseIdentifier);

private:
    friend class HardDiskInformationVCViewController;  // fills the rows it makes
    friend class StorageViewsProbe;

    std::shared_ptr<platform::ImageView> iconImage;
    std::shared_ptr<platform::Label> lbTitle, lbValue;
};
