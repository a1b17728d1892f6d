#include "io/FileStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "Files.h"
#include "io/IOException.h"
#include "io/PathName.h"
#include "lang/Log.h"

namespace io {

namespace detail {

void logFileError(const char* tag, const char* format, const std::string& path, int error) noexcept {
    try {
        LANG_LOG(tag, lang::log::ERROR, format, path.c_str(), std::strerror(error));
    } catch (...) {
        // A listener's failure must not end a destructor; the record is lost.
    }
}

} // namespace detail

FileInputStream::FileInputStream(const std::string& path) : m_path(PathName(path).getPath()) {
    const bool namesDirectory = !path.empty() && (path.back() == '/' || path.back() == '\\');
    int error = EINVAL;
    if (!namesDirectory) {
        m_file = detail::openStoredFile(m_path);
        error = errno;
    }
    if (m_file) return;
    LANG_LOG("io", lang::log::WARNING, "Failed to open %s with errno %08x (%s)", m_path.c_str(), error,
             std::strerror(error));
    if (namesDirectory) throw IOException(lang::Format("Failed to open {0} with errno {1}", m_path, error));
    throw IOException(
        lang::Format("Failed to open {0} with errno {1} ({2})", m_path, error, std::strerror(error)));
}

FileInputStream::~FileInputStream() {
    std::fclose(m_file);
}

uint32_t FileInputStream::read(void* buffer, uint32_t size) {
    const size_t count = std::fread(buffer, 1, size, m_file);
    if (count < size && std::ferror(m_file)) {
        throw IOException(lang::Format("Failed to read {0} bytes from {1}", size, m_path));
    }
    return static_cast<uint32_t>(count);
}

uint32_t FileInputStream::skip(uint32_t size) {
    if (::fseeko(m_file, size, SEEK_CUR) != 0) {
        throw IOException(lang::Format("Failed to skip {0} bytes from {1}", size, m_path));
    }
    return size;
}

bool FileInputStream::seek(int64_t offset, int whence) {
    return ::fseeko(m_file, offset, whence) == 0;
}

long FileInputStream::tell() {
    return ::ftello(m_file);
}

uint32_t FileInputStream::available() {
    const off_t position = ::ftello(m_file);
    const bool ok = position >= 0 && ::fseeko(m_file, 0, SEEK_END) == 0;
    const off_t end = ok ? ::ftello(m_file) : -1;
    if (!ok || end < 0 || ::fseeko(m_file, position, SEEK_SET) != 0 || std::ferror(m_file)) {
        throw IOException(lang::Format("Failed to seek {0}", m_path));
    }
    if (end <= position) return 0;
    return static_cast<uint32_t>(std::min<off_t>(end - position, std::numeric_limits<uint32_t>::max()));
}

std::string FileInputStream::getName() {
    return m_path;
}

FileOutputStream::FileOutputStream(const std::string& path) : m_path(PathName(path).getPath()) {
    m_file = detail::openPrivateFile(m_path);
    if (!m_file) {
        const int error = errno;
        throw IOException(lang::Format("Failed to open {0} for writing with errno {1} ({2})", m_path, error,
                                       std::strerror(error)));
    }
}

FileOutputStream::~FileOutputStream() {
    if (std::fclose(m_file) != 0) {
        detail::logFileError("FileOutputStream", "Cannot close file %s: %s", m_path, errno);
    }
}

void FileOutputStream::write(const void* data, uint32_t size) {
    if (std::fwrite(data, 1, size, m_file) != size) {
        throw IOException(lang::Format("Failed to write {0} bytes to {1}", size, m_path));
    }
}

std::string FileOutputStream::getName() {
    return m_path;
}

} // namespace io
