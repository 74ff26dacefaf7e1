// The about screen: the logo, the name with the build version, and three
// links (company, product and forum web sites) handed to the system
// browser. A clear button over the logo counts presses for the whole
// process; the press that finds five earlier ones opens the log console.
// Main thread.
#pragma once

#include <memory>
#include <string>

#include "app/shell/BaseViewController.h"
#include "platform/TableView.h"

class AboutSubclassVC : public BaseViewController,
                        public platform::TableViewDataSource,
                        public platform::TableViewDelegate {
public:
    struct Link {
        const char* titleKey;
        std::string address;  // the page opened
        std::string shown;    // the host name shown on the right
    };
    // The three rows, from the settings companySiteUrl, productSiteUrl and
    // forumSiteUrl.
    static std::vector<Link> Links();
    // The process-wide press counter of the hidden button.
    static int PressCount();

    void btnClearClicked();
    // Fills a cell of the list: its title and the right-hand label.
    void showWbSet(platform::TableView& table, platform::IndexPath path, platform::TableViewCell& cell);
    // Moves the right-hand label for a language other than Chinese: x 110
    // and size 14 on a screen at most 320 points wide, else x 140.
    static void PlaceRightLabel(platform::Label& label, double screenWidth, bool chinese);

    void ViewDidLoad() override;
    int NumberOfRows(platform::TableView&, int) override { return 3; }
    std::shared_ptr<platform::TableViewCell> CellForRow(platform::TableView& t,
                                                        platform::IndexPath p) override;
    void DidSelectRow(platform::TableView& t, platform::IndexPath p) override;

private:
    friend class AboutProbe;
    void btnBackClicked();

    std::shared_ptr<platform::TableView> tableV;
    std::shared_ptr<platform::Label> nameLabel;
    std::shared_ptr<platform::Button> hiddenButton;
};
