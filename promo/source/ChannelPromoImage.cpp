/*
 * Downloads one overlay element's image and, back on the main queue, decodes it and sets it as its
 * button's background. initWithUrl builds the object and starts the download through the one
 * shared session. That session's delegate callbacks gather each task's bytes by task identifier
 * under a mutex and hand the body, or none, to the task's completion. The completion then posts to
 * the main queue, where finished runs only if the image object still exists. A process-wide atomic
 * counts downloads whose main-queue block has not yet run or been dropped.
 */
#include <atomic>
#include <mutex>

#include "ChannelPromo.h"
#include "host/base/Dispatch.h"
#include "host/device/Device.h"
#include "host/net/UrlSession.h"

namespace {

// Read at each start, so a change made through setTimeoutSecondsForTesting applies only to
// downloads started after it.
std::atomic<double>& timeoutSeconds() {
    static std::atomic<double> seconds{ChannelPromoImage::TIMEOUT_SECONDS};
    return seconds;
}

std::atomic<size_t>& downloadsInFlight() {
    static std::atomic<size_t> count{0};
    return count;
}

// The one session of the overlay's downloads: it collects each task's body, drops bodies over
// the cap, and hands the outcome to the task's completion on the delegate thread.
class Downloads : public host::net::UrlSessionDelegate {
public:
    using Completion = std::function<void(std::optional<std::string> body)>;

    static Downloads& shared() {
        // Built once and never deleted; the session gets a shared_ptr with a no-op deleter, so it
        // can never free the instance.
        static auto* downloads = [] {
            auto* instance = new Downloads;
            instance->m_session = host::net::UrlSession::sessionWithConfiguration(
                {}, std::shared_ptr<Downloads>(instance, [](Downloads*) {}));
            return instance;
        }();
        return *downloads;
    }

    void start(const std::string& url, Completion completion) {
        host::net::UrlRequest request(url);
        // There is no URL cache here, so "cache, else load" always loads.
        request.setCachePolicy(host::net::UrlRequestCachePolicy::RETURN_CACHE_DATA_ELSE_LOAD);
        request.setTimeoutInterval(timeoutSeconds().load());
        auto task = m_session->dataTaskWithRequest(request);
        {
            std::lock_guard lock(m_mutex);
            // The entry is stored before resume is dispatched, so the callbacks of the resumed
            // task can find it.
            m_tasks[task->taskIdentifier()] = Task{std::move(completion), "", false};
        }
        host::base::dispatchAsyncGlobal([task] { task->resume(); }, host::base::QueuePriority::BACKGROUND);
    }

    host::net::ResponseDisposition didReceiveResponse(host::net::UrlSession&, host::net::DataTask& task,
                                                      const host::net::UrlResponse&) override {
        std::lock_guard lock(m_mutex);
        auto found = m_tasks.find(task.taskIdentifier());
        // Each response restarts the body, so only bytes after the latest response are kept.
        if (found != m_tasks.end()) found->second.body.clear();
        return host::net::ResponseDisposition::ALLOW;
    }

    void didReceiveData(host::net::UrlSession&, host::net::DataTask& task, const void* data, size_t size) override {
        bool cancel = false;
        {
            std::lock_guard lock(m_mutex);
            auto found = m_tasks.find(task.taskIdentifier());
            if (found == m_tasks.end()) return;
            Task& entry = found->second;
            // With the 16 MiB cap of 16,777,216 bytes, 16,777,000 bytes held plus a 1,000-byte
            // chunk gives 16,778,000, so the body is dropped and the task cancelled.
            if (entry.body.size() + size > ChannelPromoImage::MAX_BODY_BYTES) {
                entry.tooLarge = true;
                entry.body.clear();
                cancel = true;
            } else {
                entry.body.append(static_cast<const char*>(data), size);
            }
        }
        // Cancelled outside the lock; the completion that follows reports none because tooLarge is
        // set.
        if (cancel) task.cancel();
    }

    void didCompleteWithError(host::net::UrlSession&, host::net::DataTask& task,
                              const std::optional<host::net::UrlError>& error) override {
        Task entry;
        {
            std::lock_guard lock(m_mutex);
            auto found = m_tasks.find(task.taskIdentifier());
            if (found == m_tasks.end()) return;
            // The entry is erased under the lock, so each completion runs at most once, and it
            // runs after the lock is released.
            entry = std::move(found->second);
            m_tasks.erase(found);
        }
        if (error || entry.tooLarge) {
            entry.completion(std::nullopt);
        } else {
            entry.completion(std::move(entry.body));
        }
    }

private:
    struct Task {
        Completion completion;
        std::string body;
        bool tooLarge = false;
    };

    std::shared_ptr<host::net::UrlSession> m_session;
    std::mutex m_mutex;
    std::map<uint64_t, Task> m_tasks; // guarded by m_mutex
};

} // namespace

std::shared_ptr<ChannelPromoImage> ChannelPromoImage::initWithUrl(const std::string& url, const std::string& name,
                                                                  const std::shared_ptr<host::ui::View>& container) {
    // The constructor is private, and start relies on shared_from_this, so the shared_ptr must own
    // the object before start runs.
    std::shared_ptr<ChannelPromoImage> image(new ChannelPromoImage(name, container));
    image->start(url);
    return image;
}

ChannelPromoImage::~ChannelPromoImage() = default;

void ChannelPromoImage::setTimeoutSecondsForTesting(double seconds) {
    // Zero or a negative value restores the ten-second default.
    timeoutSeconds() = seconds > 0 ? seconds : TIMEOUT_SECONDS;
}

size_t ChannelPromoImage::downloadsInFlightForTesting() {
    return downloadsInFlight().load();
}

void ChannelPromoImage::start(const std::string& url) {
    // Weak, so a pending download does not keep the image object alive.
    std::weak_ptr<ChannelPromoImage> weak = shared_from_this();
    ++downloadsInFlight();
    // Counts the download out when the block on the main queue has run or is dropped.
    std::shared_ptr<void> inFlight(nullptr, [](void*) { --downloadsInFlight(); });
    Downloads::shared().start(url, [weak, inFlight](std::optional<std::string> body) {
        // Back on the main queue; an image object that is gone by then hears nothing.
        host::base::dispatchAsyncMain([weak, inFlight, body = std::move(body)]() mutable {
            if (auto self = weak.lock()) self->finished(std::move(body));
            // Released here so the count drops as soon as the outcome is handled, not when the
            // block itself is destroyed.
            inFlight.reset();
        });
    });
}

void ChannelPromoImage::finished(std::optional<std::string> body) {
    // A failed download leaves the button without an image and the delegate unaware.
    if (!body) {
        cleanupImageData();
        return;
    }
    m_imageData = std::move(*body);
    const auto screen = host::device::mainScreen();
    // Decoded at the main screen's scale, or at 1.0 when there is no screen.
    auto image = host::ui::Image::imageWithData(m_imageData, screen ? screen->scale : 1.0);
    cleanupImageData();
    // Only a picture that decodes counts as shown.
    if (!image) return;
    m_image = image;
    // If the container is gone or is not a Button, the image is kept but set on nothing.
    if (auto button = std::dynamic_pointer_cast<host::ui::Button>(m_imageContainer.lock())) {
        button->setBackgroundImage(image, host::ui::CONTROL_STATE_NORMAL);
    }
    if (m_delegate && !m_elementName.empty()) m_delegate->promoImageDidLoaded(m_elementName);
}
