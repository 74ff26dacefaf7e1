// Control bindings and the drop-down box, on a record parsed from a small
// answer: kinds chosen at binding time, values in both directions, the
// equal-value rule that keeps untouched members as the device sent them,
// and the box's list geometry and choices.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api_test_util.h"
#include "app/config/UJObject.h"
#include "platform/Notifications.h"
#include "sdk/runtime/JObject.h"

using namespace platform;

namespace {

// Missing has no key in kAnswer, so it plays the member the device did not send; adding that key
// there would defeat the checks on it.
class Rec : public JObject {
public:
    Rec() : JObject(nullptr, "Rec") {}
    J_INT(Num);
    J_STR(Text);
    J_HEX(Hex);
    J_BOOL(Flag);
    J_INT(Missing);
    JObject Obj{this, "Obj"};
};

// Two values matter to the tests: Num is 7, outside the box values 0 to 2 used below, and Hex is a
// text of zeros, which a switch must show as off.
constexpr const char* kAnswer =
    R"({"Name": "Rec", "Rec": {"Num": 7, "Text": "abc", "Hex": "0x00000000", "Flag": true, "Obj": {"A": 1}}})";

// Passing nullopt for ints leaves intValues unset, and that alone makes a binding take the box as
// kind 3 instead of 4. The number of choices is independent of the number of values.
std::shared_ptr<UICommbox> Box(std::optional<std::vector<int>> ints, int choices = 3) {
    auto b = UICommbox::initWithFrame(Rect{10, 20, 140, 45});
    b->showArray = std::vector<std::string>();
    for (int i = 0; i < choices; ++i) b->showArray->push_back("c" + std::to_string(i));
    b->intValues = std::move(ints);
    return b;
}

class BindingsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(rec.Parse(kAnswer), 0); }
    // Declared before rec, so the platform scope is set up first and torn down last.
    api_test::PlatformScope main;
    Rec rec;
};

}  // namespace

TEST_F(BindingsTest, KindIsTakenFromTheControlWhenBound) {
    auto textBox = Box(std::nullopt);
    auto late = Box(std::nullopt);
    // Bound while late has no intValues, so its kind is settled as 3 here; the next line must come
    // after this one for the test to mean anything.
    auto b = UJObject::init(late, &rec.Num);
    late->intValues = std::vector<int>{0, 1, 2};
    struct Case {
        std::shared_ptr<View> ui;
        int kind;
    } cases[] = {{std::make_shared<Label>(), 1},  {std::make_shared<Switch>(), 2},
                 {Box(std::vector<int>{0}), 4},   {textBox, 3},
                 {std::make_shared<Button>(), 0}, {nullptr, 0}};
    for (auto& c : cases) EXPECT_EQ(UJObject::init(c.ui, &rec.Num)->type, c.kind);
    EXPECT_EQ(b->type, 3) << "values set after binding leave a text box";
    EXPECT_EQ(UJObject::init(nullptr, &rec.Num)->UpdateToUI(), -1);
    EXPECT_EQ(UJObject::init(std::make_shared<Label>(), nullptr)->UpdateToJson(), -1);
}

TEST_F(BindingsTest, ValuesMoveBothWaysAndUntouchedMembersStayAsSent) {
    auto num = std::make_shared<Label>();
    auto obj = std::make_shared<Label>();
    auto hex = std::make_shared<Switch>();
    auto flag = std::make_shared<Switch>();
    auto text = std::make_shared<Switch>();
    auto box = Box(std::vector<int>{0, 1, 2});
    auto missing = std::make_shared<Label>(Rect{}, "was");
    // Num is bound twice, to the label and to the box. The box must stay at index 5, because the
    // test takes it out by position below.
    UJList list = {UJObject::init(num, &rec.Num),        UJObject::init(obj, &rec.Obj),
                   UJObject::init(hex, &rec.Hex),        UJObject::init(flag, &rec.Flag),
                   UJObject::init(text, &rec.Text),      UJObject::init(box, &rec.Num),
                   UJObject::init(missing, &rec.Missing)};
    for (auto& b : list) EXPECT_EQ(b->UpdateToUI(), 0);
    EXPECT_EQ(num->Text(), "7");
    EXPECT_NE(obj->Text().find("\"A\":\t1"), std::string::npos) << obj->Text();
    EXPECT_FALSE(hex->On());
    EXPECT_TRUE(flag->On());
    EXPECT_EQ(box->nSelectedIndex, 0) << "7 is not a choice: the first one shows";
    // The label started as "was", so the empty text shows that an absent member clears the control
    // instead of leaving it alone.
    EXPECT_EQ(missing->Text(), "");

    // Nothing touched: every member keeps its text, but the box's 0 differs
    // from the member's 7 and is written.
    const std::string before = rec.ToString();
    // Copied before the erase, which drops the list's own reference to the binding.
    auto boxBinding = list[5];
    list.erase(list.begin() + 5);
    for (auto& b : list) b->UpdateToJson();
    EXPECT_EQ(rec.ToString(), before);
    boxBinding->UpdateToJson();
    EXPECT_EQ(rec.Num.ToInt(), 0);

    // Changed controls: a switch into a hex, text and bool member, a label
    // into a number member.
    hex->SetOn(true);
    text->SetOn(true);
    flag->SetOn(false);
    num->SetText("12");
    // The box is no longer in the list; its binding comes after the label's and would put its 0
    // over the 12.
    for (auto& b : list) b->UpdateToJson();
    EXPECT_STREQ(rec.Hex.JStrObj::Value(), "0x1");
    EXPECT_STREQ(rec.Text.Value(), "1");
    EXPECT_FALSE(rec.Flag.Value());
    EXPECT_EQ(rec.Num.ToInt(), 12);
}

TEST_F(BindingsTest, BoxListHeightsAndClosing) {
    // Each choice takes 40 points up to five rows, so six choices still give 200. An absent array
    // gets the height of one row, an empty one none.
    struct Case {
        std::optional<int> choices;  // none: showArray nil
        double list;
    } cases[] = {{std::nullopt, 40}, {0, 0}, {4, 160}, {5, 200}, {6, 200}};
    int posted = 0;
    NotificationCenter::Default().AddObserver(this, "SelectedTableAction",
                                              [&](const Notification&) { posted++; });
    for (auto& c : cases) {
        auto b = Box(std::nullopt, c.choices.value_or(0));
        if (!c.choices) b->showArray.reset();
        // The 45 points asked for in Box are not kept: the box starts at 30, opens to 230 and
        // closes to 40, not back to 30.
        EXPECT_EQ(b->Frame().height, 30);
        EXPECT_EQ(b->frameHeight, 230);
        b->textField->Tap({1, 1});
        EXPECT_TRUE(b->showList);
        EXPECT_FALSE(b->tv->Hidden());
        EXPECT_EQ(b->Frame().height, 230);
        EXPECT_EQ(b->tv->Frame().height, c.list) << c.choices.value_or(-1);
        b->textField->Tap({1, 1});
        EXPECT_FALSE(b->showList);
        EXPECT_TRUE(b->tv->Hidden());
        EXPECT_EQ(b->Frame().height, 40);
    }
    // Five cases with two taps each: opening and closing both count. The observer must go before
    // posted leaves scope, since it holds a reference to it.
    EXPECT_EQ(posted, 10);
    NotificationCenter::Default().RemoveObserver(this);
    auto tall = UICommbox::initWithFrame(Rect{0, 0, 100, 300});
    EXPECT_EQ(tall->frameHeight, 300);
}

TEST_F(BindingsTest, BoxChoicesAndValues) {
    auto b = Box(std::vector<int>{5, 6, 7});
    b->SetFromIntValue(7);
    EXPECT_EQ(b->nSelectedIndex, 2);
    EXPECT_EQ(b->textField->CurrentTitle(), "c2");
    b->Select(3);
    b->Select(-1);
    EXPECT_EQ(b->nSelectedIndex, 2) << "out of range is ignored";
    EXPECT_EQ(b->GetStrValue(), "c2") << "without strvalues the shown text";

    // A tap on a row chooses it and closes the list.
    b->textField->Tap({1, 1});
    b->tv->SelectRow(IndexPath{0, 1});
    EXPECT_EQ(b->GetIntValue(), 6);
    EXPECT_FALSE(b->showList);

    b->intValues.reset();
    // Index 1 is still selected from the row tap above.
    EXPECT_EQ(b->GetIntValue(), 1) << "without values the index";
    b->strvalues = std::vector<std::string>{"x", "y"};
    b->SetFromStrValue("y");
    EXPECT_EQ(b->GetStrValue(), "y");
    // No entry matches "zz", so the selection falls back from 1 to the first choice.
    b->SetFromStrValue("zz");
    EXPECT_EQ(b->nSelectedIndex, 0);
    // With no choices shown, the getters give 0 and "" even though strvalues still holds "x" at
    // index 0.
    b->showArray = std::vector<std::string>();
    EXPECT_EQ(b->GetIntValue(), 0);
    EXPECT_EQ(b->GetStrValue(), "");
}
