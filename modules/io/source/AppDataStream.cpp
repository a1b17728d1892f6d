#include "io/AppDataStream.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "Files.h"
#include "io/FileSystem.h"
#include "io/IOException.h"
#include "io/PathName.h"
#include "lang/String.h"

namespace io {
namespace {

constexpr const char* TAG = "AppDataOutputStream";

} // namespace

namespace {

std::string checkedAppDataPath(const std::string& name) {
    std::string path = detail::appDataPath(name);
    detail::checkResolvedParent(AppDataFileSystem::getRootPath(), path);
    return path;
}

} // namespace

AppDataInputStream::AppDataInputStream(const std::string& name)
    : m_file(std::make_unique<FileInputStream>(checkedAppDataPath(name))) {}

uint32_t AppDataInputStream::read(void* buffer, uint32_t size) {
    return m_file->read(buffer, size);
}

uint32_t AppDataInputStream::skip(uint32_t size) {
    return m_file->skip(size);
}

bool AppDataInputStream::seek(int64_t offset, int whence) {
    return m_file->seek(offset, whence);
}

long AppDataInputStream::tell() {
    return m_file->tell();
}

uint32_t AppDataInputStream::available() {
    return m_file->available();
}

std::string AppDataInputStream::getName() {
    return m_file->getName();
}

AppDataOutputStream::AppDataOutputStream(const std::string& name)
    : m_path(checkedAppDataPath(name)), m_writer(std::make_unique<detail::FileWriter>()) {
    struct stat target {};
    const int error = ::lstat(m_path.c_str(), &target) == 0 && S_ISDIR(target.st_mode) ? EISDIR : m_writer->open(m_path);
    if (error != 0) {
        throw IOException(lang::Format("Failed to open {0} for writing, with errno {1} ({2})", m_path, error,
                                       std::strerror(error)));
    }
}

AppDataOutputStream::AppDataOutputStream(const std::string& name, DurableTag) : AppDataOutputStream(name) {
    m_sync = true;
}

AppDataOutputStream::~AppDataOutputStream() {
    if (m_closed) return;
    const char* what = nullptr;
    if (const int error = commit(what); error != 0 && what) detail::logFileError(TAG, what, m_path, error);
}

int AppDataOutputStream::commit(const char*& what) {
    m_closed = true;
    what = nullptr;
    if (m_broken) {
        m_writer->abandon(); // a half-written file is of no use to anyone
        return EIO;
    }
    m_broken = true; // until the rename has succeeded
    if (m_sync) {
        if (const int error = m_writer->sync()) {
            what = "Failed to synchronize, not saving %s: %s";
            m_writer->abandon();
            return error;
        }
    }
    if (const int error = m_writer->close()) {
        what = "Cannot close file, not saving %s: %s";
        m_writer->abandon();
        return error;
    }
    if (const int error = m_writer->rename()) {
        what = "Cannot rename file, not saving %s: %s";
        m_writer->abandon();
        return error;
    }
    m_broken = false;
    if (m_sync) {
        if (const int error = m_writer->syncFolder()) {
            // The file is in place; only its durability is in doubt.
            detail::logFileError(TAG, "Failed to synchronize the folder of %s: %s", m_path, error);
        }
    }
    return 0;
}

void AppDataOutputStream::write(const void* data, uint32_t size) {
    if (m_broken || m_closed) throw IOException(lang::Format("Writing to {0} failed, stream state broken", m_path));
    if (m_writer->write(data, size) != 0) {
        m_broken = true;
        throw IOException(lang::Format("Failed to write {1} bytes to {0}", m_path, size));
    }
}

void AppDataOutputStream::close() {
    const bool usable = !m_closed && !m_broken;
    const char* what = nullptr;
    const int error = m_closed ? EIO : commit(what);
    if (!usable || !what) {
        if (usable) return;
        throw IOException(lang::Format("Writing to {0} failed, stream state broken", m_path));
    }
    throw IOException(lang::Format("{0}", lang::formatString(what, m_path.c_str(), std::strerror(error))));
}

std::string AppDataOutputStream::getName() {
    return m_path;
}

} // namespace io
