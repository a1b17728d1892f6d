/*
 * Tests AdsUtils. It checks how the root and current view controllers are found: past an alert
 * window that holds the key, through stacked presentations, and through a registered provider with
 * fallback. It also covers URL argument parsing, turning strings into URLs, the cached idiom and
 * simulator checks, and decoding of bridge arguments.
 */
#include "ads/detail/AdsUtils.h"

#include <gtest/gtest.h>

#include "AdScreenFixture.h"
#include "ads/AdsPresentation.h"

namespace kcs::ads {
namespace {

using Args = std::map<std::string, std::string>;

class AdsUtilsTest : public AdScreenTest {};

TEST_F(AdsUtilsTest, RootComesFromTheFirstWindowWhenAnAlertHoldsTheKey) {
    EXPECT_EQ(AdsUtils::getRootViewController(), root);

    auto alertRoot = std::make_shared<host::ui::ViewController>();
    auto alertWindow = std::make_shared<host::ui::Window>(window->frame());
    alertWindow->setWindowLevel(host::ui::WINDOW_LEVEL_ALERT);
    alertWindow->setRootViewController(alertRoot);
    alertWindow->makeKeyAndVisible();
    run();
    // The alert window is key, yet the root still comes from the fixture's first window.
    ASSERT_EQ(host::ui::Application::sharedApplication().keyWindow(), alertWindow);
    EXPECT_EQ(AdsUtils::getRootViewController(), root);
}

TEST_F(AdsUtilsTest, CurrentControllerIsTheTopOfStackedPresentations) {
    auto first = std::make_shared<host::ui::ViewController>();
    auto second = std::make_shared<host::ui::ViewController>();
    AdsUtils::presentViewController(first, false);
    // Each presentation runs on the manual clock before the next starts, so the second stacks on
    // the first.
    run(10);
    AdsUtils::presentViewController(second, false);
    run(10);
    EXPECT_EQ(first->presentingViewController(), root);
    EXPECT_EQ(second->presentingViewController(), first);
    EXPECT_EQ(AdsUtils::getCurrentViewController(), second);
    EXPECT_EQ(AdsUtils::getPresentedViewController(root), first);
    EXPECT_EQ(AdsUtils::getPresentedViewController(second), nullptr);

    AdsUtils::dismissViewController(second, false);
    run(10);
    EXPECT_EQ(AdsUtils::getCurrentViewController(), first);
}

TEST_F(AdsUtilsTest, ProviderReplacesTheLookupAndFallsBackWhenItAnswersNone) {
    auto registered = std::make_shared<host::ui::ViewController>();
    std::shared_ptr<host::ui::ViewController> answer = registered;
    // The provider captures answer by reference, so reassigning answer changes what it returns.
    setRootViewControllerProvider([&answer] { return answer; });
    EXPECT_EQ(AdsUtils::getRootViewController(), registered);
    EXPECT_EQ(AdsUtils::getCurrentViewController(), registered);

    // A provider that answers null falls back to the window lookup, as does removing the provider.
    answer = nullptr;
    EXPECT_EQ(AdsUtils::getRootViewController(), root);
    setRootViewControllerProvider(nullptr);
    EXPECT_EQ(AdsUtils::getRootViewController(), root);
}

TEST_F(AdsUtilsTest, ParseArgsFromUrl) {
    const struct {
        std::optional<std::string> text;
        std::optional<Args> args;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"track", std::nullopt},
        {"track?", std::nullopt},
        {"?a=1", Args{{"a", "1"}}},
        {"track?type=click&id=x=y", Args{{"type", "click"}, {"id", "x=y"}}},
        {"track?a=1&middle&c=3", Args{{"a", "1"}, {"c", "3"}}},
        {"track?a=1&a=2", Args{{"a", "2"}}},
        {"track?a=%20b&=v&k=", Args{{"a", "%20b"}, {"", "v"}, {"k", ""}}},
        {"x?a=1?b=2", Args{{"a", "1?b=2"}}},
        {"x?&&", Args{}},
    };
    for (const auto& c : cases) EXPECT_EQ(AdsUtils::parseArgsFromURL(c.text), c.args) << c.text.value_or("(none)");
}

TEST_F(AdsUtilsTest, StringToUrl) {
    const struct {
        std::optional<std::string> text;
        std::optional<std::string> url;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"/a b", "file:///a%20b"},
        {"/bundle/page.html", "file:///bundle/page.html"},
        {"https://x", "https://x"},
        {"https://x/a b", std::nullopt}, // not a URL
        {"http://[::1", std::nullopt},
    };
    for (const auto& c : cases) {
        auto url = AdsUtils::stringToURL(c.text);
        EXPECT_EQ(url ? std::optional<std::string>(url->absoluteString()) : std::nullopt, c.url)
            << c.text.value_or("(none)");
    }
    // The path comes back unescaped even though the absolute string is escaped.
    EXPECT_EQ(AdsUtils::stringToURL("/a b")->path(), "/a b");
}

TEST_F(AdsUtilsTest, IdiomIsReadOnceAndModelNamesTheSimulator) {
    host::device::setInterfaceIdiom(host::device::IDIOM_PAD);
    EXPECT_TRUE(AdsUtils::interfaceIdiomIsIpad());
    host::device::setInterfaceIdiom(host::device::IDIOM_PHONE);
    // The idiom is read once and cached until resetForTesting, so switching to phone still reports
    // an iPad.
    EXPECT_TRUE(AdsUtils::interfaceIdiomIsIpad());
    AdsUtils::resetForTesting();
    EXPECT_FALSE(AdsUtils::interfaceIdiomIsIpad());

    for (const char* model : {"iPhone Simulator", "iPad Simulator"}) {
        host::device::setMachineModel(model);
        EXPECT_TRUE(AdsUtils::isSimulator());
    }
    host::device::setMachineModel("iPhone8,1");
    EXPECT_FALSE(AdsUtils::isSimulator());
}

TEST(BridgeArgumentTest, DecodesUtf8OrGivesEmptyText) {
    const struct {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"a%20b", "a b"}, {"plain", "plain"}, {"%C3%A9", "\xC3\xA9"}, {"%zz", ""},       {"%2", ""},
        {"%FF", ""},      {"%C0%AF", ""},     {"%ED%A0%80", ""},      {"%F4%90%80%80", ""}, {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeBridgeArgument(c.text), c.decoded) << c.text;
}

} // namespace
} // namespace kcs::ads
