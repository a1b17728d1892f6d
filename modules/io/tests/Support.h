#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/base/AppFolders.h"
#include "io/FileSystem.h"
#include "testsupport/Fixture.h"
#include "testsupport/LogCapture.h"

namespace io::test {

using testsupport::LogCapture;

// The shared framework fixture (temporary data root, environment, log capture, resets) with io's
// own reset: every root is back at its default before and after each test, so the defaults come
// from the fixture's data root and never reach the user's folders. `m_dir` is a scratch folder.
class TempDirTest : public testsupport::FrameworkTest {
protected:
    void SetUp() override { resetRootsForTesting(); }
    void TearDown() override { resetRootsForTesting(); }

    std::string path(const std::string& name) const { return m_dir + "/" + name; }
    void writeFile(const std::string& name, const std::string& content) {
        std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
        std::ofstream(path(name), std::ios::binary) << content;
    }
    std::string readFile(const std::string& name) {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
    bool fileExists(const std::string& name) { return std::filesystem::exists(path(name)); }
    std::filesystem::perms permissions(const std::string& name) {
        return std::filesystem::status(path(name)).permissions() & std::filesystem::perms::all;
    }
    // The temporary files of atomic writers in the folder `name` ("" for the test's own).
    std::vector<std::string> temporaryFiles(const std::string& name = "") {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(name.empty() ? m_dir : path(name))) {
            const std::string file = entry.path().filename().string();
            if (file.size() > 4 && file.compare(file.size() - 4, 4, ".tmp") == 0) found.push_back(file);
        }
        return found;
    }

    const std::string m_dir = env.temp().path();
    LogCapture& m_log = env.log();
};

// While it lives, this process cannot write files past `bytes` (writes beyond fail with EFBIG), so
// a test can make a save fail part-way.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        ::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    sighandler_t m_oldHandler;
};

// A TempDirTest whose temporary directory is the app-data root.
class AppDataDirTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        AppDataFileSystem::setRootPath(m_dir);
    }
};

} // namespace io::test
