#pragma once

#include <string>

namespace host::base {

// The environment variable that names the data root; tests point it at a temporary directory.
constexpr const char* DATA_ROOT_VARIABLE = "TESSEL_DATA_ROOT";

// A per-user folder found by the XDG rules: the folder named by `overrideVariable` when set (a
// relative one taken against the working folder, its "." and ".." steps resolved by name, so the
// folder stays the same wherever it is used from); else `name` under `$xdgVariable` when that is an
// absolute path; else `name` under "$HOME/<homeFallback>"; empty when none of them is set. Any
// thread.
std::string userFolder(const char* overrideVariable, const char* xdgVariable, const char* homeFallback,
                       const char* name);

// The root under which the app keeps everything it stores: $TESSEL_DATA_ROOT (made absolute as
// userFolder says), else $XDG_DATA_HOME/tessel, else $HOME/.local/share/tessel. An unset or empty
// variable is skipped, and so is a relative XDG_DATA_HOME, as the XDG base-directory rules say.
// Empty when none applies. The environment is read at each call. Any thread.
std::string dataRoot();

// The app-data folder, "<data root>/AppData" (what the phone calls the documents folder): the
// registry, the analytics store and the user defaults. Creates it and any missing folder above it
// with mode 0700. A folder that cannot be created is still returned, so that the first file
// operation in it reports the failure. Empty when dataRoot() is. Any thread.
std::string appDataFolder();

// The caches folder, "<data root>/Caches", made and reported the same way. Any thread.
std::string cachesFolder();

// The exclude-from-backup resource value of a file. There is no device backup here, so the value is
// recorded against the file itself (its device, inode and birth time, so it follows renames and a
// new file never inherits a deleted one's value) and also stored in
// the extended attribute "user.tessel.excludedFromBackup" where the file system accepts one; a file
// system that refuses extended attributes changes nothing. Returns false with the system's reason
// in `error` when the path cannot be marked (it does not exist). Thread-safe.
bool setExcludedFromBackup(const std::string& path, bool excluded, std::string& error);

// Whether `path` is marked as excluded: the value recorded by this process, else the extended
// attribute; false for a path that was never marked or does not exist. Thread-safe.
bool isExcludedFromBackup(const std::string& path);

// Test control: while `refuse` is set, extended attributes behave as on a file system that has none
// (set fails, get finds nothing). Thread-safe.
void refuseExtendedAttributes(bool refuse);

} // namespace host::base
