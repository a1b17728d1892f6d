#include "CloudMediaTestSupport.h"

#include "cloud/Catalogue.h"
#include "cloud/CloudServer.h"
#include "testsupport/Paths.h"

#include <memory>
#include <string>

namespace host::media {
namespace {

// The playlists of the cloud stand-in's catalogue, read over the real URL session.
class CataloguePlaylistTest : public CloudMediaTest {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server.loadCatalogue(testsupport::buildPath("tools/cloud/catalogue"), error)) << error;
        CloudMediaTest::SetUp();
    }
};

TEST_F(CataloguePlaylistTest, EveryVideoPlaysForItsCatalogueDuration) {
    cloud::CatalogueMedia media;
    std::string error;
    ASSERT_TRUE(cloud::readCatalogueMedia(testsupport::buildPath("tools/cloud/catalogue"), media, error)) << error;
    ASSERT_GE(media.videos.size(), 20u);
    for (const auto& video : media.videos) {
        SCOPED_TRACE(video.id);
        auto asset = loaded(server.baseUrl() + "/static/" + video.playlistPath);
        EXPECT_EQ(asset->statusOfValue(ASSET_KEY_TRACKS), KeyValueStatus::LOADED);
        EXPECT_TRUE(asset->isPlayable());
        // Whole 6 s segments and a shorter last one, closed: a finite duration equal to the video's.
        EXPECT_NEAR(asset->duration().seconds(), video.durationSeconds, 1e-3);
    }
}

} // namespace
} // namespace host::media
