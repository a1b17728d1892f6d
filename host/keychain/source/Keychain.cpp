#include "host/keychain/Keychain.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "KeychainFile.h"
#include "host/base/AppFolders.h"
#include "host/base/Files.h"
#include "host/base/ThreadAnnotations.h"

namespace host::keychain {
namespace {

using nlohmann::json;

constexpr const char* FILE_NAME = "keychain.json";
constexpr int FORMAT_VERSION = 1;
// The store's folders are private to the user running it.
constexpr mode_t PRIVATE_FOLDER_MODE = 0700;

// Serialises the operations of this process: each reads the file, changes it and writes it back.
base::Mutex g_mutex;

// A status, or the items of the store's file.
struct Store {
    OSStatus status = SUCCESS;
    std::vector<Item> items;
};

// Outside the app data, so that items survive a reinstall.
std::string storeDirectory() {
    return base::userFolder("TESSEL_KEYCHAIN_DIR", "XDG_STATE_HOME", ".local/state", "tessel-keychain");
}

bool matches(const Item& item, const Query& query) {
    return item.itemClass == query.itemClass && item.service == query.service &&
           item.account == query.account;
}

const char* className(ItemClass itemClass) {
    switch (itemClass) {
        case ItemClass::GENERIC_PASSWORD: return "genp";
    }
    return "";
}

const char* accessibilityName(Accessibility accessible) {
    switch (accessible) {
        case Accessibility::WHEN_UNLOCKED: return "WhenUnlocked";
        case Accessibility::AFTER_FIRST_UNLOCK: return "AfterFirstUnlock";
        case Accessibility::ALWAYS: return "Always";
    }
    return "";
}

std::string toHex(const std::string& bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        hex += DIGITS[byte >> 4];
        hex += DIGITS[byte & 0x0F];
    }
    return hex;
}

// Throws nlohmann::json::exception or std::invalid_argument for anything but a stored item.
Item decodeItem(const json& stored) {
    Item item;
    if (stored.at("class").get<std::string>() != className(ItemClass::GENERIC_PASSWORD)) {
        throw std::invalid_argument("unknown class");
    }
    item.service = stored.at("service").get<std::string>();
    item.account = stored.at("account").get<std::string>();
    item.accessGroup = stored.at("accessGroup").get<std::string>();
    const std::string accessible = stored.at("accessible").get<std::string>();
    if (accessible == accessibilityName(Accessibility::WHEN_UNLOCKED)) {
        item.accessible = Accessibility::WHEN_UNLOCKED;
    } else if (accessible == accessibilityName(Accessibility::AFTER_FIRST_UNLOCK)) {
        item.accessible = Accessibility::AFTER_FIRST_UNLOCK;
    } else if (accessible == accessibilityName(Accessibility::ALWAYS)) {
        item.accessible = Accessibility::ALWAYS;
    } else {
        throw std::invalid_argument("unknown accessibility");
    }
    std::optional<std::string> data = base::hexDecode(stored.at("data").get<std::string>());
    if (!data) throw std::invalid_argument("not hex");
    item.data = std::move(*data);
    return item;
}

// A missing file is an empty store.
Store load(const std::string& path) TESSEL_REQUIRES(g_mutex) {
    if (path.empty()) return {IO_ERROR, {}};
    std::string text;
    bool missing = false;
    if (!base::readWholeFile(path, text, &missing)) return {missing ? SUCCESS : IO_ERROR, {}};
    Store store;
    store.status = detail::decodeStore(text, store.items);
    if (store.status != SUCCESS) store.items.clear();
    return store;
}

} // namespace

namespace detail {

OSStatus decodeStore(const std::string& text, std::vector<Item>& items) {
    Store store;
    // The parser's messages quote the text around an error; they are dropped with the exception.
    try {
        json root = json::parse(text);
        if (root.at("version").get<int>() != FORMAT_VERSION) return DECODE_ERROR;
        const json& stored = root.at("items");
        if (!stored.is_array()) return DECODE_ERROR;
        for (const json& item : stored) store.items.push_back(decodeItem(item));
    } catch (const std::exception&) {
        return DECODE_ERROR;
    }
    items = std::move(store.items);
    return SUCCESS;
}

} // namespace detail

namespace {

// Replaces the file durably through host::base's atomic writer.
OSStatus save(const std::string& path, const std::vector<Item>& items) TESSEL_REQUIRES(g_mutex) {
    std::string text;
    try {
        json root = {{"version", FORMAT_VERSION}, {"items", json::array()}};
        for (const Item& item : items) {
            root["items"].push_back({{"class", className(item.itemClass)},
                                     {"service", item.service},
                                     {"account", item.account},
                                     {"accessGroup", item.accessGroup},
                                     {"accessible", accessibilityName(item.accessible)},
                                     {"data", toHex(item.data)}});
        }
        text = root.dump(1) + "\n";
    } catch (const json::exception&) {
        return PARAM_ERROR; // a name that is not UTF-8
    }

    const std::string directory = path.substr(0, path.rfind('/'));
    if (!base::makeFolders(directory, PRIVATE_FOLDER_MODE)) return IO_ERROR;
    return base::writeFileAtomically(path, text) ? SUCCESS : IO_ERROR;
}

} // namespace

std::string storePath() {
    std::string directory = storeDirectory();
    return directory.empty() ? "" : directory + "/" + FILE_NAME;
}

OSStatus copyMatching(const Query& query, Item* result) {
    base::MutexLock lock(g_mutex);
    Store store = load(storePath());
    if (store.status != SUCCESS) return store.status;
    for (const Item& item : store.items) {
        if (!matches(item, query)) continue;
        if (result) *result = item;
        return SUCCESS;
    }
    return ITEM_NOT_FOUND;
}

OSStatus add(const Item& item, Item* stored) {
    base::MutexLock lock(g_mutex);
    const std::string path = storePath();
    Store store = load(path);
    if (store.status != SUCCESS) return store.status;
    const Query query{item.itemClass, item.service, item.account};
    for (const Item& existing : store.items) {
        if (matches(existing, query)) return DUPLICATE_ITEM;
    }
    Item added = item;
    if (added.accessGroup.empty()) added.accessGroup = DEFAULT_ACCESS_GROUP;
    store.items.push_back(added);
    OSStatus status = save(path, store.items);
    if (status == SUCCESS && stored) *stored = std::move(added);
    return status;
}

OSStatus update(const Query& query, const Changes& changes) {
    base::MutexLock lock(g_mutex);
    const std::string path = storePath();
    Store store = load(path);
    if (store.status != SUCCESS) return store.status;
    bool found = false;
    for (Item& item : store.items) {
        if (!matches(item, query)) continue;
        found = true;
        if (changes.accessible) item.accessible = *changes.accessible;
        if (changes.data) item.data = *changes.data;
    }
    return found ? save(path, store.items) : ITEM_NOT_FOUND;
}

OSStatus remove(const Query& query) {
    base::MutexLock lock(g_mutex);
    const std::string path = storePath();
    Store store = load(path);
    if (store.status != SUCCESS) return store.status;
    size_t before = store.items.size();
    std::erase_if(store.items, [&](const Item& item) { return matches(item, query); });
    return store.items.size() == before ? ITEM_NOT_FOUND : save(path, store.items);
}

} // namespace host::keychain
