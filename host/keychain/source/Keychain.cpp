/*
 * Implements the keychain operations over one record file: each operation takes the process-wide
 * mutex, loads the whole file into a vector of items, searches or changes that vector, and writes
 * it all back when it changed. A missing file loads as an empty store, while a file that cannot be
 * read or decoded returns its status before any write, so it is left as it is. Items are stored as
 * string records whose names map to and from the enums, with the data kept as lower-case hex so
 * any bytes survive. An item is named by class, service and account together.
 */
#include "host/keychain/Keychain.h"

#include <map>
#include <optional>
#include <vector>

#include "host/base/AppFolders.h"
#include "host/base/Files.h"
#include "host/base/RecordFile.h"
#include "host/base/ThreadAnnotations.h"
#include "host/keychain/detail/KeychainFile.h"

namespace host::keychain {
namespace {

constexpr const char* FILE_NAME = "keychain.json";
// decodeStore rejects a file of any other version.
constexpr int FORMAT_VERSION = 1;
constexpr const char* ITEMS_KEY = "items";
// The store's folders are private to the user running it.
constexpr mode_t PRIVATE_FOLDER_MODE = 0700;

// Serialises the operations of this process: each reads the file, changes it and writes it back.
base::Mutex g_mutex;

// A status, or the items of the store's file.
struct Store {
    // The items mean something only when status is SUCCESS; load leaves them empty otherwise.
    OSStatus status = SUCCESS;
    std::vector<Item> items;
};

// Outside the app data, so that items survive a reinstall.
std::string storeDirectory() {
    return base::userFolder("TESSEL_KEYCHAIN_DIR", "XDG_STATE_HOME", ".local/state", "tessel-keychain");
}

// Access group, accessibility and data play no part in naming an item.
bool matches(const Item& item, const Query& query) {
    return item.itemClass == query.itemClass && item.service == query.service &&
           item.account == query.account;
}

const char* className(ItemClass itemClass) {
    switch (itemClass) {
        case ItemClass::GENERIC_PASSWORD: return "genp";
    }
    // Reached only for a value outside the enum.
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
        // High nibble then low, so byte 0x3F becomes 3f and the text is twice the byte count.
        hex += DIGITS[byte >> 4];
        hex += DIGITS[byte & 0x0F];
    }
    return hex;
}

// The item of one stored record; none for anything this store did not write.
std::optional<Item> decodeItem(const std::map<std::string, std::string>& stored) {
    const auto field = [&](const char* name) -> const std::string* {
        auto found = stored.find(name);
        return found == stored.end() ? nullptr : &found->second;
    };
    const std::string* itemClass = field("class");
    const std::string* service = field("service");
    const std::string* account = field("account");
    const std::string* accessGroup = field("accessGroup");
    const std::string* accessible = field("accessible");
    const std::string* data = field("data");
    // All six fields must be present; any extra field in the record is ignored.
    if (!itemClass || !service || !account || !accessGroup || !accessible || !data) return std::nullopt;
    if (*itemClass != className(ItemClass::GENERIC_PASSWORD)) return std::nullopt;
    Item item;
    item.service = *service;
    item.account = *account;
    item.accessGroup = *accessGroup;
    // Only the three names written by accessibilityName are accepted; any other spelling rejects
    // the record.
    if (*accessible == accessibilityName(Accessibility::WHEN_UNLOCKED)) {
        item.accessible = Accessibility::WHEN_UNLOCKED;
    } else if (*accessible == accessibilityName(Accessibility::AFTER_FIRST_UNLOCK)) {
        item.accessible = Accessibility::AFTER_FIRST_UNLOCK;
    } else if (*accessible == accessibilityName(Accessibility::ALWAYS)) {
        item.accessible = Accessibility::ALWAYS;
    } else {
        return std::nullopt;
    }
    std::optional<std::string> bytes = base::hexDecode(*data);
    // Data that hexDecode cannot decode rejects the record.
    if (!bytes) return std::nullopt;
    item.data = std::move(*bytes);
    return item;
}

// A missing file is an empty store.
Store load(const std::string& path) TESSEL_REQUIRES(g_mutex) {
    // An empty path means no folder could be named; it becomes IO_ERROR here, so save is never
    // reached with it.
    if (path.empty()) return {IO_ERROR, {}};
    std::string text;
    bool missing = false;
    // A file that does not exist is an empty store with SUCCESS; any other read failure is
    // IO_ERROR.
    if (!base::readWholeFile(path, text, &missing)) return {missing ? SUCCESS : IO_ERROR, {}};
    Store store;
    store.status = detail::decodeStore(text, store.items);
    if (store.status != SUCCESS) store.items.clear();
    return store;
}

} // namespace

namespace detail {

OSStatus decodeStore(const std::string& text, std::vector<Item>& items) {
    std::optional<base::RecordFile> file = base::parseRecordFile(text, ITEMS_KEY);
    // A parse failure or another version rejects the whole file.
    if (!file || file->version != FORMAT_VERSION) return DECODE_ERROR;
    std::vector<Item> decoded;
    for (const auto& record : file->records) {
        std::optional<Item> item = decodeItem(record);
        // One bad record rejects the whole file, and items is assigned only after every record
        // decodes, so the caller's vector is untouched on failure.
        if (!item) return DECODE_ERROR;
        decoded.push_back(std::move(*item));
    }
    items = std::move(decoded);
    return SUCCESS;
}

} // namespace detail

namespace {

// Replaces the file durably through host::base's atomic writer.
OSStatus save(const std::string& path, const std::vector<Item>& items) TESSEL_REQUIRES(g_mutex) {
    base::RecordFile file;
    file.version = FORMAT_VERSION;
    for (const Item& item : items) {
        file.records.push_back({{"class", className(item.itemClass)},
                                {"service", item.service},
                                {"account", item.account},
                                {"accessGroup", item.accessGroup},
                                {"accessible", accessibilityName(item.accessible)},
                                {"data", toHex(item.data)}});
    }
    std::optional<std::string> text = base::formatRecordFile(file, ITEMS_KEY);
    if (!text) return PARAM_ERROR; // a name that is not UTF-8

    // storePath always joins folder and file name with a slash, so this cut yields the folder,
    // created with owner-only mode.
    const std::string directory = path.substr(0, path.rfind('/'));
    if (!base::makeFolders(directory, PRIVATE_FOLDER_MODE)) return IO_ERROR;
    return base::writeFileAtomically(path, *text) ? SUCCESS : IO_ERROR;
}

} // namespace

std::string storePath() {
    std::string directory = storeDirectory();
    // An empty folder gives an empty path, which load turns into IO_ERROR.
    return directory.empty() ? "" : directory + "/" + FILE_NAME;
}

OSStatus copyMatching(const Query& query, Item* result) {
    base::MutexLock lock(g_mutex);
    Store store = load(storePath());
    if (store.status != SUCCESS) return store.status;
    for (const Item& item : store.items) {
        if (!matches(item, query)) continue;
        // A null result just asks whether the item exists.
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
        // Checked before any change, so a duplicate leaves the file untouched.
        if (matches(existing, query)) return DUPLICATE_ITEM;
    }
    Item added = item;
    // An item added without an access group gets DEFAULT_ACCESS_GROUP, and stored shows the group
    // it got.
    if (added.accessGroup.empty()) added.accessGroup = DEFAULT_ACCESS_GROUP;
    store.items.push_back(added);
    OSStatus status = save(path, store.items);
    // stored is filled only when the write succeeded.
    if (status == SUCCESS && stored) *stored = std::move(added);
    return status;
}

OSStatus update(const Query& query, const Changes& changes) {
    base::MutexLock lock(g_mutex);
    const std::string path = storePath();
    Store store = load(path);
    if (store.status != SUCCESS) return store.status;
    bool found = false;
    // Every matching item gets the changes; attributes left unset in changes keep their values.
    for (Item& item : store.items) {
        if (!matches(item, query)) continue;
        found = true;
        if (changes.accessible) item.accessible = *changes.accessible;
        if (changes.data) item.data = *changes.data;
    }
    // Nothing is written when no item matches.
    return found ? save(path, store.items) : ITEM_NOT_FOUND;
}

OSStatus remove(const Query& query) {
    base::MutexLock lock(g_mutex);
    const std::string path = storePath();
    Store store = load(path);
    if (store.status != SUCCESS) return store.status;
    size_t before = store.items.size();
    std::erase_if(store.items, [&](const Item& item) { return matches(item, query); });
    // Every matching item is removed; the size comparison tells whether any was, and the file is
    // rewritten only then.
    return store.items.size() == before ? ITEM_NOT_FOUND : save(path, store.items);
}

} // namespace host::keychain
