#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Files.h"
#include "host/base/ThreadAnnotations.h"
#include "io/AppDataStream.h"
#include "io/FileSystem.h"
#include "io/Registry.h"
#include "io/Stream.h"
#include "io/detail/RegistryKey.h"
#include "lang/Log.h"
#include "lang/String.h"
#include "util/AESCipher.h"

namespace io {

// The registry's process-wide state. The analysis sees the recursive mutex as held once; the
// depth counts the nesting.
struct detail::RegistryState {
    host::base::RecursiveMutex mutex;
    util::JSON root TESSEL_GUARDED_BY(mutex); // Null until the first accessor
    int depth TESSEL_GUARDED_BY(mutex) = 0; // accessors alive, all on the thread that holds the mutex
    // The key of this outermost access; none while the settings are broken, and then the file is
    // neither read nor written.
    std::optional<std::vector<uint8_t>> key TESSEL_GUARDED_BY(mutex);
    // Set when the last load found a file that it could not read, which saving would destroy.
    bool fileUnreadable TESSEL_GUARDED_BY(mutex) = false;
    // Held from the outermost accessor's load to the end of its last save.
    detail::FileLock fileLock TESSEL_GUARDED_BY(mutex);
    // Set when this outermost access could not take the file lock: another process may be writing.
    bool lockMissing TESSEL_GUARDED_BY(mutex) = false;
    // Set when an outermost access waited for the lock in vain: another process holds it. Until an
    // access takes the lock again, each one only tries it, without waiting.
    bool heldElsewhere TESSEL_GUARDED_BY(mutex) = false;
};

namespace {

using util::JSON;

// The lock file beside the registry's file that processes sharing one data root take in turn.
constexpr const char* REGISTRY_LOCK_NAME = "tessel.registry.lock";
// How long an outermost accessor waits for another process's accessor before it goes on without
// the lock and saves nothing: far longer than a load and a save take, short enough that a stuck
// process never stalls this one for good. It is waited once while the other process keeps the
// lock: the accessors after it only try.
constexpr int64_t DEFAULT_LOCK_TIMEOUT_MILLIS = 5000;

std::atomic<int64_t> g_lockTimeoutMillis{DEFAULT_LOCK_TIMEOUT_MILLIS};

using Registry = detail::RegistryState;

// Never destroyed, so that an accessor in a thread that outlives static destruction stays safe.
Registry& registry() {
    static Registry* instance = new Registry;
    return *instance;
}

util::AESCipher::Ptr createCipher(const std::vector<uint8_t>& key) {
    return util::AESCipher::create(key, util::AESCipher::KEY_LENGTH_FROM_KEY, util::AESCipher::PAD_MODE_RANDOM);
}

// The plaintext of the file's bytes; empty, and logged, when they do not decrypt. An empty file
// is damaged too: every file the registry writes holds at least one block.
std::string decrypt(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& key) {
    std::vector<uint8_t> plaintext;
    if (bytes.empty() || !createCipher(key)->decrypt(bytes, plaintext)) {
        LANG_LOG("", lang::log::ERROR, "Decrypting Registry failed (file or data corrupted?)");
        return {};
    }
    return std::string(plaintext.begin(), plaintext.end());
}

// Whether nothing at all, not even a link, is at the registry's path: a first launch. A path that
// cannot be examined is not missing, so that opening it reports why.
bool fileIsMissing() {
    try {
        struct stat info {};
        return ::lstat(detail::appDataPath(REGISTRY_FILE_NAME).c_str(), &info) != 0 && errno == ENOENT;
    } catch (const std::exception&) {
        return false;
    }
}

void lockFile(Registry& state) TESSEL_REQUIRES(state.mutex) {
    state.lockMissing = false;
    std::string path;
    int error = 0;
    try {
        path = detail::appDataPath(REGISTRY_LOCK_NAME);
        detail::checkResolvedParent(AppDataFileSystem::getRootPath(), path);
        error = state.fileLock.lock(path, state.heldElsewhere ? 0 : g_lockTimeoutMillis.load());
    } catch (const std::exception&) {
        error = EINVAL;
    }
    if (error == 0) state.heldElsewhere = false;
    // Without the folder there is nothing to guard; the save reports the folder itself.
    if (error == 0 || error == ENOENT) return;
    state.lockMissing = true;
    if (error != ETIMEDOUT) {
        LANG_LOG("", lang::log::ERROR, "Registry lock %s not taken, changes will not be saved: %s", path.c_str(),
                 std::strerror(error));
    } else if (!state.heldElsewhere) {
        state.heldElsewhere = true;
        LANG_LOG("", lang::log::ERROR,
                 "Registry lock %s is held by another process: changes will not be saved until it is free",
                 path.c_str());
    }
}

void readRegistryFromFile(Registry& state) TESSEL_REQUIRES(state.mutex) {
    bool fileRead = false;
    state.fileUnreadable = false;
    // No file is no damage: the root stays the empty Object, and the first save writes the file.
    if (fileIsMissing()) return;
    try {
        std::vector<uint8_t> bytes;
        {
            AppDataInputStream stream(REGISTRY_FILE_NAME);
            readAll(stream, bytes);
        }
        fileRead = true;
        state.root = detail::decodeRegistryFile(bytes, *state.key);
    } catch (const JSON::ParseError& e) {
        // The parse error's own text quotes the decrypted input, which holds tokens.
        LANG_LOG("", lang::log::ERROR, "Registry load failed because the file seems to be corrupted: %s",
                 lang::formatString("Parsing JSON failed! Reason: %s on line %d at byte %zu",
                                    e.getReason().c_str(), e.getLine(), e.getPosition())
                     .c_str());
    } catch (const std::exception& e) {
        LANG_LOG("", lang::log::ERROR, "Registry load failed because the file seems to be corrupted: %s",
                 e.what());
        if (!fileRead) state.fileUnreadable = !fileIsMissing();
    }
}

void saveRegistryToFile(Registry& state) TESSEL_REQUIRES(state.mutex) {
    if (!state.key) return; // the settings are broken, which the process entry reported
    if (state.fileUnreadable) {
        LANG_LOG("", lang::log::ERROR, "Registry not saved: the file exists but could not be read");
        return;
    }
    if (state.lockMissing) {
        LANG_LOG("", lang::log::ERROR, "Registry not saved: its lock was not taken");
        return;
    }
    try {
        const std::string text = state.root.toString(false);
        std::vector<uint8_t> bytes;
        createCipher(*state.key)
            ->encrypt(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), bytes);
        if (!bytes.empty()) {
            // A failed write, close or rename keeps the previous file.
            AppDataOutputStream stream(REGISTRY_FILE_NAME, AppDataOutputStream::DURABLE);
            stream.write(bytes.data(), static_cast<uint32_t>(bytes.size()));
            stream.close();
        }
    } catch (const std::exception& e) {
        LANG_LOG("", lang::log::ERROR, "Registry flush to the file system failed: %s", e.what());
    }
}

// The outermost accessor's start: the root becomes an empty Object, then the file's tree.
void open(Registry& state) TESSEL_REQUIRES(state.mutex) {
    state.root = JSON(JSON::Members{});
    state.key = detail::registryKey();
    state.fileUnreadable = false;
    state.lockMissing = false;
    if (!state.key) return;
    lockFile(state);
    readRegistryFromFile(state);
}

} // namespace

namespace detail {

JSON decodeRegistryFile(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& key) {
    const std::string text = decrypt(bytes, key);
    JSON root = text.empty() ? JSON() : JSON::parse(text);
    // Any other top would make every member access throw, and be saved back as it is.
    if (root.getType() != JSON::Type::Null) root.checkType(JSON::Type::Object);
    return root;
}

void setRegistryLockTimeoutForTesting(int64_t timeoutMillis) {
    g_lockTimeoutMillis.store(timeoutMillis < 0 ? DEFAULT_LOCK_TIMEOUT_MILLIS : timeoutMillis);
    if (timeoutMillis >= 0) return;
    Registry& state = registry();
    host::base::RecursiveMutexLock lock(state.mutex);
    state.heldElsewhere = false;
}

} // namespace detail

// The lock is taken here and released in the destructor, which the analysis cannot follow.
RegistryAccessor::RegistryAccessor() TESSEL_NO_THREAD_SAFETY_ANALYSIS : m_registry(&registry()) {
    Registry& state = *m_registry;
    state.mutex.lock();
    if (state.depth++ == 0) {
        try {
            open(state);
        } catch (...) { // only a log listener's own exception gets here
            state.fileLock.unlock();
            --state.depth;
            state.mutex.unlock();
            throw;
        }
    }
}

RegistryAccessor::~RegistryAccessor() TESSEL_NO_THREAD_SAFETY_ANALYSIS {
    Registry& state = *m_registry;
    try {
        saveRegistryToFile(state);
    } catch (...) { // only a log listener's own exception gets here
    }
    if (--state.depth == 0) state.fileLock.unlock();
    state.mutex.unlock();
}

// Valid only while an accessor lives on the calling thread, which the analysis cannot see.
util::JSON& RegistryAccessor::getRoot() TESSEL_NO_THREAD_SAFETY_ANALYSIS {
    return registry().root;
}

} // namespace io
