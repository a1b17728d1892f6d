#pragma once

#include "host/base/Clock.h"
#include "host/base/Dispatch.h"
#include "host/base/RunLoop.h"
#include "host/base/Settings.h"
#include "host/base/Url.h"
#include "host/media/Asset.h"
#include "host/media/AudioSession.h"
#include "host/media/MediaSource.h"
#include "host/media/TestCatalogue.h"

#include "testsupport/HostFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace host::media {

// The host test environment with a manual clock from 0, and an empty catalogue and audio session,
// and no http fetch.
class MediaTest : public testsupport::HostTest {
protected:
    // The process starts with the URL session's fetch installed; these tests reach no server.
    void SetUp() override { setHttpFetch(nullptr); }
    void TearDown() override {
        settle();
        loop.resetForTesting();
        TestCatalogue::shared().resetForTesting();
        AudioSession::sharedInstance().resetForTesting();
        Asset::setPlayableWaitMillisForTesting(0);
        setHttpFetch(nullptr);
    }

    // Lets loads on the global queues and their answers on the main queue finish.
    void settle() { ASSERT_TRUE(host::base::drainGlobalAndMainQueues()); }

    static host::base::Url url(const std::string& text) { return *host::base::Url::parse(text); }

    // Scripts `text` as a URL with `script` and returns the URL.
    host::base::Url scripted(const std::string& text, MediaScript script) {
        TestCatalogue::shared().set(text, std::move(script));
        return url(text);
    }

    host::base::ManualClock& clock = env.manualClock(0);
    host::base::MainRunLoop& loop = host::base::MainRunLoop::shared();
};

} // namespace host::media
