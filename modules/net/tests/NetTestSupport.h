#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "HttpTestServer.h"
#include "host/net/Cookies.h"
#include "net/AsyncHttpRequest.h"
#include "net/HttpTaskQueue.h"

namespace net {

// What one transfer reported, and on which thread. Waited for with a bound.
struct Outcome {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<HttpResponse> response;
    std::optional<HttpError> error;
    std::thread::id thread;
    std::optional<Progress> lastProgress;

    bool wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [this] { return response || error; });
    }
    // Callbacks that fill this outcome.
    void attach(AsyncHttpRequest& request) {
        request.setOnComplete([this](HttpResponse&& answer) {
            std::lock_guard lock(mutex);
            response = std::move(answer);
            thread = std::this_thread::get_id();
            changed.notify_all();
        });
        request.setOnFail([this](HttpError&& failure) {
            std::lock_guard lock(mutex);
            error = std::move(failure);
            thread = std::this_thread::get_id();
            changed.notify_all();
        });
    }
};

// A task queue with its owner thread, and a loopback server.
class HttpQueueTest : public testing::Test {
protected:
    HttpQueueTest() : m_owner([this] { m_queue->run(); }) {}
    ~HttpQueueTest() override {
        m_queue->stop();
        m_owner.join();
        m_queue.reset();
        host::net::CookieStorage::sharedHTTPCookieStorage().deleteAllCookiesForTesting();
    }

    // Submits `request` with callbacks into a fresh outcome and waits for it.
    std::shared_ptr<Outcome> fetch(AsyncHttpRequest request) {
        auto outcome = std::make_shared<Outcome>();
        outcome->attach(request);
        request.submit(*m_queue);
        EXPECT_TRUE(outcome->wait());
        return outcome;
    }

    testsupport::HttpTestServer m_server;
    std::unique_ptr<HttpTaskQueue> m_queue = std::make_unique<HttpTaskQueue>();
    std::thread m_owner;
};

} // namespace net
