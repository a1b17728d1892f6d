#pragma once

#include "util/JSON.h"

namespace io {

namespace detail {
struct RegistryState;
}

// The name of the registry's file in the application-data folder.
constexpr const char* REGISTRY_FILE_NAME = "tessel.registry";

// The deployment setting that holds the registry's AES-256 key as 64 hexadecimal digits (either
// case). Without it the registry uses DEFAULT_REGISTRY_KEY, so every deployment without the
// setting reads the files of every other one. A malformed setting, or a settings file that is
// named but fails to load, leaves the registry without a key: every accessor then starts from an
// empty Object and nothing is read or written, so the file survives until the settings are
// mended. The key is a secret: it is never logged.
constexpr const char* REGISTRY_KEY_SETTING = "registryKey";
constexpr const char* DEFAULT_REGISTRY_KEY =
    "3B0005BBAD18F4512E8BF339FF64F5D7DA720D3AD845E8657E78BDDD4336E9F9";

// Scoped access to the registry, the process's small persistent store: one util::JSON tree kept
// in the encrypted file REGISTRY_FILE_NAME. While an accessor lives its thread holds the
// registry's process-wide recursive lock. The outermost accessor of a thread loads the file; every
// accessor, nested ones included, writes the whole tree back when it ends. Load and save failures
// are logged at ERROR and never reach the user; their text never quotes the decrypted file. A
// missing file (a first launch) is no failure and logs nothing.
// Thread-safe: an accessor on another thread blocks until the last accessor of the holding thread
// has ended. Between processes sharing one data root, each outermost accessor also holds an
// advisory lock on "tessel.registry.lock" beside the file, waiting at most a few seconds for it;
// without it the access goes on from the file as it is and saves nothing (logged at ERROR). That
// wait comes once while another process keeps the lock: the outermost accessors after it only try
// the lock, until one takes it again.
//
// Cost: every outermost accessor reads and decrypts the whole file, and every accessor's end
// re-encrypts the tree and rewrites the file durably (file and folder synchronised to storage),
// also when it only read. Never use the registry per frame: it holds a few small values touched at
// low frequency (bench/registry_bench.cpp measures one read-only accessor).
//
// The file is the tree's compact JSON text, encrypted by util::AESCipher (AES-256, CBC, zero
// initialisation vector, PAD_MODE_RANDOM). The format has no integrity check (no MAC or
// checksum): most damaged files still decrypt, and a flipped bit then loads as a changed value.
// The format is fixed by the files already stored. Loading gives:
//   - no file: an empty Object, silently;
//   - a file that cannot be read: an empty Object;
//   - an empty file, or one that does not decrypt: Null (operator[] turns it into an Object);
//   - text that is not JSON, or JSON whose top is neither an Object nor null: an empty Object.
// A file that exists but cannot be read (a link, a FIFO, a device, no permission) is never
// replaced: the saves that follow such a load are skipped and logged at ERROR.
class RegistryAccessor {
public:
    // Takes the lock, blocking while another thread holds it; loads the file when outermost.
    RegistryAccessor();
    // Saves the tree, then releases the lock. Throws nothing.
    ~RegistryAccessor();
    RegistryAccessor(const RegistryAccessor&) = delete;
    RegistryAccessor& operator=(const RegistryAccessor&) = delete;

    // The tree. Use it only while an accessor lives on the calling thread.
    static util::JSON& getRoot();

private:
    detail::RegistryState* m_registry;
};

} // namespace io
