#pragma once

#include "MediaTestSupport.h"
#include "host/UrlSessionFetch.h"

#include "cloud/CloudServer.h"

#include <chrono>
#include <future>
#include <memory>
#include <string>

namespace host::media {

// Assets over the real URL session against the cloud stand-in on 127.0.0.1, which SetUp starts. A
// test that prepares the server first does so in its own SetUp and then calls this one.
class CloudMediaTest : public MediaTest {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server.start(error)) << error;
        setHttpFetch(urlSessionHttpFetch());
    }

    void TearDown() override {
        server.stop();
        MediaTest::TearDown();
    }

    // Loads `text` and waits, at most 10 s, for the completion.
    std::shared_ptr<Asset> loaded(const std::string& text) {
        auto asset = Asset::assetWithURL(url(text));
        auto finished = std::make_shared<std::promise<void>>();
        asset->loadValuesAsynchronously({ASSET_KEY_TRACKS, ASSET_KEY_PLAYABLE}, [finished] { finished->set_value(); });
        EXPECT_EQ(finished->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return asset;
    }

    cloud::CloudServer server;
};

} // namespace host::media
