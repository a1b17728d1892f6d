#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ads/AdsSdk.h"

namespace kcs::ads {

// An adaptor that records what the bridge asks of it and reports on demand. Each instance adds
// itself to `made`, so a test reaches the adaptors its bridge created.
class FakeAdaptor : public AdsSdkInterface {
public:
    explicit FakeAdaptor(int adType) : adType(adType) {}

    void setDelegate(AdsSdkInterfaceDelegate* d) override {
        calls.push_back(d ? "setDelegate" : "setDelegate none");
        delegate = d;
    }
    void load(const std::map<std::string, std::string>& c) override {
        calls.push_back("load");
        config = c;
        if (onLoad) onLoad(*this);
    }
    void poke() override {
        calls.push_back("poke");
        if (onPoke) onPoke(*this);
    }
    void present() override {
        calls.push_back("present");
        if (onPresent) onPresent(*this);
    }
    void dismiss() override { calls.push_back("dismiss"); }

    const int adType;
    AdsSdkInterfaceDelegate* delegate = nullptr;
    std::map<std::string, std::string> config;
    std::vector<std::string> calls;
    std::function<void(FakeAdaptor&)> onLoad;
    std::function<void(FakeAdaptor&)> onPoke;
    std::function<void(FakeAdaptor&)> onPresent;
};

// A fake that also takes download results.
class FakeCachingAdaptor : public FakeAdaptor, public AdsSdkCachingResult {
public:
    using FakeAdaptor::FakeAdaptor;
    void setCachingResult(const std::string& path, bool success) override {
        calls.push_back(std::string("cachingResult ") + (success ? "ok " : "failed ") + "[" + path + "]");
        cachingPath = path;
    }
    std::string cachingPath;
};

// Registers fake factories under class names for one test and forgets them afterwards. Every
// adaptor made is kept (weakly) in `made`, in order.
class FakeAdaptorRegistration {
public:
    FakeAdaptorRegistration() = default;
    ~FakeAdaptorRegistration() {
        for (const auto& name : m_names) unregisterAdsSdkForTesting(name);
    }
    FakeAdaptorRegistration(const FakeAdaptorRegistration&) = delete;
    FakeAdaptorRegistration& operator=(const FakeAdaptorRegistration&) = delete;

    // `serves` decides which ad types get an adaptor.
    template <class Adaptor = FakeAdaptor>
    void add(const std::string& className, std::function<bool(int)> serves = [](int) { return true; }) {
        m_names.push_back(className);
        registerAdsSdk(className, [this, serves](int adType) -> std::shared_ptr<AdsSdkInterface> {
            if (!serves(adType)) return nullptr;
            auto adaptor = std::make_shared<Adaptor>(adType);
            if (onMake) onMake(*adaptor);
            made.push_back(adaptor);
            return adaptor;
        });
    }

    // The latest adaptor made, or null when it is gone.
    std::shared_ptr<FakeAdaptor> latest() const { return made.empty() ? nullptr : made.back().lock(); }

    std::vector<std::weak_ptr<FakeAdaptor>> made;
    std::function<void(FakeAdaptor&)> onMake;

private:
    std::vector<std::string> m_names;
};

// Records the bridge's listener calls as lines.
class RecordingSdkListener : public AdsSdk::Listener {
public:
    void onAdReady(AdsSdk& sdk, bool ready) override { add(sdk, ready ? "ready" : "not ready"); }
    void onAdShown(AdsSdk& sdk) override { add(sdk, "shown"); }
    void onAdHidden(AdsSdk& sdk, bool completed) override { add(sdk, completed ? "hidden completed" : "hidden"); }
    void onClick(AdsSdk& sdk) override { add(sdk, "click"); }
    void onAdSizeChanged(AdsSdk& sdk, int width, int height) override {
        add(sdk, "size " + std::to_string(width) + "x" + std::to_string(height));
    }
    void onCachingRequest(AdsSdk& sdk, const std::string& url, const std::string& extension) override {
        add(sdk, "caching " + url + " " + extension);
    }
    void onUrlOpenRequest(AdsSdk& sdk, const std::string& url) override { add(sdk, "open " + url); }

    std::vector<std::string> lines;
    std::vector<AdsSdk*> sdks;
    // Runs after each recorded call: a place to drop the bridge.
    std::function<void()> after;

private:
    void add(AdsSdk& sdk, std::string line) {
        lines.push_back(std::move(line));
        sdks.push_back(&sdk);
        if (after) after();
    }
};

} // namespace kcs::ads
