#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/base/AppFolders.h"
#include "io/FileSystem.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

namespace io::test {

using testsupport::LogCapture;

// A fresh temporary directory for each test, removed afterwards, with a log capture. The data root
// points into it, so the roots' defaults never reach the user's folders, and every root is back
// at its default afterwards.
class TempDirTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/io-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_dataRoot.emplace(host::base::DATA_ROOT_VARIABLE, (m_dir + "/data-root").c_str());
        resetRootsForTesting();
    }
    void TearDown() override {
        resetRootsForTesting();
        m_dataRoot.reset();
        std::filesystem::remove_all(m_dir);
    }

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

    std::string m_dir;
    LogCapture m_log;

private:
    std::optional<testsupport::ScopedEnv> m_dataRoot;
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
