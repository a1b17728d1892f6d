/*
 * Maps provider names to adaptors and passes purchases out to them. createAppTrackSdk searches the
 * test table before the built-in one, so a test registration hides a built-in adaptor of the same
 * name. Each AppTrackSdk owns one Impl, which creates its adaptor lazily and, while it holds a
 * non-empty sale token, sits in a process-wide registry. The first Impl connects a single listener
 * to the purchase event. Each purchase goes to every registered handle whose adaptor takes
 * receipts, under that handle's own token.
 */
#include "apptrack/AppTrackSdk.h"

#include <map>
#include <set>

#include "AdjustSdk.h"
#include "AppTrackSdkInterface.h"
#include "ComScoreSdk.h"
#include "lang/event/EventProcessor.h"

namespace kcs {
namespace {

// The adaptor classes by name. Built here, not by self-registering statics, so that the static
// linker keeps both adaptors.
std::map<std::string, AppTrackSdkFactory>& builtInSdks() {
    // Allocated once and never freed, so the table stays usable up to process exit.
    static auto* table = new std::map<std::string, AppTrackSdkFactory>{
        {"AdjustSdk", [] { return std::make_unique<AdjustSdk>(); }},
        {"ComScoreSdk", [] { return std::make_unique<ComScoreSdk>(); }},
    };
    return *table;
}

std::map<std::string, AppTrackSdkFactory>& testSdks() {
    static auto* table = new std::map<std::string, AppTrackSdkFactory>;
    return *table;
}

} // namespace

std::unique_ptr<AppTrackSdkInterface> createAppTrackSdk(const std::string& className) {
    for (auto* table : {&testSdks(), &builtInSdks()}) {
        auto found = table->find(className);
        if (found != table->end()) return found->second();
    }
    return nullptr;
}

void registerAppTrackSdkForTesting(const std::string& className, AppTrackSdkFactory factory) {
    if (factory) {
        testSdks()[className] = std::move(factory);
    } else {
        testSdks().erase(className);
    }
}

void resetAppTrackSdksForTesting() { testSdks().clear(); }

const PurchaseTrackingEvent& purchaseTrackingEvent() {
    static const auto* event = new PurchaseTrackingEvent();
    return *event;
}

class AppTrackSdk::Impl {
public:
    Impl() { listenOnce(); }
    ~Impl() { registry().erase(this); }

    // Finds the adaptor of `name` when there is none yet.
    AppTrackSdkInterface* adaptor(const std::string& name) {
        // Only the first successful lookup counts: once an adaptor exists, a different name is
        // ignored. A name with no adaptor leaves the pointer null, so the next call looks it up
        // again.
        if (!m_adaptor) m_adaptor = createAppTrackSdk(name + "Sdk");
        return m_adaptor.get();
    }

    void setSaleEventToken(const std::string& token) {
        m_saleEventToken = token;
        if (token.empty()) {
            registry().erase(this);
        } else {
            // The set holds each handle once however many tokens it is given, and a report reads
            // whatever token the handle holds at that moment.
            registry().insert(this);
        }
    }

private:
    // The handles that report purchases, ordered by address. Event thread only.
    static std::set<Impl*>& registry() {
        static auto* handles = new std::set<Impl*>;
        return *handles;
    }

    // The first handle of the process connects the purchase listener, which stays for the
    // process's life.
    static void listenOnce() {
        static auto* link = new lang::Ptr<lang::event::Link>(lang::event::EventProcessor::getDefault().doListen(
            purchaseTrackingEvent(),
            [](const std::string& amount, const std::string& currency, int /*state*/,
               const std::vector<uint8_t>& receipt, const std::string& transactionId) {
                reportPurchase(amount, currency, receipt, transactionId);
            },
            true, nullptr));
        (void)link;
    }

    static void reportPurchase(const std::string& amount, const std::string& currency,
                               const std::vector<uint8_t>& receipt, const std::string& transactionId) {
        // A copy: an adaptor's call may end a handle, which then leaves the registry.
        const std::set<Impl*> handles = registry();
        for (Impl* handle : handles) {
            // A handle destroyed by an earlier adaptor call in this same loop has already left the
            // registry, so it is skipped instead of used.
            if (!registry().count(handle)) continue;
            // A handle with no adaptor (the cast of null gives null), or whose adaptor lacks the
            // receipt interface, is skipped but stays registered.
            auto* sales = dynamic_cast<AppTrackSdkReceiptSales*>(handle->m_adaptor.get());
            if (!sales) continue;
            sales->saleWithReceipt(handle->m_saleEventToken, amount, currency, receipt, transactionId);
        }
    }

    std::unique_ptr<AppTrackSdkInterface> m_adaptor;
    std::string m_saleEventToken;
};

AppTrackSdk::AppTrackSdk() : m_impl(std::make_unique<Impl>()) {}

AppTrackSdk::~AppTrackSdk() = default;

bool AppTrackSdk::isEnabledByDefault(const std::string& name) {
    auto* adaptor = m_impl->adaptor(name);
    return adaptor && adaptor->isEnabledByDefault();
}

void AppTrackSdk::load(const std::string& name, const std::string& key, const std::string& publisherId, bool debug) {
    if (auto* adaptor = m_impl->adaptor(name)) adaptor->load(key, publisherId, debug);
}

void AppTrackSdk::setSaleEventToken(const std::string& token) { m_impl->setSaleEventToken(token); }

} // namespace kcs
