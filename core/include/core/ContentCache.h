#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/AsyncServiceBase.h"
#include "core/Core.h"
#include "core/TaskDispatcher.h"
#include "host/base/ThreadAnnotations.h"
#include "io/Stream.h"
#include "lang/Object.h"
#include "lang/event/Event.h"

namespace kcs {

// The sink of one download: writes each received chunk to the temporary file and counts the
// bytes. After a failed write it writes nothing more and reports the failure. Used only by its own
// transfer (the delegate thread writes, the delivery thread reads the outcome).
class HttpDataWriter {
public:
    explicit HttpDataWriter(lang::Ptr<io::OutputStream> stream) : m_stream(std::move(stream)) {}

    // Writes `n` bytes; returns n, or 0 when the write failed (logged at ERROR) or an earlier one had.
    uint32_t writeFunc(const void* bytes, unsigned long n);
    uint32_t getCount() const { return m_count; }
    // The CRC-32 of the first HEAD_CHECK_BYTES bytes written (fewer when the file is shorter).
    uint32_t getHeadChecksum() const { return m_headChecksum; }

    // How much of a file's start its record covers: enough to see a file overwritten from its
    // start, little enough to check on every hit.
    static constexpr uint32_t HEAD_CHECK_BYTES = 64 * 1024;
    // The first write failure's message; empty while every write succeeded.
    const std::string& getError() const { return m_error; }
    // Releases the stream, which closes the file.
    void close() { m_stream = nullptr; }

private:
    lang::Ptr<io::OutputStream> m_stream;
    uint32_t m_count = 0;
    uint32_t m_headChecksum = 0;
    std::string m_error;
};

// Files downloaded from URLs, kept in one folder of the cache file system under names made from
// the URL, within a byte limit. A caller listens to `fetchFinished`, fetches, then takes the path
// or the bytes and lets go of the URL. Beside each downloaded file a record (its name plus
// ".check") keeps its size and the checksum of its start; a file that no longer matches its record
// is downloaded again. A file without a record (kept by an earlier version) is used while it is
// not empty. A download writes a temporary file of its own beside the file (its name, "." and 16
// hexadecimal digits, ".tmp"), locked as it is created (io::CacheFileLock; under another name when
// a sweep takes the new file first), and holds the lock until the file is renamed into place or
// removed. The first download job of the process in a folder removes the temporary files
// that no download holds (left by a run that ended), so a download under way in another process
// sharing the folder keeps its file; the downloads under way at shutdown or destruction are
// abandoned with theirs. Thread-safe; `fetchFinished` listeners run on the event thread.
class ContentCache : public lang::Object, public core::AsyncServiceBase {
public:
    struct Entry {
        std::string path;         // in the cache file system; empty until a download or hit completed
        std::string absolutePath; // the name of the file as opened for reading
        std::vector<uint8_t> data;
        int32_t referenceCount = 0;
    };

    // Raised once per fetch with its outcome, on the event thread.
    const lang::event::Event<void(const std::string& url, bool ok)> fetchFinished;

    // `directory` is relative to the cache root; `limit` is compared as an unsigned byte count.
    // Nothing is read or created on disk yet.
    ContentCache(const std::string& directory, int limit);
    // Stops the dispatcher and the delivery thread and abandons the downloads under way; running
    // transfers are not waited for and their handlers never run.
    ~ContentCache() override;

    // The text after the last "." of `url` when it is 1 to 4 ASCII letters or digits, else "".
    static std::string extensionFromUrl(const std::string& url);
    // The 40 upper-case hexadecimal digits of the SHA-1 of `url`, then "." and the extension (the
    // one given, or when that is empty the URL's) when it is 1 to 4 ASCII letters or digits,
    // joined to the folder.
    std::string getFilePath(const std::string& url, const std::string& extension) const;

    // Replaces the whole header lines ("Name: value") added to every download, in order.
    void setRequestHeaders(const std::vector<std::string>& lines);

    // Takes a reference to `url` and queues its download (or its hit); `fetchFinished` follows.
    void fetch(const std::string& url, const std::string& extension);
    // As fetch, and the file's bytes are loaded into the entry.
    void fetchData(const std::string& url);
    // The absolute path of the cached file; "" when there is none, in which case one reference is
    // let go when the URL has an entry.
    std::string getCachedPath(const std::string& url);
    // The loaded bytes, moved out of the entry; lets go of one reference. Empty without an entry.
    std::vector<uint8_t> takeData(const std::string& url);
    // Lets go of one reference; the entry leaves at 0, its file stays.
    void release(const std::string& url);
    using lang::Object::release;

    // Abandons every download under way and removes its temporary file; from now on no transfer
    // starts and none that completes is kept, and the fetches waiting for them are not answered.
    // Cached files are still answered. For the end of the process: core shutdown runs it, and so
    // does destruction. Any thread.
    void abandonDownloads();

    // The entry's reference count, or -1 without an entry.
    int32_t getReferenceCountForTesting(const std::string& url);
    // Runs eviction now, on the calling thread.
    void evictForTesting() { evictIfNeeded(); }
    // Called by each download job that found no usable file, with its path, just before it looks
    // for a running download of that path; on the dispatcher's worker. Set before fetching.
    void setDownloadHookForTesting(std::function<void(const std::string& path)> hook);

private:
    struct Waiter {
        std::string url;
        bool loadData = false;
    };
    // A running download of one path.
    struct Download {
        std::vector<Waiter> waiters; // the fetches waiting for it, the first one included
        std::string temporary;       // its temporary file, once made
    };

    void enqueueDownload(const std::string& url, const std::string& extension, bool loadData);
    void download(const std::string& url, const std::string& extension, bool loadData);
    void startTransfer(const std::string& url, const std::string& path);
    // Ends the download of `path` and answers every fetch waiting for it; a failed one takes the
    // file, its record and its temporary file with it.
    void finishDownload(const std::string& path, bool ok);
    void updateCacheAndNotifyListeners(const std::string& url, const std::string& path, bool loadData);
    void evictIfNeeded();
    // Once per process and folder: removes the temporary files of downloads that no download
    // holds any more, in this process or another. Dispatcher worker.
    void removeLeftoverTemporaryFiles();
    bool isAbandoned();
    // True when `path` holds a file that matches its record, or a non-empty file without one.
    bool isUsableFile(const std::string& path);
    void releaseLocked(const std::string& url) TESSEL_REQUIRES(m_lock);
    void raiseFetchFinished(const std::string& url, bool ok);

    host::base::Mutex m_lock;
    const uint32_t m_limit;
    const std::string m_directory;
    std::map<std::string, Entry> m_entries TESSEL_GUARDED_BY(m_lock);
    std::vector<std::string> m_headerLines TESSEL_GUARDED_BY(m_lock);
    std::map<std::string, Download> m_downloading TESSEL_GUARDED_BY(m_lock); // by path
    std::function<void(const std::string&)> m_downloadHookForTesting TESSEL_GUARDED_BY(m_lock);
    bool m_abandoned TESSEL_GUARDED_BY(m_lock) = false;
    // Set once this cache's jobs know that the folder's leftovers are gone; dispatcher worker only.
    bool m_leftoversRemoved = false;
    TaskDispatcher m_dispatcher{true, false, 1, 1};
    core::ShutdownStep m_shutdownStep{[this] { abandonDownloads(); }};
    // Last: destroyed first, so no answer reaches the members above while they go.
    core::ServiceLifetime m_lifetime{*this};
};

} // namespace kcs
