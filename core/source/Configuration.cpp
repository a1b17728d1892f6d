#include "core/Configuration.h"

#include <cstdint>
#include <map>
#include <utility>

#include "core/AsyncServiceBase.h"
#include "core/Exception.h"
#include "core/IdentitySession.h"
#include "core/Registry.h"
#include "core/ServiceRequest.h"
#include "core/Utils.h"
#include "core/detail/ConfigurationValues.h"
#include "host/base/ThreadAnnotations.h"
#include "lang/Time.h"
#include "net/HttpStatusCode.h"

namespace kcs {
namespace core::detail {
namespace {

std::string valueText(const util::JSON& value) {
    switch (value.getType()) {
        case util::JSON::Type::Bool: return boolToString(value.getBool());
        case util::JSON::Type::Number: {
            // Negative values keep their sign rather than wrapping to twenty digits.
            const int64_t integer = value.getNumber().integer;
            return integer >= 0 ? uint64ToString(static_cast<uint64_t>(integer)) : std::to_string(integer);
        }
        case util::JSON::Type::String: return value.getString();
        default:
            throw Exception("JSON parse error when parsing session configuration: unsupported property value type");
    }
}

} // namespace

ConfigurationValues readConfigurationObject(const util::JSON& object) {
    ConfigurationValues values;
    for (const auto& [key, value] : object.getMembers()) values.emplace(key, valueText(value));
    return values;
}

ConfigurationValues readConfigurationDocument(const std::string& text) {
    const util::JSON document = util::JSON::parse(text);
    const util::JSON* config = document.findMemberOfType("config", util::JSON::Type::Object);
    return config ? readConfigurationObject(*config) : ConfigurationValues{};
}

} // namespace core::detail

using core::detail::ConfigurationValues;

// The service behind the handle. Thread-safe: the state's lock guards the values and the fetch
// time and is never held while something is posted (posting takes the owner's lock, under which
// the owner's callbacks take the state's lock).
class Configuration::ConfigurationImpl : public core::AsyncServiceBase {
public:
    ConfigurationImpl(std::shared_ptr<IdentitySessionBase> session, core::AsyncServiceBase* owner,
                      bool lockOnCallback)
        : AsyncServiceBase(owner, lockOnCallback),
          m_session(std::move(session)),
          m_poster{owner ? owner : this, lockOnCallback} {}
    std::string fetch(const std::string& key) {
        std::string text;
        if (!m_state->read(key, text)) fetchConfiguration({}, {});
        return text;
    }

    std::string get(const std::string& key) {
        std::string text;
        m_state->read(key, text);
        return text;
    }

    void fetch(const std::string& key, const ValueCallback& onValue, const ErrorCallback& onError) {
        try {
            std::string text;
            if (m_state->read(key, text)) {
                m_poster.postValue(onValue, key, text);
                return;
            }
            // Runs on the event thread once the answer has been taken, and answers from it. It
            // may outlive this service (an owner's callbacks live as long as the owner), so it
            // holds nothing of it but a weak reference to the values.
            auto onFetched = [state = std::weak_ptr<State>(m_state), poster = m_poster, key, onValue] {
                std::string text;
                if (auto alive = state.lock()) {
                    alive->read(key, text);
                    poster.postValue(onValue, key, text);
                }
            };
            fetchConfiguration(onFetched, onError);
        } catch (const Exception& e) {
            m_poster.postError(onError, e.what());
        } catch (const util::JSON::JSONException& e) {
            m_poster.postError(onError, e.what());
        }
    }

    void fetchConfiguration(const std::function<void()>& onSuccess, const ErrorCallback& onError) {
        const ServiceRequest request("configuration", "1.0", "sessions/my");
        // The answer runs on the delivery thread, which stops before the members go; a refusal runs
        // on the event thread, possibly after this service, so it holds only the poster.
        httpGet(
            m_session, request,
            [this, onSuccess, onError](net::HttpResponse response) { onResponse(response, onSuccess, onError); },
            [poster = m_poster, onError](const net::HttpError&& error) { poster.postError(onError, error.message); },
            false);
    }

    void loadStored() {
        host::base::MutexLock lock(m_state->lock);
        try {
            m_state->values = core::detail::readConfigurationDocument(core::getCloudValue(STORED_KEY));
        } catch (...) {
            // Nothing stored, or nothing readable: the values stay.
        }
    }

    void update(const util::JSON& config) {
        config.checkType(util::JSON::Type::Object);
        ConfigurationValues values = core::detail::readConfigurationObject(config);
        util::JSON document{util::JSON::Members{}};
        document.insert("config", config);
        const std::string text = document.toString();
        host::base::MutexLock lock(m_state->lock);
        m_state->values = std::move(values);
        m_state->fetchTimeSeconds = lang::getWallClockSeconds();
        store(text);
        m_state->fetchTimeSeconds = lang::getWallClockSeconds();
    }

private:
    // The registry key of the stored copy, in the "cloud" section.
    static constexpr const char* STORED_KEY = "session_configuration";

    struct State {
        host::base::Mutex lock;
        ConfigurationValues values TESSEL_GUARDED_BY(lock);
        int64_t fetchTimeSeconds TESSEL_GUARDED_BY(lock) = 0; // wall-clock seconds, 0 until fetched

        // Sets `text` to the key's text ("" when absent); true once fetched.
        bool read(const std::string& key, std::string& text) {
            host::base::MutexLock guard(lock);
            auto found = values.find(key);
            text = found == values.end() ? std::string() : found->second;
            return fetchTimeSeconds != 0;
        }
    };

    // Posts through the owner with this service's lock flag. A value.
    struct Poster {
        core::AsyncServiceBase* owner;
        bool lockOnCallback;

        void post(const std::function<void()>& callback) const { owner->doPostEventDelay(0.0f, callback, lockOnCallback); }
        void postValue(const ValueCallback& onValue, const std::string& key, const std::string& text) const {
            if (onValue) post([onValue, key, text] { onValue(key, text); });
        }
        void postError(const ErrorCallback& onError, const std::string& message) const {
            if (onError) post([onError, message] { onError(message); });
        }
    };

    // The answer, on the delivery thread.
    void onResponse(const net::HttpResponse& response, const std::function<void()>& onSuccess,
                    const ErrorCallback& onError) {
        // An error answer carries no configuration: taking it would wipe every user's values.
        if (response.statusCode < 200 || response.statusCode > 299) {
            m_poster.postError(onError, net::toString(static_cast<net::HttpStatusCode>(response.statusCode)));
            return;
        }
        try {
            ConfigurationValues values = core::detail::readConfigurationDocument(response.body);
            host::base::MutexLock lock(m_state->lock);
            m_state->values = std::move(values);
            store(response.body);
            m_state->fetchTimeSeconds = lang::getWallClockSeconds();
        } catch (const Exception& e) {
            return m_poster.postError(onError, e.what());
        } catch (const util::JSON::JSONException& e) {
            return m_poster.postError(onError, e.what());
        } catch (...) {
            return m_poster.postError(onError, "Unable to parse configuration response");
        }
        if (onSuccess) m_poster.post(onSuccess);
    }

    // Under the state's lock, which is taken before the registry's. A registry that cannot be
    // written leaves the values in memory replaced all the same.
    static void store(const std::string& text) {
        try {
            core::setCloudValue(STORED_KEY, text);
        } catch (...) {
        }
    }

    const std::shared_ptr<IdentitySessionBase> m_session;
    const std::shared_ptr<State> m_state = std::make_shared<State>();
    const Poster m_poster;
    // Last: destroyed first, so no answer reaches the members above while they go.
    core::ServiceLifetime m_lifetime{*this};
};

Configuration::Configuration(const std::shared_ptr<IdentitySessionBase>& session)
    : m_impl(std::make_unique<ConfigurationImpl>(session, nullptr, false)) {}

Configuration::Configuration(const std::shared_ptr<IdentitySessionBase>& session, core::AsyncServiceBase* owner)
    : m_impl(std::make_unique<ConfigurationImpl>(session, owner, true)) {}

Configuration::~Configuration() = default;

std::string Configuration::fetch(const std::string& key) {
    return m_impl->fetch(key);
}

std::string Configuration::get(const std::string& key) {
    return m_impl->get(key);
}

void Configuration::fetch(const std::string& key, const ValueCallback& onValue, const ErrorCallback& onError) {
    m_impl->fetch(key, onValue, onError);
}

void Configuration::fetchConfiguration(const std::function<void()>& onSuccess, const ErrorCallback& onError) {
    m_impl->fetchConfiguration(onSuccess, onError);
}

void Configuration::loadStored() {
    m_impl->loadStored();
}

void Configuration::update(const util::JSON& config) {
    m_impl->update(config);
}

} // namespace kcs
