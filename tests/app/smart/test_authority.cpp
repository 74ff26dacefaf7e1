// The accessory's authority read: a taken answer, refusals and garbage
// asked again at most once a second and only while shown, a read owed while
// hidden going out on showing again. On the manual clock.
#include <gtest/gtest.h>

#include <string>

#include "api_test_util.h"
#include "app/smart/SmartAuthority.h"
#include "sdk/api/KivMsgIds.h"

namespace {

constexpr const char* kName = "PowerSocket.Authority";

struct Asker {
    int asks = 0;
    std::vector<int> taken;
    std::shared_ptr<SmartAuthority> authority = std::make_shared<SmartAuthority>(
        SmartAuthority::Hooks{[this] { asks++; }, [this](int ability) { taken.push_back(ability); }});
    void Answer(int result, const std::string& text) {
        SWndMsg m{0, EMSG_DEV_GET_CONFIG_JSON, result, 0, 0, kName, text.c_str(), 0, nullptr};
        authority->OnAnswer(&m, kName);
    }
};

TEST(AuthorityTest, AnAnswerIsTakenAndFailuresAreAskedAgainAtMostOnceASecond) {
    api_test::PlatformScope main;
    Asker a;
    a.authority->Shown();
    a.authority->Ask();
    EXPECT_EQ(a.asks, 1);
    EXPECT_EQ(a.authority->Captured(), -1);
    struct Case {
        int result;
        const char* text;
    } failures[] = {
        {-1, ""}, {50, "not json"}, {50, R"({"Ret": 607, "PowerSocket.Authority": {"Ability": 1}})"}};
    for (const Case& c : failures) {
        SCOPED_TRACE(c.text);
        const int before = a.asks;
        a.Answer(c.result, c.text);
        a.Answer(c.result, c.text);  // a second failure waits for the same retry
        EXPECT_EQ(a.asks, before);
        main.Clock().Advance(SmartAuthority::kRetryMs - 1);
        EXPECT_EQ(a.asks, before);
        main.Clock().Advance(1);
        EXPECT_EQ(a.asks, before + 1);
    }
    EXPECT_TRUE(a.taken.empty());
    a.Answer(50, R"({"Ret": 100, "PowerSocket.Authority": {"Ability": 1}})");
    EXPECT_EQ(a.taken, std::vector<int>{1});
    EXPECT_EQ(a.authority->Ability(), 1);
    EXPECT_EQ(a.authority->Captured(), 1);
    main.Clock().Advance(5 * SmartAuthority::kRetryMs);
    EXPECT_EQ(a.asks, 4);
}

TEST(AuthorityTest, AFailureWhileHiddenIsAskedWhenShownAgain) {
    api_test::PlatformScope main;
    Asker a;
    a.authority->Shown();
    a.authority->Ask();
    a.Answer(-1, "");
    a.authority->Hidden();  // the waiting retry is owed now
    main.Clock().Advance(5 * SmartAuthority::kRetryMs);
    EXPECT_EQ(a.asks, 1);
    a.authority->Shown();
    EXPECT_EQ(a.asks, 2);
    a.authority->Hidden();
    a.Answer(-1, "");  // failed while hidden
    main.Clock().Advance(5 * SmartAuthority::kRetryMs);
    EXPECT_EQ(a.asks, 2);
    a.authority->Shown();
    EXPECT_EQ(a.asks, 3);
    a.Answer(50, R"({"PowerSocket.Authority": {"Ability": 0}})");
    EXPECT_EQ(a.authority->Captured(), 0);
}

// A retry waiting when the reader goes is not made.
TEST(AuthorityTest, ARetryDiesWithItsReader) {
    api_test::PlatformScope main;
    auto a = std::make_unique<Asker>();
    a->authority->Shown();
    a->authority->Ask();
    a->Answer(-1, "");
    a.reset();
    main.Clock().Advance(5 * SmartAuthority::kRetryMs);
    main.RunUntilIdle();
}

}  // namespace
