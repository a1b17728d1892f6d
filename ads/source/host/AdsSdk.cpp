#include "ads/AdsSdk.h"

#include <utility>

#include "host/base/RunLoop.h"

namespace kcs::ads {

namespace {

// Forwards an adaptor's reports to the bridge's listener, with the bridge as first argument.
// Reports while no listener is set are dropped.
class AdsSdkDelegate final : public AdsSdkInterfaceDelegate {
public:
    explicit AdsSdkDelegate(AdsSdk* iface) : m_iface(iface) {}

    void setListener(AdsSdk::Listener* listener) { m_listener = listener; }

    void onAdReady(bool ready) override {
        if (m_listener) m_listener->onAdReady(*m_iface, ready);
    }
    void onAdShown() override {
        if (m_listener) m_listener->onAdShown(*m_iface);
    }
    void onAdHidden(bool completed) override {
        if (m_listener) m_listener->onAdHidden(*m_iface, completed);
    }
    void onClick() override {
        if (m_listener) m_listener->onClick(*m_iface);
    }
    void onAdSizeChanged(int width, int height) override {
        if (m_listener) m_listener->onAdSizeChanged(*m_iface, width, height);
    }
    void onCachingRequest(const std::string& url, const std::string& extension) override {
        if (m_listener) m_listener->onCachingRequest(*m_iface, url, extension);
    }
    void onUrlOpenRequest(const std::string& url) override {
        if (m_listener) m_listener->onUrlOpenRequest(*m_iface, url);
    }

private:
    AdsSdk* m_iface;                           // the bridge that owns this delegate
    AdsSdk::Listener* m_listener = nullptr;    // not owned
};

// Keeps `adaptor` and `delegate` alive until the next turn of the main queue: a report that led
// here may still be running inside them.
void releaseLater(std::shared_ptr<AdsSdkInterface> adaptor, std::shared_ptr<AdsSdkDelegate> delegate) {
    if (!adaptor && !delegate) return;
    host::base::MainRunLoop::shared().post(
        [adaptor = std::move(adaptor), delegate = std::move(delegate)]() mutable {
            adaptor.reset();
            delegate.reset();
        });
}

} // namespace

class AdsSdk::Impl : public lang::Object {
public:
    Impl(AdsSdk* iface, int adType) : delegate(std::make_shared<AdsSdkDelegate>(iface)), adType(adType) {}
    ~Impl() override {
        detachAdaptor();
        delegate->setListener(nullptr);
        releaseLater(nullptr, std::move(delegate));
    }

    // Stops the adaptor's reports at once and lets it go on the next turn.
    void detachAdaptor() {
        if (!adaptor) return;
        adaptor->setDelegate(nullptr);
        releaseLater(std::move(adaptor), nullptr);
        adaptor.reset();
    }

    std::shared_ptr<AdsSdkInterface> adaptor;
    std::shared_ptr<AdsSdkDelegate> delegate;
    const int adType;
};

AdsSdk::AdsSdk(int adType) : m_impl(lang::makePtr<Impl>(this, adType)) {}

AdsSdk::~AdsSdk() = default;

void AdsSdk::setListener(Listener* listener) {
    m_impl->delegate->setListener(listener);
}

void AdsSdk::load(const std::string& sdkName, const std::string& config) {
    m_impl->detachAdaptor();
    if (const AdsSdkFactory factory = findAdsSdk(sdkName + "Sdk")) m_impl->adaptor = factory(m_impl->adType);
    if (!m_impl->adaptor) {
        m_impl->delegate->onAdReady(false);
        return;
    }
    // Held here too: the adaptor may report at once, and the listener may drop this bridge.
    const std::shared_ptr<AdsSdkInterface> adaptor = m_impl->adaptor;
    adaptor->setDelegate(m_impl->delegate.get());
    adaptor->load(jsonToDictionary(config));
}

void AdsSdk::poke() {
    if (const auto adaptor = m_impl->adaptor) adaptor->poke();
}

void AdsSdk::present() {
    if (const auto adaptor = m_impl->adaptor) adaptor->present();
}

void AdsSdk::dismiss() {
    if (const auto adaptor = m_impl->adaptor) adaptor->dismiss();
}

void AdsSdk::setCachingResult(const std::string& path, bool success) {
    const auto adaptor = m_impl->adaptor;
    if (auto* caching = dynamic_cast<AdsSdkCachingResult*>(adaptor.get())) caching->setCachingResult(path, success);
}

int AdsSdk::getAdTypeForTesting() const {
    return m_impl->adType;
}

} // namespace kcs::ads
