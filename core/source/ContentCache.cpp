#include "core/ContentCache.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <set>

#include "core/Exception.h"
#include "io/FileSystem.h"
#include "io/IOException.h"
#include "io/PathName.h"
#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "net/AsyncHttpRequest.h"
#include "net/HttpStatusCode.h"
#include "util/Sha1.h"

namespace kcs {
namespace {

const char* const TAG = "Ads/ContentCache";
const char* const WRITER_TAG = "HttpDataWriter";
// Ad creatives can be large and mobile links slow: a download may go quiet this long.
constexpr int64_t DOWNLOAD_TIMEOUT_MILLIS = 120000;
constexpr size_t MAX_EXTENSION_LENGTH = 4;

// An extension reaches a file name only as 1 to 4 ASCII letters or digits, so no "/" or ".."
// from a URL can reach a path.
bool isUsableExtension(const std::string& extension) {
    if (extension.empty() || extension.size() > MAX_EXTENSION_LENGTH) return false;
    return std::all_of(extension.begin(), extension.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

void removeQuietly(const std::string& path) {
    try {
        io::CacheFileSystem::remove(path);
    } catch (const io::IOException&) {
        // already gone
    }
}

} // namespace

uint32_t HttpDataWriter::writeFunc(const void* bytes, unsigned long n) {
    if (!m_error.empty() || !m_stream) return 0;
    try {
        m_stream->write(bytes, static_cast<uint32_t>(n));
        m_count += static_cast<uint32_t>(n);
        return static_cast<uint32_t>(n);
    } catch (const std::exception& e) {
        LANG_LOG(WRITER_TAG, lang::log::ERROR, "Write failed: %s", e.what());
        m_error = e.what();
        if (m_error.empty()) m_error = "write failed";
        return 0;
    }
}

ContentCache::ContentCache(const std::string& directory, int limit)
    : AsyncServiceBase(false), m_limit(static_cast<uint32_t>(limit)), m_directory(directory) {}

ContentCache::~ContentCache() {
    m_dispatcher.stop();
    stopNetworkThread();
}

std::string ContentCache::extensionFromUrl(const std::string& url) {
    const size_t dot = url.rfind('.');
    if (dot == std::string::npos) return "";
    std::string extension = url.substr(dot + 1);
    return isUsableExtension(extension) ? extension : "";
}

std::string ContentCache::getFilePath(const std::string& url, const std::string& extension) const {
    std::string name = util::sha1Hex(url);
    const std::string chosen = extension.empty() ? extensionFromUrl(url) : extension;
    if (isUsableExtension(chosen)) name += "." + chosen;
    return io::PathName(m_directory, name).getPath();
}

void ContentCache::setRequestHeaders(const std::vector<std::string>& lines) {
    std::lock_guard lock(m_lock);
    m_headerLines = lines;
}

void ContentCache::fetch(const std::string& url, const std::string& extension) {
    enqueueDownload(url, extension, false);
}

void ContentCache::fetchData(const std::string& url) {
    enqueueDownload(url, "", true);
}

void ContentCache::enqueueDownload(const std::string& url, const std::string& extension, bool loadData) {
    std::lock_guard lock(m_lock);
    ++m_entries[url].referenceCount;
    m_dispatcher.enqueue([this, url, extension, loadData] { download(url, extension, loadData); });
}

void ContentCache::download(const std::string& url, const std::string& extension, bool loadData) {
    std::string path;
    bool registered = false;
    try {
        path = getFilePath(url, extension);
        if (!io::CacheFileSystem::isDirectory(m_directory)) io::CacheFileSystem::createDirectory(m_directory, false);
        if (io::CacheFileSystem::isFile(path)) {
            updateCacheAndNotifyListeners(url, path, loadData);
            return;
        }
        {
            // A fetch of a path already downloading waits for that download and takes its outcome.
            std::lock_guard lock(m_lock);
            auto running = m_downloading.find(path);
            if (running != m_downloading.end()) {
                running->second.push_back({url, loadData});
                return;
            }
            m_downloading[path].push_back({url, loadData});
            registered = true;
        }
        startTransfer(url, path);
    } catch (const std::exception& e) {
        LANG_LOG(TAG, lang::log::ERROR, "Download failed: %s", e.what());
        if (registered) {
            finishDownload(path, path + ".tmp", false); // tells every fetch waiting for this path
        } else {
            raiseFetchFinished(url, false);
        }
    }
}

void ContentCache::startTransfer(const std::string& url, const std::string& path) {
    const std::string temporary = path + ".tmp";
    evictIfNeeded();
    auto writer = std::make_shared<HttpDataWriter>(io::CacheFileSystem::openOutputStream(temporary, false));

    std::vector<std::string> lines;
    {
        std::lock_guard lock(m_lock);
        lines = m_headerLines;
    }
    net::AsyncHttpRequest request = net::AsyncHttpRequest::get(url, DOWNLOAD_TIMEOUT_MILLIS);
    for (const std::string& line : lines) request.setHeader(line);
    request.setOnReceive([writer](const void* data, unsigned long size) { writer->writeFunc(data, size); });
    request.setOnComplete([this, writer, path, temporary](net::HttpResponse&& response) {
        const uint32_t count = writer->getCount();
        const std::string writeError = writer->getError();
        writer->close();
        try {
            if (response.statusCode != net::HTTP_OK) {
                throw Exception(net::toString(static_cast<net::HttpStatusCode>(response.statusCode)),
                                response.statusCode);
            }
            if (!writeError.empty()) throw Exception(writeError);
            if (count == 0) throw Exception("Empty response");
            io::CacheFileSystem::rename(temporary, path);
        } catch (const std::exception& e) {
            LANG_LOG(TAG, lang::log::ERROR, "Download failed: %s", e.what());
            finishDownload(path, temporary, false);
            return;
        }
        finishDownload(path, temporary, true);
    });
    request.setOnFail([this, writer, path, temporary](net::HttpError&& error) {
        writer->close();
        LANG_LOG(TAG, lang::log::ERROR, "Download HTTP Request failed with error '%s' and error code %d",
                 error.message.c_str(), error.code);
        finishDownload(path, temporary, false);
    });
    request.submit(getHttpQueue());
}

void ContentCache::finishDownload(const std::string& path, const std::string& temporary, bool ok) {
    if (!ok) {
        removeQuietly(path);
        removeQuietly(temporary);
    }
    std::vector<Waiter> waiters;
    {
        std::lock_guard lock(m_lock);
        auto running = m_downloading.find(path);
        if (running != m_downloading.end()) {
            waiters = std::move(running->second);
            m_downloading.erase(running);
        }
    }
    for (const Waiter& waiter : waiters) {
        if (ok) {
            updateCacheAndNotifyListeners(waiter.url, path, waiter.loadData);
        } else {
            raiseFetchFinished(waiter.url, false);
        }
    }
}

void ContentCache::updateCacheAndNotifyListeners(const std::string& url, const std::string& path, bool loadData) {
    try {
        lang::Ptr<io::FileInputStream> stream = io::CacheFileSystem::openInputStream(path);
        const std::string absolutePath = stream->getName();
        std::vector<uint8_t> data;
        if (loadData) {
            data.resize(stream->available());
            if (!data.empty() && stream->read(data.data(), static_cast<uint32_t>(data.size())) != data.size()) {
                throw io::IOException(lang::Format("Short read of {0}", absolutePath));
            }
        }
        std::lock_guard lock(m_lock);
        Entry& entry = m_entries[url];
        entry.path = path;
        entry.absolutePath = absolutePath;
        if (!data.empty()) entry.data = std::move(data);
    } catch (const std::exception& e) {
        LANG_LOG(TAG, lang::log::ERROR, "Update to cache file-system failed: %s", e.what());
        removeQuietly(path);
        raiseFetchFinished(url, false);
        return;
    }
    raiseFetchFinished(url, true);
}

std::string ContentCache::getCachedPath(const std::string& url) {
    std::lock_guard lock(m_lock);
    auto found = m_entries.find(url);
    if (found == m_entries.end()) return "";
    const std::string path = found->second.path;
    if (!path.empty() && io::CacheFileSystem::isFile(path)) {
        m_dispatcher.enqueue([path] {
            try {
                // Touching creates a missing file: one removed since the look-up must stay gone, not
                // come back empty.
                if (io::CacheFileSystem::isFile(path)) io::CacheFileSystem::touch(path);
            } catch (const io::IOException&) {
                // gone meanwhile: eviction will not see it either
            }
        });
        return found->second.absolutePath;
    }
    releaseLocked(url);
    return "";
}

std::vector<uint8_t> ContentCache::takeData(const std::string& url) {
    std::lock_guard lock(m_lock);
    auto found = m_entries.find(url);
    if (found == m_entries.end()) return {};
    std::vector<uint8_t> data = std::move(found->second.data);
    found->second.data.clear();
    releaseLocked(url);
    return data;
}

void ContentCache::release(const std::string& url) {
    std::lock_guard lock(m_lock);
    releaseLocked(url);
}

void ContentCache::releaseLocked(const std::string& url) {
    auto found = m_entries.find(url);
    if (found == m_entries.end()) return;
    if (--found->second.referenceCount <= 0) m_entries.erase(found);
}

int32_t ContentCache::getReferenceCountForTesting(const std::string& url) {
    std::lock_guard lock(m_lock);
    auto found = m_entries.find(url);
    return found == m_entries.end() ? -1 : found->second.referenceCount;
}

void ContentCache::evictIfNeeded() {
    struct Listed {
        std::string path;
        int64_t modified = 0;
        uint64_t size = 0;
    };
    std::vector<Listed> files;
    uint64_t total = 0;
    for (const io::DirEntry& entry : io::CacheFileSystem::enumerate(m_directory, "", io::DirEntry::TYPE_FILE, false)) {
        Listed file;
        file.path = io::PathName(m_directory, entry.name).getPath();
        file.modified = io::CacheFileSystem::getModificationTime(file.path);
        file.size = io::CacheFileSystem::getFileSize(file.path);
        total += file.size;
        files.push_back(std::move(file));
    }
    if (total <= m_limit) return;

    std::set<std::string> inUse;
    {
        std::lock_guard lock(m_lock);
        for (const auto& [url, entry] : m_entries) {
            if (!entry.path.empty()) inUse.insert(entry.path);
        }
        // Removing a running download's temporary file would fail that download.
        for (const auto& [path, waiters] : m_downloading) inUse.insert(path + ".tmp");
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const Listed& a, const Listed& b) { return a.modified < b.modified; });
    for (const Listed& file : files) {
        if (total <= m_limit) break;
        if (inUse.count(file.path) != 0) continue;
        io::CacheFileSystem::remove(file.path);
        total -= file.size;
    }
}

void ContentCache::raiseFetchFinished(const std::string& url, bool ok) {
    lang::event::EventProcessor::getDefault().enqueue(0, 0.0f, fetchFinished, url, ok);
}

} // namespace kcs
