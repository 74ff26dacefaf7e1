// Small screens and views of the shell that no screen of the application
// creates: the language choice, two table cells, two section headers with a
// switch, and a plain yellow screen. Main thread.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/BaseViewController.h"
#include "platform/TableView.h"
#include "platform/Views.h"

// The language list: following the system, simplified Chinese, English.
// A choice is stored as its row number ("selectedLanguage"), marks the
// language as changed and, a moment later, shows list and title again.
class SelectedLanguageViewController : public BaseViewController,
                                       public platform::TableViewDataSource,
                                       public platform::TableViewDelegate {
public:
    static constexpr int64_t kReloadDelayMs = 100;
    static constexpr const char* kLanguageKey = "selectedLanguage";

    void ViewDidLoad() override;
    int NumberOfRows(platform::TableView&, int) override { return 3; }
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView& t,
                                                        platform::IndexPath p) override;
    void DidSelectRow(platform::TableView& t, platform::IndexPath p) override;
    // The list and the title in the language now chosen.
    void reloadView();

private:
    friend class SelectedLanguageProbe;

    std::shared_ptr<platform::TableView> tableView;
};

// A row with a title, a smaller grey information text, a switch, a further
// label and a hidden picture.
class MainCell : public platform::TableViewCell {
public:
    explicit MainCell(std::string reuseIdentifier = "");

private:
    friend class MainCellProbe;

    std::shared_ptr<platform::Label> titleLabel, infoLabel, otherLabel;
    std::shared_ptr<platform::Switch> mySwitch;
    std::shared_ptr<platform::ImageView> imgView;
};

class AttachedCellDelegate {
public:
    virtual ~AttachedCellDelegate() = default;
    virtual void selectChannel(platform::Switch& sender) = 0;
};

// A grey row with a label and a switch that reports to its delegate.
class AttachedCell : public platform::TableViewCell {
public:
    explicit AttachedCell(std::string reuseIdentifier = "");
    // Who hears the switch (not retained).
    void SetDelegate(std::weak_ptr<AttachedCellDelegate> d) { delegate = std::move(d); }

private:
    friend class AttachedCellProbe;

    std::shared_ptr<platform::Label> label;
    std::shared_ptr<platform::Switch> mySwitch;
    std::weak_ptr<AttachedCellDelegate> delegate;
};

class HeaderVIewDelegate {
public:
    virtual ~HeaderVIewDelegate() = default;
    virtual void headerViewSwitchValueChanged(platform::Switch& sender) = 0;
};

// A section header with a switch at its right edge.
class HeaderVIew : public platform::View {
public:
    static std::shared_ptr<HeaderVIew> initWithFrame(platform::Rect frame);
    explicit HeaderVIew(platform::Rect frame) : View(frame) {}
    // Who hears the switch (not retained).
    void SetDelegate(std::weak_ptr<HeaderVIewDelegate> d) { delegate = std::move(d); }

private:
    friend class HeaderViewProbe;

    std::shared_ptr<platform::Switch> mySwitch;
    std::weak_ptr<HeaderVIewDelegate> delegate;
};

class MZHeadViewDelegate {
public:
    virtual ~MZHeadViewDelegate() = default;
    virtual void viewClicked(class MZHeadView& sender) = 0;
};

// A section header with a title and a switch; a tap on it reports to the
// delegate. Headers are kept per table and judge number ("myIdentifier1",
// "myIdentifier2") and reused once their table no longer shows them.
class MZHeadView : public platform::View {
public:
    static std::shared_ptr<MZHeadView> headViewWithTableView(
        const std::shared_ptr<platform::TableView>& table, int judgeNum);
    MZHeadView(platform::Rect frame, std::string identifier);
    const std::string& ReuseIdentifier() const { return identifier_; }
    // Who hears a tap (not retained).
    void SetDelegate(std::weak_ptr<MZHeadViewDelegate> d) { delegate = std::move(d); }

private:
    friend class MZHeadViewProbe;

    std::shared_ptr<platform::Label> titleLabel;
    std::shared_ptr<platform::Switch> mySwitch;
    std::weak_ptr<MZHeadViewDelegate> delegate;

    void Build();
    std::string identifier_;
};

// A screen whose view is yellow.
class ImageVC : public platform::ViewController {
public:
    void ViewDidLoad() override;
};
