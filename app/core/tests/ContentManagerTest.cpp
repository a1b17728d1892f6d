/*
 * Checks the content manager on its own, with no gateway or queues: identifier lookups over the
 * channel list, change notifications from its two observable values, and archiving of the whole
 * catalogue. Archivable classes are registered once per suite so unarchiving can build records by
 * class name.
 */
#include "app/core/CHContentManager.h"
#include "app/core/CHModel.h"

#include "ArchiveText.h"

#include <gtest/gtest.h>

namespace {

using host::base::KeyedUnarchiver;

std::shared_ptr<CHVideo> video(const char* id) {
    auto made = std::make_shared<CHVideo>();
    made->identifier = id;
    return made;
}

std::shared_ptr<CHChannel> channel(std::optional<std::string> id, CHVideoList videos = {}) {
    auto made = std::make_shared<CHChannel>();
    made->identifier = std::move(id);
    made->videos = std::move(videos);
    return made;
}

class ContentManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CHModel::registerArchivableClasses(); }

    // A fresh manager for every test, built directly without the shared fixture.
    CHContentManager manager;
};

TEST_F(ContentManagerTest, LookUpsSearchTheCatalogueInOrderButNotTheFeaturedChannel) {
    auto first = video("shared");
    auto second = video("shared");
    // The first channel has no identifier and holds a video with an empty one; c1 appears twice,
    // the second copy empty.
    manager.channels.set({channel(std::nullopt, {video("")}), channel("c1", {video("a"), first}),
                          channel("c2", {second}), channel("c1")});
    manager.featuredChannel.set(channel("featured", {video("featured-only")}));

    // Two distinct videos share the id; the one in the earlier channel wins, compared by pointer.
    EXPECT_EQ(manager.videoForVideoIdentifier("shared"), first);
    // The featured channel lies outside the list, so neither its videos nor its own id are found.
    EXPECT_EQ(manager.videoForVideoIdentifier("featured-only"), nullptr);
    // An empty id finds nothing even though the first channel holds a video whose identifier is
    // empty.
    EXPECT_EQ(manager.videoForVideoIdentifier(""), nullptr);
    EXPECT_EQ(manager.videoForVideoIdentifier(std::nullopt), nullptr);
    // Of the two c1 channels, the first is returned.
    EXPECT_EQ(manager.channelForChannelIdentifier("c1"), manager.channels.get()[1]);
    EXPECT_EQ(manager.channelForChannelIdentifier("c2"), manager.channels.get()[2]);
    EXPECT_EQ(manager.channelForChannelIdentifier("featured"), nullptr);
    EXPECT_EQ(manager.channelForChannelIdentifier(""), nullptr);
    EXPECT_EQ(manager.channelForChannelIdentifier(std::nullopt), nullptr);
}

TEST_F(ContentManagerTest, EverySetTellsTheObservers) {
    std::vector<size_t> heard;
    auto token = manager.channels.observe(
        [&heard](const CHChannelList& oldList, const CHChannelList& newList) { heard.push_back(oldList.size() * 10 + newList.size()); });
    int featuredSets = 0;
    auto featuredToken = manager.featuredChannel.observe([&featuredSets](const auto&, const auto&) { ++featuredSets; });
    manager.channels.set({channel("a"), channel("c")});
    manager.channels.set({channel("a"), channel("b")});
    manager.featuredChannel.set(channel("featured"));
    // The second set notifies though its size and first id are unchanged; setting the featured
    // channel does not reach the list observer.
    EXPECT_EQ(heard, (std::vector<size_t>{2, 22}));
    EXPECT_EQ(featuredSets, 1);
}

TEST_F(ContentManagerTest, TheCatalogueRoundTripsAndSharedVideosStayShared) {
    auto shared = video("v");
    auto stored = std::make_shared<CHContentManager>();
    stored->channels.set({channel("c1", {shared}), channel("c2", {shared})});
    stored->featuredChannel.set(channel("featured", {video("f")}));
    auto copy = roundTrip(stored);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->channels.get().size(), 2u);
    EXPECT_EQ(copy->channels.get()[1]->identifier, "c2");
    // The one video object shared by both channels comes back as one object, not two equal copies.
    EXPECT_EQ(copy->channels.get()[0]->videos[0], copy->channels.get()[1]->videos[0]);
    EXPECT_EQ(copy->featuredChannel.get()->videos[0]->identifier, "f");

    auto empty = roundTrip(std::make_shared<CHContentManager>());
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->channels.get().empty());
    EXPECT_EQ(empty->featuredChannel.get(), nullptr);
}

TEST_F(ContentManagerTest, StoredValuesOfTheWrongKindKeepTheDefaults) {
    auto manager = KeyedUnarchiver::unarchiveObjectOfClass<CHContentManager>(archiveText(
        R"([{"$class":"CHContentManager","fields":{"channels":[{"$ref":1},{"$ref":2},"c3"],"featuredChannel":{"$ref":2}}},)"
        R"({"$class":"CHChannel","fields":{"identifier":"c1"}},{"$class":"CHVideo","fields":{}}])"));
    ASSERT_NE(manager, nullptr);
    // Only the CHChannel element survives; a featured value of another class leaves the default
    // null.
    ASSERT_EQ(manager->channels.get().size(), 1u);
    EXPECT_EQ(manager->featuredChannel.get(), nullptr);

    auto notAList = KeyedUnarchiver::unarchiveObjectOfClass<CHContentManager>(
        recordArchive("CHContentManager", R"("channels":{"$dict":{}},"featuredChannel":"featured")"));
    ASSERT_NE(notAList, nullptr);
    EXPECT_TRUE(notAList->channels.get().empty());
    EXPECT_EQ(notAList->featuredChannel.get(), nullptr);
}

} // namespace
