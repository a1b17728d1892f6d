#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The phone's keychain: generic-password items, each named by its class, service and account,
// kept in one file (mode 0600) outside the application's data, so that items survive a
// reinstallation of the application as they do on the phone.
//
// The file lives in the folder named by the environment variable TESSEL_KEYCHAIN_DIR (a relative
// one taken against the working folder), else in $XDG_STATE_HOME/tessel-keychain, else in
// $HOME/.local/state/tessel-keychain. Every operation reads the file afresh and replaces it whole,
// durably, through host::base::AtomicFileWriter. A file that cannot be read or decoded (a link, a
// FIFO, damaged text) is never overwritten: every operation reports DECODE_ERROR (or IO_ERROR)
// until it is repaired or removed.
//
// Thread-safe: operations of one process are serialised.
namespace host::keychain {

// The platform's status codes.
using OSStatus = int32_t;
constexpr OSStatus SUCCESS = 0;
constexpr OSStatus ITEM_NOT_FOUND = -25300;
constexpr OSStatus DUPLICATE_ITEM = -25299;
constexpr OSStatus PARAM_ERROR = -50;     // an attribute is not valid UTF-8
constexpr OSStatus IO_ERROR = -36;        // the store's file or folder could not be read or written
constexpr OSStatus DECODE_ERROR = -26275; // the store's file is not a keychain file

enum class ItemClass : int32_t { GENERIC_PASSWORD = 0 };

// When an item's data may be read.
enum class Accessibility : int32_t { WHEN_UNLOCKED = 0, AFTER_FIRST_UNLOCK = 1, ALWAYS = 2 };

// What names one item.
struct Query {
    ItemClass itemClass = ItemClass::GENERIC_PASSWORD;
    std::string service;
    std::string account;
};

struct Item {
    ItemClass itemClass = ItemClass::GENERIC_PASSWORD;
    std::string service;
    std::string account;
    std::string accessGroup; // the default access group when added empty
    Accessibility accessible = Accessibility::WHEN_UNLOCKED;
    std::string data; // any bytes
};

// The attributes that an update replaces; the others stay.
struct Changes {
    std::optional<Accessibility> accessible;
    std::optional<std::string> data;
};

// The access group given to items added without one: the application's team prefix, ".", and
// its group name.
constexpr const char* DEFAULT_ACCESS_GROUP = "TESSELHOST.com.tessel.app";

// Copies the item named by `query` into `result` (when not null). ITEM_NOT_FOUND when none.
OSStatus copyMatching(const Query& query, Item* result);
// Adds `item`; DUPLICATE_ITEM when one with its class, service and account exists. Copies what
// was stored (with its access group) into `stored` when not null.
OSStatus add(const Item& item, Item* stored = nullptr);
// Replaces the given attributes of the item named by `query`. ITEM_NOT_FOUND when none.
OSStatus update(const Query& query, const Changes& changes);
// Deletes the item named by `query`. ITEM_NOT_FOUND when none.
OSStatus remove(const Query& query);

// The path of the store's file, empty when no folder can be named (no HOME at all).
std::string storePath();

} // namespace host::keychain
