/*
 * Checks how the shared deep link manager turns a URL and a payload type into a payload and a
 * destination view. Each fixture writes an Info.json with the given CFBundleURLTypes into a fresh
 * folder and installs it as the main bundle, so the recognised schemes come from that file; the
 * destructor clears the main bundle again. The manager is a shared instance whose payload outlives
 * each call, and TypesAndSources relies on that to see when a type leaves the previous payload in
 * place.
 */
#include "PlumeTestSupport.h"

#include "host/base/Bundle.h"

#include <filesystem>
#include <fstream>

namespace {

class DeepLinkTest : public plumetest::PlumeTest {
protected:
    // Two URL types: the cases below show that only the schemes of the first one are recognised,
    // so a link in the second type's scheme gets page 0.
    DeepLinkTest() { useUrlTypes(R"([{"CFBundleURLSchemes": ["tessel", "tessel-kids"]}, {"CFBundleURLSchemes": ["second"]}])"); }
    ~DeepLinkTest() override { host::base::Bundle::setMainBundle(nullptr); }

    void useUrlTypes(const std::string& types) {
        // The counter gives each call its own folder, Bundle1.app then Bundle2.app and so on, so
        // every installed bundle has an Info.json of its own.
        const std::string folder = env.temp().file("Bundle" + std::to_string(++m_bundles) + ".app");
        std::filesystem::create_directories(folder);
        // The types text is spliced in unchecked, so it must itself be a JSON array.
        std::ofstream(folder + "/Info.json") << R"({"CFBundleURLTypes": )" + types + "}";
        host::base::Bundle::setMainBundle(std::make_shared<host::base::Bundle>(folder));
    }
    static CHDeepLinkManager& manager() { return CHDeepLinkManager::sharedInstance(); }
    // Sets a deep link payload and reads its view; the payload is dereferenced unchecked, which
    // holds for the deep link type in every case here.
    static CHAppView open(const std::string& url) {
        manager().setLinkPayloadWithUrl(url, CHLinkPayloadTypeDeepLink);
        return manager().linkPayload()->destinationView();
    }

    int m_bundles = 0;
};

TEST_F(DeepLinkTest, HostsPickTheDestination) {
    struct Case {
        std::string url;
        int64_t page;
        std::optional<std::string> channelId;
        std::optional<std::string> videoId;
    };
    // 256 characters is the longest video id that is kept; the row with one more character expects
    // an empty id.
    const std::string longId(256, 'a');
    // Expected pages by host: channel and video 3, history 4, tvguide 1, featured and any other
    // host or none 2; an unknown scheme, or text that is no URL, gives 0. A channel link without
    // an id gives an empty id rather than none, and path segments after the host are joined, so
    // channel/a/b gives ab.
    const std::vector<Case> cases{
        {"tessel://channel/abc", 3, "abc", std::nullopt},
        {"tessel://video/xyz", 3, std::nullopt, "xyz"},
        {"tessel://channels/abc", 3, std::nullopt, std::nullopt},
        {"tessel://featured", 2, std::nullopt, std::nullopt},
        {"tessel://history/x", 4, std::nullopt, std::nullopt},
        {"tessel://tvguide", 1, std::nullopt, std::nullopt},
        {"tessel://other/x", 2, std::nullopt, std::nullopt},
        {"tessel:", 2, std::nullopt, std::nullopt},
        {"tessel-kids://channel", 3, "", std::nullopt},
        {"tessel://channel/a/b", 3, "ab", std::nullopt},
        {"tessel://video/a%20b", 3, std::nullopt, "a b"},
        {"tessel://video/" + longId, 3, std::nullopt, longId},
        {"tessel://video/" + longId + "b", 3, std::nullopt, ""},
        {"tessel://video/a%00b", 3, std::nullopt, ""},
        {"tessel://channel/%0A", 3, "", std::nullopt},
        // Host and scheme compare exactly.
        {"tessel://Channel/abc", 2, std::nullopt, std::nullopt},
        {"Tessel://channel/abc", 0, std::nullopt, std::nullopt},
        {"second://channel/abc", 0, std::nullopt, std::nullopt},
        {"https://channel/abc", 0, std::nullopt, std::nullopt},
        {"not a url", 0, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const CHAppView view = open(c.url);
        EXPECT_EQ(view.mainViewPage, c.page) << c.url;
        EXPECT_EQ(view.channelId, c.channelId) << c.url;
        EXPECT_EQ(view.videoId, c.videoId) << c.url;
        // A foreign or malformed link is still the payload; only text that is no URL has no link.
        ASSERT_TRUE(manager().linkPayload()) << c.url;
        EXPECT_EQ(manager().linkPayload()->link().has_value(), c.url != "not a url") << c.url;
    }
    // Nothing was opened or asked for.
    EXPECT_TRUE(host::ui::Application::sharedApplication().openedURLs().empty());
    // None of these opens posted a block to the main run loop.
    EXPECT_FALSE(host::base::MainRunLoop::shared().hasPendingBlocks());
}

TEST_F(DeepLinkTest, OnlyTheFirstUrlTypeCounts) {
    // An empty list, an entry without schemes, and a first entry with an empty scheme list: in
    // each the scheme sits at best in the second entry, so the link is not recognised.
    for (const char* types : {R"([])", R"([{}])", R"([{"CFBundleURLSchemes": []}, {"CFBundleURLSchemes": ["tessel"]}])"}) {
        useUrlTypes(types);
        EXPECT_EQ(open("tessel://channel/abc").mainViewPage, 0) << types;
    }
}

TEST_F(DeepLinkTest, TypesAndSources) {
    manager().setLinkPayloadWithUrl("tessel://video/v?sourceAppUrlScheme=otherapp", CHLinkPayloadTypeDeepLink);
    auto deepLink = std::dynamic_pointer_cast<CHDeepLink>(manager().linkPayload());
    ASSERT_TRUE(deepLink);
    EXPECT_EQ(deepLink->getSource(), 0);
    EXPECT_EQ(deepLink->analyticsLaunchSource(), 0);
    EXPECT_EQ(deepLink->sourceAppUrlString(), "otherapp");
    EXPECT_FALSE(deepLink->openLinkViewTransitionInProgress());
    // The expected value is the query with each "sourceAppUrlScheme=" taken out:
    // a=sourceAppUrlScheme=&b=sourceAppUrlScheme=x gives a=&b=x.
    EXPECT_EQ(CHDeepLink("tessel://video/v?a=sourceAppUrlScheme=&b=sourceAppUrlScheme=x").sourceAppUrlString(), "a=&b=x");
    // A present but empty parameter gives an empty string, while no parameter at all gives none.
    EXPECT_EQ(CHDeepLink("tessel://video/v?sourceAppUrlScheme=").sourceAppUrlString(), "");
    EXPECT_EQ(CHDeepLink("tessel://video/v?other=1").sourceAppUrlString(), std::nullopt);
    EXPECT_EQ(CHDeepLink("tessel://video/v").sourceAppUrlString(), std::nullopt);

    // A type without the three bits keeps the payload.
    manager().setLinkPayloadWithUrl("tessel://channel/c", 8);
    // Compared as pointers: the very same payload object stays.
    EXPECT_EQ(manager().linkPayload(), deepLink);
    // The extra bit 8 does not stop the notification bit from taking effect.
    manager().setLinkPayloadWithUrl("tessel://channel/c", CHLinkPayloadTypeNotification | 8);
    auto reminder = std::dynamic_pointer_cast<CHNotificationLink>(manager().linkPayload());
    ASSERT_TRUE(reminder);
    EXPECT_EQ(reminder->getSource(), 1);
    EXPECT_EQ(reminder->analyticsLaunchSource(), 1);
    EXPECT_EQ(reminder->destinationView().channelId, "c");
    // Bit 2 goes before bit 4; bit 1 before both.
    manager().setLinkPayloadWithUrl("tessel://channel/c", CHLinkPayloadTypeDeepLink | CHLinkPayloadTypeNotification);
    EXPECT_TRUE(std::dynamic_pointer_cast<CHDeepLink>(manager().linkPayload()));
    // 3 sets bits 1 and 2; bit 1 is checked first and leaves no payload at all.
    manager().setLinkPayloadWithUrl("tessel://channel/c", 3);
    EXPECT_EQ(manager().linkPayload(), nullptr);
    // A notification payload is made even without a URL, and its view has page 0.
    manager().setLinkPayloadWithUrl(std::nullopt, CHLinkPayloadTypeNotification);
    ASSERT_TRUE(manager().linkPayload());
    EXPECT_EQ(manager().linkPayload()->destinationView().mainViewPage, 0);
}

} // namespace
