// Screens of higher folders that a lower screen opens by name (the
// discovery tab's tiles, the personal centre's rows): the folder that holds
// a screen installs its maker at start-up; tests may install doubles. A name
// without a maker makes a plain titled page that closes on its back button,
// so that the opening screen still shows something. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Controllers.h"

namespace ScreenMaker {

using Maker = std::function<std::shared_ptr<platform::ViewController>()>;

// Installs (or, with an empty maker, removes) the maker of |name|.
void Install(const std::string& name, Maker maker);
// A new screen of |name| (see above); never null.
std::shared_ptr<platform::ViewController> Make(const std::string& name);
// True when a maker for |name| is installed.
bool Has(const std::string& name);

// The page made for a name without a maker; its title is the name.
class StandInPage : public platform::ViewController {
public:
    explicit StandInPage(std::string name) { SetTitle(std::move(name)); }
    void LoadView() override;
};

}  // namespace ScreenMaker
