#include "core/ContentCache.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string_view>

#include "core/Exception.h"
#include "io/FileSystem.h"
#include "io/IOException.h"
#include "io/PathName.h"
#include "lang/Log.h"
#include "lang/String.h"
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
// The record beside a cached file: its name plus this.
constexpr const char* RECORD_SUFFIX = ".check";
// A record is one short line: the size and the head checksum in hexadecimal.
constexpr uint32_t MAX_RECORD_BYTES = 64;
// A download writes its file under a name of its own, the final name plus "." and this many
// random hexadecimal digits plus TEMPORARY_SUFFIX, and renames it when complete. A cached file's
// name has one dot at most, so none is ever taken for a download's file.
constexpr size_t TEMPORARY_RANDOM_DIGITS = 16;
constexpr const char* TEMPORARY_SUFFIX = ".tmp";
// Attempts at a temporary file that the download can lock: another process's sweep can take the
// file only between its creation and its lock, so more than one retry means something else is
// wrong.
constexpr int TEMPORARY_FILE_ATTEMPTS = 4;
// A cached file's name begins with the 40 hexadecimal digits of its URL's SHA-1.
constexpr size_t DIGEST_DIGITS = 40;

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

bool endsWith(const std::string& name, const char* suffix) {
    const size_t length = std::char_traits<char>::length(suffix);
    return name.size() > length && name.compare(name.size() - length, length, suffix) == 0;
}

bool isRecordName(const std::string& name) {
    return endsWith(name, RECORD_SUFFIX);
}

bool isHexText(std::string_view text, const char* digits) {
    return text.find_first_not_of(digits) == std::string_view::npos;
}

// A new name for the temporary file of a download to `path`.
std::string temporaryPathFor(const std::string& path) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::random_device random;
    uint64_t bits = static_cast<uint64_t>(random()) << 32 | random();
    std::string name = path + ".";
    for (size_t i = 0; i < TEMPORARY_RANDOM_DIGITS; ++i, bits >>= 4) name += DIGITS[bits & 0x0F];
    return name + TEMPORARY_SUFFIX;
}

// Whether `name` is one that temporaryPathFor gives in a folder: a cached file's name (the digest,
// then an optional "." and extension), "." and the random digits, TEMPORARY_SUFFIX.
bool isTemporaryName(std::string_view name) {
    if (!name.ends_with(TEMPORARY_SUFFIX)) return false;
    name.remove_suffix(std::char_traits<char>::length(TEMPORARY_SUFFIX));
    if (name.size() < DIGEST_DIGITS + 1 + TEMPORARY_RANDOM_DIGITS) return false;
    if (!isHexText(name.substr(name.size() - TEMPORARY_RANDOM_DIGITS), "0123456789abcdef")) return false;
    name.remove_suffix(TEMPORARY_RANDOM_DIGITS);
    if (name.back() != '.') return false;
    name.remove_suffix(1);
    if (!isHexText(name.substr(0, DIGEST_DIGITS), "0123456789ABCDEF")) return false;
    name.remove_prefix(DIGEST_DIGITS);
    return name.empty() || (name.front() == '.' && isUsableExtension(std::string(name.substr(1))));
}

// The absolute folders whose leftover temporary files this process has removed. Never destroyed.
struct CleanedFolders {
    host::base::Mutex mutex; // held while a folder is cleaned, so that one cache cleans it
    std::set<std::string> folders TESSEL_GUARDED_BY(mutex);
};

CleanedFolders& cleanedFolders() {
    static auto* cleaned = new CleanedFolders;
    return *cleaned;
}

struct FileRecord {
    uint32_t size = 0;
    uint32_t headChecksum = 0;
};

std::string formatRecord(const FileRecord& record) {
    return lang::formatString("%u %08x\n", record.size, record.headChecksum);
}

std::optional<FileRecord> parseRecord(const std::string& text) {
    FileRecord record;
    const char* end = text.data() + text.size();
    auto size = std::from_chars(text.data(), end, record.size);
    if (size.ec != std::errc() || size.ptr == end || *size.ptr != ' ') return std::nullopt;
    auto checksum = std::from_chars(size.ptr + 1, end, record.headChecksum, 16);
    if (checksum.ec != std::errc() || checksum.ptr != end - 1 || *checksum.ptr != '\n') return std::nullopt;
    return record;
}

std::string readSmallFile(const std::string& path, uint32_t limit) {
    lang::Ptr<io::FileInputStream> stream = io::CacheFileSystem::openInputStream(path);
    std::string bytes(std::min(stream->available(), limit), '\0');
    bytes.resize(bytes.empty() ? 0 : stream->read(bytes.data(), static_cast<uint32_t>(bytes.size())));
    return bytes;
}

uint32_t checksumOf(uint32_t checksum, const void* bytes, size_t size) {
    return static_cast<uint32_t>(::crc32_z(checksum, static_cast<const Bytef*>(bytes), size));
}

// Writes the record of a download whose file is about to be moved into place at `path`.
void writeRecord(const std::string& path, const FileRecord& record) {
    const std::string text = formatRecord(record);
    lang::Ptr<io::FileOutputStream> stream = io::CacheFileSystem::openOutputStream(path + RECORD_SUFFIX, false);
    stream->write(text.data(), static_cast<uint32_t>(text.size()));
}

} // namespace

uint32_t HttpDataWriter::writeFunc(const void* bytes, unsigned long n) {
    if (!m_error.empty() || !m_stream) return 0;
    try {
        m_stream->write(bytes, static_cast<uint32_t>(n));
        if (m_count < HEAD_CHECK_BYTES) {
            m_headChecksum = checksumOf(m_headChecksum, bytes, std::min<unsigned long>(n, HEAD_CHECK_BYTES - m_count));
        }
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
    abandonDownloads();
}

void ContentCache::abandonDownloads() {
    std::map<std::string, Download> downloading;
    {
        host::base::MutexLock lock(m_lock);
        m_abandoned = true;
        downloading.swap(m_downloading);
    }
    // A transfer still writing goes on into the removed file, which no name reaches any more.
    for (const auto& [path, download] : downloading) {
        if (!download.temporary.empty()) removeQuietly(download.temporary);
    }
}

bool ContentCache::isAbandoned() {
    host::base::MutexLock lock(m_lock);
    return m_abandoned;
}

void ContentCache::removeLeftoverTemporaryFiles() {
    if (m_leftoversRemoved) return;
    CleanedFolders& cleaned = cleanedFolders();
    host::base::MutexLock lock(cleaned.mutex);
    const std::string folder = io::CacheFileSystem::abspath(m_directory);
    if (cleaned.folders.count(folder) == 0) {
        // A download holds its file's lock from just after its creation until the file is renamed
        // or removed: a file that no download holds was left by a run that ended. Another process
        // may share the folder, and a cached file may end in ".tmp" too.
        size_t removed = 0;
        for (const io::DirEntry& entry :
             io::CacheFileSystem::enumerate(m_directory, "", io::DirEntry::TYPE_FILE, false)) {
            if (!isTemporaryName(entry.name)) continue;
            try {
                if (io::CacheFileSystem::removeUnlessLocked(io::PathName(m_directory, entry.name).getPath())) ++removed;
            } catch (const io::IOException&) {
                // refused: left alone
            }
        }
        if (removed != 0) {
            LANG_LOG(TAG, lang::log::INFO, "Removed %zu temporary files left by ended runs in %s", removed,
                     folder.c_str());
        }
        cleaned.folders.insert(folder);
    }
    m_leftoversRemoved = true;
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
    host::base::MutexLock lock(m_lock);
    m_headerLines = lines;
}

void ContentCache::fetch(const std::string& url, const std::string& extension) {
    enqueueDownload(url, extension, false);
}

void ContentCache::fetchData(const std::string& url) {
    enqueueDownload(url, "", true);
}

void ContentCache::enqueueDownload(const std::string& url, const std::string& extension, bool loadData) {
    host::base::MutexLock lock(m_lock);
    ++m_entries[url].referenceCount;
    m_dispatcher.enqueue([this, url, extension, loadData] { download(url, extension, loadData); });
}

void ContentCache::setDownloadHookForTesting(std::function<void(const std::string& path)> hook) {
    host::base::MutexLock lock(m_lock);
    m_downloadHookForTesting = std::move(hook);
}

bool ContentCache::isUsableFile(const std::string& path) {
    try {
        if (!io::CacheFileSystem::isFile(path)) return false;
        const uint32_t size = io::CacheFileSystem::getFileSize(path);
        if (!io::CacheFileSystem::isFile(path + RECORD_SUFFIX)) return size > 0;
        auto record = parseRecord(readSmallFile(path + RECORD_SUFFIX, MAX_RECORD_BYTES));
        if (record && size > 0 && record->size == size) {
            const std::string head = readSmallFile(path, HttpDataWriter::HEAD_CHECK_BYTES);
            if (checksumOf(0, head.data(), head.size()) == record->headChecksum) return true;
        }
    } catch (const io::IOException&) {
        // unreadable: downloaded again like a damaged file
    }
    return false;
}

void ContentCache::download(const std::string& url, const std::string& extension, bool loadData) {
    std::string path;
    bool registered = false;
    try {
        path = getFilePath(url, extension);
        if (!io::CacheFileSystem::isDirectory(m_directory)) io::CacheFileSystem::createDirectory(m_directory, false);
        removeLeftoverTemporaryFiles();
        if (isUsableFile(path)) {
            updateCacheAndNotifyListeners(url, path, loadData);
            return;
        }
        if (io::CacheFileSystem::isFile(path)) {
            LANG_LOG(TAG, lang::log::WARNING, "Cached file %s does not match its record: downloading it again",
                     path.c_str());
        }
        std::function<void(const std::string&)> hook;
        {
            host::base::MutexLock lock(m_lock);
            hook = m_downloadHookForTesting;
        }
        if (hook) hook(path);
        {
            // A fetch of a path already downloading waits for that download and takes its outcome.
            host::base::MutexLock lock(m_lock);
            if (m_abandoned) return; // the process is ending: nothing more is downloaded
            auto running = m_downloading.find(path);
            if (running != m_downloading.end()) {
                running->second.waiters.push_back({url, loadData});
                return;
            }
            m_downloading[path].waiters.push_back({url, loadData});
            registered = true;
        }
        // A download of this path may have finished since the look above, before this one was
        // registered: its file is then the answer, and a second transfer (which could fail and
        // remove the good file) must not start.
        if (isUsableFile(path)) {
            finishDownload(path, true);
            return;
        }
        startTransfer(url, path);
    } catch (const std::exception& e) {
        LANG_LOG(TAG, lang::log::ERROR, "Download failed: %s", e.what());
        if (registered) {
            finishDownload(path, false); // tells every fetch waiting for this path
        } else {
            raiseFetchFinished(url, false);
        }
    }
}

void ContentCache::startTransfer(const std::string& url, const std::string& path) {
    evictIfNeeded();
    std::string temporary;
    auto held = std::make_shared<io::CacheFileLock>(); // until the file is renamed or removed
    for (int attempt = 1;; ++attempt) {
        temporary = temporaryPathFor(path);
        const io::CacheFileLock::Result locked = held->create(temporary);
        if (locked == io::CacheFileLock::LOCKED) break;
        // Taken by a sweep before this lock, the new file is not this download's any more; else it
        // is still this download's to remove.
        if (locked == io::CacheFileLock::FAILED) removeQuietly(temporary);
        if (attempt == TEMPORARY_FILE_ATTEMPTS) {
            throw io::IOException(lang::Format("Temporary file {0} could not be locked", temporary));
        }
    }
    {
        host::base::MutexLock lock(m_lock);
        auto running = m_downloading.find(path);
        if (running != m_downloading.end()) running->second.temporary = temporary;
    }
    // Abandoned before its file was listed, this download's file was not there to remove.
    if (isAbandoned()) {
        removeQuietly(temporary);
        return;
    }
    // Held from here on, the file is left alone by every sweep, so marking and opening it find it.
    // A failure here fails the download, which removes the file.
    auto writer = std::make_shared<HttpDataWriter>(io::CacheFileSystem::openOutputStream(temporary, false));

    std::vector<std::string> lines;
    {
        host::base::MutexLock lock(m_lock);
        lines = m_headerLines;
    }
    net::AsyncHttpRequest request = net::AsyncHttpRequest::get(url, DOWNLOAD_TIMEOUT_MILLIS);
    for (const std::string& line : lines) request.setHeader(line);
    request.setOnReceive([writer](const void* data, unsigned long size) { writer->writeFunc(data, size); });
    request.setOnComplete([this, writer, held, path, temporary](net::HttpResponse&& response) {
        const uint32_t count = writer->getCount();
        const uint32_t headChecksum = writer->getHeadChecksum();
        const std::string writeError = writer->getError();
        writer->close();
        if (isAbandoned()) {
            removeQuietly(temporary);
            return;
        }
        try {
            if (response.statusCode != net::HTTP_OK) {
                throw Exception(net::toString(static_cast<net::HttpStatusCode>(response.statusCode)),
                                response.statusCode);
            }
            if (!writeError.empty()) throw Exception(writeError);
            if (count == 0) throw Exception("Empty response");
            // The record goes first: a file moved into place without its new record would be
            // judged by the old one.
            writeRecord(path, FileRecord{count, headChecksum});
            io::CacheFileSystem::rename(temporary, path);
        } catch (const std::exception& e) {
            LANG_LOG(TAG, lang::log::ERROR, "Download failed: %s", e.what());
            finishDownload(path, false);
            return;
        }
        finishDownload(path, true);
    });
    request.setOnFail([this, writer, held, path](net::HttpError&& error) {
        writer->close();
        LANG_LOG(TAG, lang::log::ERROR, "Download HTTP Request failed with error '%s' and error code %d",
                 error.message.c_str(), error.code);
        finishDownload(path, false);
    });
    request.submit(getHttpQueue());
}

void ContentCache::finishDownload(const std::string& path, bool ok) {
    Download download;
    {
        host::base::MutexLock lock(m_lock);
        auto running = m_downloading.find(path);
        if (running != m_downloading.end()) {
            download = std::move(running->second);
            m_downloading.erase(running);
        }
    }
    if (!ok) {
        removeQuietly(path);
        removeQuietly(path + RECORD_SUFFIX);
        if (!download.temporary.empty()) removeQuietly(download.temporary);
    }
    const std::vector<Waiter>& waiters = download.waiters;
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
        host::base::MutexLock lock(m_lock);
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
    host::base::MutexLock lock(m_lock);
    auto found = m_entries.find(url);
    if (found == m_entries.end()) return "";
    const std::string path = found->second.path;
    if (!path.empty() && io::CacheFileSystem::isFile(path)) {
        m_dispatcher.enqueue([path] {
            try {
                // Only an existing file: one removed since the look-up must stay gone, not come back
                // empty.
                io::CacheFileSystem::touchExisting(path);
            } catch (const io::IOException&) {
                // not touchable for another reason: it keeps its older time
            }
        });
        return found->second.absolutePath;
    }
    releaseLocked(url);
    return "";
}

std::vector<uint8_t> ContentCache::takeData(const std::string& url) {
    host::base::MutexLock lock(m_lock);
    auto found = m_entries.find(url);
    if (found == m_entries.end()) return {};
    std::vector<uint8_t> data = std::move(found->second.data);
    found->second.data.clear();
    releaseLocked(url);
    return data;
}

void ContentCache::release(const std::string& url) {
    host::base::MutexLock lock(m_lock);
    releaseLocked(url);
}

void ContentCache::releaseLocked(const std::string& url) {
    auto found = m_entries.find(url);
    if (found == m_entries.end()) return;
    if (--found->second.referenceCount <= 0) m_entries.erase(found);
}

int32_t ContentCache::getReferenceCountForTesting(const std::string& url) {
    host::base::MutexLock lock(m_lock);
    auto found = m_entries.find(url);
    return found == m_entries.end() ? -1 : found->second.referenceCount;
}

void ContentCache::evictIfNeeded() {
    struct Listed {
        std::string path;
        int64_t modified = 0;
        uint64_t size = 0;
        bool temporary = false; // a download's temporary file
    };
    std::vector<Listed> files;
    std::vector<std::string> records;
    uint64_t total = 0;
    for (const io::DirEntry& entry : io::CacheFileSystem::enumerate(m_directory, "", io::DirEntry::TYPE_FILE, false)) {
        // Records go with their files.
        if (isRecordName(entry.name)) {
            records.push_back(io::PathName(m_directory, entry.name).getPath());
            continue;
        }
        Listed file;
        file.path = io::PathName(m_directory, entry.name).getPath();
        file.modified = io::CacheFileSystem::getModificationTime(file.path);
        file.size = io::CacheFileSystem::getFileSize(file.path);
        file.temporary = isTemporaryName(entry.name);
        total += file.size;
        files.push_back(std::move(file));
    }
    std::set<std::string> listed;
    for (const Listed& file : files) listed.insert(file.path);
    std::set<std::string> downloading;
    if (!records.empty()) {
        host::base::MutexLock lock(m_lock);
        for (const auto& [path, download] : m_downloading) downloading.insert(path);
    }
    // A record whose file is gone (removed from outside) describes nothing. A running download
    // writes its record just before its file arrives.
    for (const std::string& record : records) {
        const std::string path = record.substr(0, record.size() - std::char_traits<char>::length(RECORD_SUFFIX));
        if (listed.count(path) == 0 && downloading.count(path) == 0) removeQuietly(record);
    }
    if (total <= m_limit) return;

    std::set<std::string> inUse;
    {
        host::base::MutexLock lock(m_lock);
        for (const auto& [url, entry] : m_entries) {
            if (!entry.path.empty()) inUse.insert(entry.path);
        }
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const Listed& a, const Listed& b) { return a.modified < b.modified; });
    for (const Listed& file : files) {
        if (total <= m_limit) break;
        if (inUse.count(file.path) != 0) continue;
        if (file.temporary) {
            // Removing a running download's file, in this process or another, would fail it.
            if (!io::CacheFileSystem::removeUnlessLocked(file.path)) continue;
        } else {
            io::CacheFileSystem::remove(file.path);
            removeQuietly(file.path + RECORD_SUFFIX);
        }
        total -= file.size;
    }
}

void ContentCache::raiseFetchFinished(const std::string& url, bool ok) {
    lang::event::EventProcessor::getDefault().enqueue(0, 0.0f, fetchFinished, url, ok);
}

} // namespace kcs
