/*
 * Keeps a table from screen name to maker, so that a screen can be opened by its name alone.
 * Install adds, replaces or removes an entry, and Make looks the name up on each call.
 */
#include "app/shell/ScreenMaker.h"

#include <map>

#include "app/shell/common/GUI.h"
#include "platform/Application.h"

using namespace platform;

namespace ScreenMaker {

namespace {
std::map<std::string, Maker>& Makers() {
    // Created on first use, so Install works even during static initialisation.
    static std::map<std::string, Maker> makers;
    return makers;
}
}  // namespace

void Install(const std::string& name, Maker maker) {
    if (maker)
        Makers()[name] = std::move(maker);
    else
        Makers().erase(name);
}

void Install(const std::string& name, PlainMaker maker) {
    // Tested before wrapping: the lambda around an empty maker would itself count as set and throw
    // when called.
    if (maker)
        Install(name, [maker = std::move(maker)](const Opening&) { return maker(); });
    else
        Makers().erase(name);
}

// A plain nullptr would fit both function overloads equally well and not compile without this one.
void Install(const std::string& name, std::nullptr_t) {
    Makers().erase(name);
}

bool Has(const std::string& name) {
    return Makers().count(name) != 0;
}

std::shared_ptr<ViewController> Make(const std::string& name, const Opening& opening) {
    auto it = Makers().find(name);
    if (it != Makers().end())
        if (auto vc = it->second(opening)) return vc;
    // Reached for an unknown name and also when the maker returns null.
    return std::make_shared<StandInPage>(name);
}

void StandInPage::LoadView() {
    auto v = std::make_shared<View>(Rect{0, 0, kScreenWidth, kScreenHeight});
    v->SetBackgroundColor(Color::White());
    auto title = std::make_shared<Label>(Rect{0, 30, kScreenWidth, 30}, Title());
    title->SetAlignment(TextAlignment::Center);
    title->SetFont(Font::Bold(18));
    v->AddSubview(title);
    auto back = std::make_shared<Button>(Rect{10, 20, 60, 40});
    back->SetTitle(GUI::GUI_TS("back"));
    back->SetTitleColor(Color::Black());
    back->AddTarget(weak_from_this(), kTouchUpInside, [this](Control&) { DismissViewController(true); });
    v->AddSubview(back);
    SetView(v);
}

}  // namespace ScreenMaker
