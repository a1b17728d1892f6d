#pragma once

#include <functional>
#include <memory>
#include <string>

#include "util/JSON.h"

namespace kcs {

class IdentitySessionBase;

namespace core {
class AsyncServiceBase;
}

// The remote key/value settings of a signed-in session, as strings: fetched once from the
// configuration service when first asked, kept in memory and copied into the registry ("cloud" /
// "session_configuration", shared by every instance), so that a launch without network starts from
// the last known values. Callbacks are always posted to the event thread, never called before the
// call that asked for them returns.
// Thread-safe: any thread may call; the values are guarded by the configuration's own lock, which is
// never held while a callback is posted or run.
class Configuration {
public:
    using ValueCallback = std::function<void(const std::string& key, const std::string& value)>;
    using ErrorCallback = std::function<void(const std::string& message)>;

    // Starts with no values and nothing fetched; reads nothing from the registry until loadStored.
    // A null `session` makes every request end in onError.
    explicit Configuration(const std::shared_ptr<IdentitySessionBase>& session);
    // As above, posting through `owner`: callbacks are delivered only while the owner lives and run
    // holding its lock. `owner` outlives this.
    Configuration(const std::shared_ptr<IdentitySessionBase>& session, core::AsyncServiceBase* owner);
    // Stops the service's network thread first; callbacks not yet delivered are dropped.
    virtual ~Configuration();
    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;

    // The text known for `key` now ("" when none). Before anything has been fetched it also starts
    // fetchConfiguration with callbacks that do nothing, so a later call sees the fetched value.
    virtual std::string fetch(const std::string& key);
    // The text for `key`, "" when absent. Sends nothing.
    virtual std::string get(const std::string& key);
    // Posts onValue(key, text) ("" for a key the configuration lacks) or onError(message). Once
    // fetched, answers from memory; before, sends its own request and answers one update after
    // the answer has been taken. Empty callbacks are skipped.
    virtual void fetch(const std::string& key, const ValueCallback& onValue, const ErrorCallback& onError);
    // Sends one GET for the whole configuration. An answer of 200 to 299 replaces the values whole,
    // is stored byte for byte and posts onSuccess; a failed transfer, another status ("503 Service
    // Unavailable"), a body that is not JSON or an unsupported value posts onError and changes
    // nothing. Calls made before an answer arrives each send their own request.
    virtual void fetchConfiguration(const std::function<void()>& onSuccess, const ErrorCallback& onError);
    // Replaces the values with the stored copy; does nothing when there is none or it cannot be
    // read. Does not count as a fetch.
    virtual void loadStored();
    // Replaces the values with the members of `config` and stores {"config": config} compactly.
    // Throws util::JSON::BadType unless `config` is an Object, kcs::Exception when a member is Null,
    // an Array or an Object; nothing changes then.
    virtual void update(const util::JSON& config);

    class ConfigurationImpl;

private:
    std::unique_ptr<ConfigurationImpl> m_impl;
};

} // namespace kcs
