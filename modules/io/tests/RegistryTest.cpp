#include "io/Registry.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <filesystem>
#include <functional>
#include <span>
#include <thread>

#include "Support.h"
#include "host/base/Settings.h"
#include "io/FileSystem.h"
#include "io/detail/RegistryKey.h"
#include "lang/Signal.h"
#include "lang/String.h"
#include "util/AESCipher.h"

namespace io {
namespace {

namespace fs = std::filesystem;
using util::JSON;

const std::string LOAD_FAILED = "ERROR : Registry load failed because the file seems to be corrupted: ";
const std::string DECRYPT_FAILED = "ERROR : Decrypting Registry failed (file or data corrupted?)";
const std::string SAVE_SKIPPED = "ERROR : Registry not saved: the file exists but could not be read";

class RegistryTest : public test::AppDataDirTest {
protected:
    static util::AESCipher::Ptr cipher() {
        return util::AESCipher::create(*detail::registryKey(), util::AESCipher::KEY_LENGTH_FROM_KEY,
                                       util::AESCipher::PAD_MODE_RANDOM);
    }
    // Writes the registry file as the registry would, with `plaintext` in place of the tree's tex
    void writeRegistry(const std::string& plaintext) {
        std::vector<uint8_t> bytes;
        cipher()->encrypt(std::span(reinterpret_cast<const uint8_t*>(plaintext.data()), plaintext.size()),
                          bytes);
        writeFile(REGISTRY_FILE_NAME, std::string(bytes.begin(), bytes.end()));
    }
    // The plaintext of the registry file, or "<undecryptable>".
    std::string registryText() {
        const std::string file = readFile(REGISTRY_FILE_NAME);
        std::vector<uint8_t> plaintext;
        if (!cipher()->decrypt(std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()),
                               plaintext)) {
            return "<undecryptable>";
        }
        return std::string(plaintext.begin(), plaintext.end());
    }
    void TearDown() override {
        detail::useRegistrySettingsForTesting(nullptr);
        detail::setRegistryLockTimeoutForTesting(-1);
        AppDataDirTest::TearDown();
    }
    // The tree as a fresh outermost accessor loads it.
    static std::string loadedTree() {
        RegistryAccessor accessor;
        return RegistryAccessor::getRoot().toString();
    }
};

// A missing file is a first launch, not damage: nothing is logged.
TEST_F(RegistryTest, FirstRunStartsFromAnEmptyObjectAndWritesTheFile) {
    {
        RegistryAccessor accessor;
        EXPECT_EQ(RegistryAccessor::getRoot().toString(), "{}");
        EXPECT_TRUE(m_log.lines().empty()) << m_log.lines().front();
    }
    EXPECT_EQ(registryText(), "{}");
    EXPECT_EQ(permissions(REGISTRY_FILE_NAME), fs::perms::owner_read | fs::perms::owner_write);

    m_log.clear();
    EXPECT_EQ(loadedTree(), "{}");
    EXPECT_TRUE(m_log.lines().empty());
}

TEST_F(RegistryTest, ValuesSurviveAReloadInKeyOrder) {
    {
        RegistryAccessor accessor;
        JSON& root = RegistryAccessor::getRoot();
        root["zeta"] = JSON("last");
        root["alpha"]["n"] = JSON(7);
    }
    const std::string expected = R"({"alpha":{"n":7},"zeta":"last"})";
    EXPECT_EQ(registryText(), expected);
    EXPECT_EQ(loadedTree(), expected);
}

TEST_F(RegistryTest, AnAccessorThatOnlyReadsStillRewritesTheFile) {
    writeRegistry(R"({"a":"1"})");
    {
        RegistryAccessor accessor;
        EXPECT_EQ(RegistryAccessor::getRoot().at("a").getString(), "1");
        fs::remove(path(REGISTRY_FILE_NAME));
    }
    EXPECT_EQ(registryText(), R"({"a":"1"})");
    EXPECT_TRUE(m_log.lines().empty());
}

TEST_F(RegistryTest, NestedAccessorsLoadOnceAndSaveAtEachEnd) {
    writeRegistry(R"({"a":"1"})");
    {
        RegistryAccessor outer;
        RegistryAccessor::getRoot()["b"] = JSON("2"); // not in the file: a reload would drop it
        {
            RegistryAccessor inner;
            EXPECT_EQ(RegistryAccessor::getRoot().toString(), R"({"a":"1","b":"2"})");
            RegistryAccessor::getRoot()["c"] = JSON("3");
        }
        EXPECT_EQ(registryText(), R"({"a":"1","b":"2","c":"3"})");
        RegistryAccessor::getRoot()["d"] = JSON("4");
    }
    EXPECT_EQ(registryText(), R"({"a":"1","b":"2","c":"3","d":"4"})");
    EXPECT_TRUE(m_log.lines().empty());
}

// Each damaged file is loaded, a member is written through operator[], and the file must then
// hold that member alone.
TEST_F(RegistryTest, DamagedFilesLoadAsTheirKindOfDamageSays) {
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::string loadedRoot;
        std::vector<std::string> logged; // each a prefix of the line
    };
    const std::string valid = R"({"a":"some value of two blocks"})";
    const std::vector<Case> cases = {
        {"truncated to 20 bytes",
         [&] {
             writeRegistry(valid);
             fs::resize_file(path(REGISTRY_FILE_NAME), 20);
         },
         "null",
         {DECRYPT_FAILED}},
        {"padding length byte flipped",
         [&] {
             writeRegistry(valid);
             std::string bytes = readFile(REGISTRY_FILE_NAME);
             bytes[bytes.size() - 17] ^= 0x80; // lands on the last plaintext byte
             writeFile(REGISTRY_FILE_NAME, bytes);
         },
         "null",
         {DECRYPT_FAILED}},
        {"first byte flipped",
         [&] {
             writeRegistry(valid);
             std::string bytes = readFile(REGISTRY_FILE_NAME);
             bytes[0] ^= 0x01; // garbles the whole first block of text
             writeFile(REGISTRY_FILE_NAME, bytes);
         },
         "{}",
         {LOAD_FAILED}},
        {"text that is not JSON", [&] { writeRegistry("not json"); }, "{}", {LOAD_FAILED + "Parsing JSON failed! Reason: Unknown identifier on line 1 at byte 0"}},
        {"an array at the top",
         [&] { writeRegistry("[1,2]"); },
         "{}",
         {LOAD_FAILED + "Expected type: Object, got: Array"}},
        {"a string at the top",
         [&] { writeRegistry(R"("x")"); },
         "{}",
         {LOAD_FAILED + "Expected type: Object, got: String"}},
        {"null at the top", [&] { writeRegistry("null"); }, "null", {}},
        {"an empty file", [&] { writeFile(REGISTRY_FILE_NAME, ""); }, "null", {DECRYPT_FAILED}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        m_log.clear();
        {
            RegistryAccessor accessor;
            JSON& root = RegistryAccessor::getRoot();
            EXPECT_EQ(root.toString(), c.loadedRoot);
            if (c.loadedRoot == "null") {
                EXPECT_THROW(root.at("a"), JSON::BadType);
                EXPECT_EQ(root.find("a"), nullptr);
            }
            const std::vector<std::string> lines = m_log.lines();
            ASSERT_EQ(lines.size(), c.logged.size());
            for (size_t i = 0; i < lines.size(); ++i)
                EXPECT_EQ(lines[i].rfind(c.logged[i], 0), 0u) << lines[i];
            root["k"] = JSON("v");
        }
        EXPECT_EQ(registryText(), R"({"k":"v"})");
    }
}

TEST_F(RegistryTest, AFileThatExistsButCannotBeReadIsNeverOverwritten) {
    // A link to itself exists but cannot be opened, even by root; a save would replace the link.
    fs::create_symlink(REGISTRY_FILE_NAME, path(REGISTRY_FILE_NAME));
    {
        RegistryAccessor outer;
        RegistryAccessor::getRoot()["k"] = JSON("v");
        RegistryAccessor inner;
    }
    EXPECT_TRUE(fs::is_symlink(path(REGISTRY_FILE_NAME)));
    std::vector<std::string> lines = m_log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].rfind(LOAD_FAILED, 0), 0u);
    EXPECT_EQ(lines[2], SAVE_SKIPPED);
    EXPECT_EQ(lines[3], SAVE_SKIPPED);

    // Once the file can be read again, saving resumes.
    fs::remove(path(REGISTRY_FILE_NAME));
    writeRegistry(R"({"a":"1"})");
    {
        RegistryAccessor accessor;
        RegistryAccessor::getRoot()["b"] = JSON("2");
    }
    EXPECT_EQ(registryText(), R"({"a":"1","b":"2"})");

    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(path(REGISTRY_FILE_NAME).c_str(), 0), 0);
        m_log.clear();
        { RegistryAccessor accessor; }
        EXPECT_EQ(m_log.lines().back(), SAVE_SKIPPED);
        ASSERT_EQ(::chmod(path(REGISTRY_FILE_NAME).c_str(), 0600), 0);
        EXPECT_EQ(registryText(), R"({"a":"1","b":"2"})");
    }
}

// With no app-data root the registry's streams work in the working directory, and the check that
// guards an unreadable file must look at the same place.
TEST_F(RegistryTest, AnEmptyAppDataRootKeepsTheFileInTheWorkingDirectory) {
    const fs::path previous = fs::current_path();
    fs::current_path(m_dir);
    AppDataFileSystem::setRootPath("");
    {
        RegistryAccessor accessor;
        RegistryAccessor::getRoot()["k"] = JSON("v");
    }
    const std::string reloaded = loadedTree();
    fs::current_path(previous);
    EXPECT_EQ(registryText(), R"({"k":"v"})");
    EXPECT_EQ(reloaded, R"({"k":"v"})");
    EXPECT_TRUE(m_log.lines().empty());
}

TEST_F(RegistryTest, AFailedSaveIsLoggedAndKeepsTheTree) {
    AppDataFileSystem::setRootPath(path("missing-folder"));
    RegistryAccessor outer;
    RegistryAccessor::getRoot()["k"] = JSON("v");
    m_log.clear();
    { RegistryAccessor inner; }
    const std::vector<std::string> lines = m_log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("ERROR : Registry flush to the file system failed: Failed to open", 0), 0u)
        << lines[0];
    EXPECT_EQ(RegistryAccessor::getRoot().toString(), R"({"k":"v"})");
}

TEST_F(RegistryTest, AReplacementThatFailsToCompleteKeepsThePreviousFile) {
    writeRegistry(R"({"a":"1"})");
    {
        test::FileSizeLimit limit(1024); // the new file cannot be written whole
        RegistryAccessor accessor;
        RegistryAccessor::getRoot()["b"] = JSON(std::string(4096, 'x'));
    }
    EXPECT_EQ(registryText(), R"({"a":"1"})");
    const std::vector<std::string> lines = m_log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("ERROR : Registry flush to the file system failed: Failed to write", 0), 0u)
        << lines[0];
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(RegistryTest, AnotherThreadWaitsForTheLastAccessorAndThenSeesItsChanges) {
    lang::Signal firstHolds, release;
    std::string seenBySecond;
    std::thread first([&] {
        RegistryAccessor outer;
        RegistryAccessor::getRoot()["a"] = JSON("1");
        firstHolds.set();
        release.wait();
        RegistryAccessor inner;
        RegistryAccessor::getRoot()["b"] = JSON("2");
    });
    firstHolds.wait();
    std::thread second([&] {
        RegistryAccessor accessor;
        seenBySecond = RegistryAccessor::getRoot().toString();
    });
    release.set();
    first.join();
    second.join();
    EXPECT_EQ(seenBySecond, R"({"a":"1","b":"2"})");
}

TEST_F(RegistryTest, ALoadFailureNeverLogsTheDecryptedText) {
    const std::string cases[] = {
        R"({"cloud":{"token":"SENTINEL-7f3a)",       // cut short
        R"({"cloud":{"token":"SENTINEL-7f3a"} nope})", // damaged after the token
        "SENTINEL-7f3a",                              // not JSON at all
    };
    for (const std::string& plaintext : cases) {
        SCOPED_TRACE(plaintext);
        writeRegistry(plaintext);
        m_log.clear();
        EXPECT_EQ(loadedTree(), "{}");
        const std::vector<std::string> lines = m_log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind(LOAD_FAILED + "Parsing JSON failed! Reason: ", 0), 0u) << lines[0];
        EXPECT_EQ(lines[0].find("SENTINEL"), std::string::npos) << lines[0];
    }
}

// A deployment whose settings file is named but broken must not read the registry with the
// default key and then save over it: the file waits, untouched, until the settings are mended.
TEST_F(RegistryTest, BrokenSettingsLeaveTheFileUntouched) {
    writeRegistry(R"({"token":"kept"})");
    const std::string stored = readFile(REGISTRY_FILE_NAME);
    struct Case {
        const char* name;
        host::base::Settings settings;
        size_t logged;
    };
    const Case cases[] = {
        // One ERROR, the first time the key is needed, for any of them.
        {"missing file", host::base::Settings::load(path("no-such-settings.json")), 1},
        {"not JSON", host::base::Settings::parse(R"({"registryKey": "0011)"), 1},
        {"malformed key", host::base::Settings::parse(R"({"registryKey": "0011"})"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        detail::useRegistrySettingsForTesting(&c.settings);
        m_log.clear();
        for (int run = 0; run < 2; ++run) {
            RegistryAccessor accessor;
            EXPECT_EQ(RegistryAccessor::getRoot().toString(), "{}");
            RegistryAccessor::getRoot()["token"] = JSON("replaced");
        }
        EXPECT_EQ(readFile(REGISTRY_FILE_NAME), stored);
        EXPECT_EQ(m_log.lines().size(), c.logged);
    }
    detail::useRegistrySettingsForTesting(nullptr);
    EXPECT_EQ(loadedTree(), R"({"token":"kept"})");
}

// Anything but a regular file in place of the registry's file (or of its lock file) ends the load
// at once with an ERROR, and nothing is written through it or over it.
TEST_F(RegistryTest, ALinkAFifoOrADeviceIsNeverReadThroughNorReplaced) {
    writeFile("outside", "outside");
    const std::string file = path(REGISTRY_FILE_NAME);
    const std::string lock = file + ".lock";
    struct Case {
        const char* name;
        std::function<void()> plant;
        std::string logged; // a prefix of an ERROR line
    };
    const Case cases[] = {
        {"link to a file", [&] { fs::create_symlink(path("outside"), file); }, LOAD_FAILED},
        {"link to nothing", [&] { fs::create_symlink(path("nothing"), file); }, LOAD_FAILED},
        {"fifo", [&] { ::mkfifo(file.c_str(), 0600); }, LOAD_FAILED},
        {"link to a device", [&] { fs::create_symlink("/dev/zero", file); }, LOAD_FAILED},
        {"fifo as the lock", [&] { ::mkfifo(lock.c_str(), 0600); }, "ERROR : Registry lock " + lock},
        {"link as the lock", [&] { fs::create_symlink(path("outside"), lock); }, "ERROR : Registry lock " + lock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        fs::remove(lock);
        c.plant();
        const fs::file_status before = fs::symlink_status(file);
        m_log.clear();
        {
            RegistryAccessor accessor;
            RegistryAccessor::getRoot()["k"] = JSON("v");
        }
        EXPECT_EQ(fs::symlink_status(file).type(), before.type());
        EXPECT_EQ(readFile("outside"), "outside");
        const std::vector<std::string> lines = m_log.lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.rfind(c.logged, 0) == 0; }));
        EXPECT_EQ(lines.back().rfind("ERROR : Registry not saved", 0), 0u) << lines.back();
    }
}

TEST_F(RegistryTest, AStaleWideTemporaryFileStillLeavesAPrivateRegistry) {
    const std::string temporary = std::string(REGISTRY_FILE_NAME) + ".tmp";
    writeRegistry(R"({"a":"1"})");
    writeFile(temporary, "stale");
    ::chmod(path(temporary).c_str(), 0666);
    ::chmod(path(REGISTRY_FILE_NAME).c_str(), 0666);
    const mode_t oldMask = ::umask(0);
    {
        RegistryAccessor accessor;
        RegistryAccessor::getRoot()["b"] = JSON("2");
    }
    ::umask(oldMask);
    EXPECT_EQ(registryText(), R"({"a":"1","b":"2"})");
    EXPECT_EQ(permissions(REGISTRY_FILE_NAME), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(readFile(temporary), "stale");
}

TEST_F(RegistryTest, ALockHeldByAnotherProcessSkipsTheSaveAfterABoundedWait) {
    writeRegistry(R"({"a":"1"})");
    const std::string lock = path(std::string(REGISTRY_FILE_NAME) + ".lock");
    const int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0); // another open file: flock treats it as another process
    detail::setRegistryLockTimeoutForTesting(0);
    {
        RegistryAccessor accessor;
        EXPECT_EQ(RegistryAccessor::getRoot().toString(), R"({"a":"1"})"); // the file still loads
        RegistryAccessor::getRoot()["b"] = JSON("2");
    }
    ::close(held);
    EXPECT_EQ(registryText(), R"({"a":"1"})");
    EXPECT_EQ(m_log.lines(), (std::vector<std::string>{
                                 "ERROR : Registry lock " + lock +
                                     " is held by another process: changes will not be saved until it is free",
                                 "ERROR : Registry not saved: its lock was not taken"}));
    EXPECT_EQ(loadedTree(), R"({"a":"1"})");
}

// Another process keeps the lock: the first outermost accessor waits for it, the ones after it
// only try it, each saving nothing, until one takes it again; a later hold is waited for again.
TEST_F(RegistryTest, ALockKeptByAnotherProcessIsWaitedForOnceUntilItIsTakenAgain) {
    using Clock = std::chrono::steady_clock;
    constexpr auto WAIT = std::chrono::milliseconds(200);
    // Longer than any access takes on a loaded machine, far shorter than the wait that is not made.
    constexpr auto NO_WAIT = std::chrono::seconds(30);
    writeRegistry(R"({"a":"1"})");
    const std::string lock = path(std::string(REGISTRY_FILE_NAME) + ".lock");
    const auto holdLock = [&] {
        const int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_EQ(::flock(held, LOCK_EX), 0); // another open file: flock treats it as another process
        return held;
    };
    // One outermost access that sets "b"; how long it took.
    const auto access = [](const char* value) {
        const auto started = Clock::now();
        {
            RegistryAccessor accessor;
            RegistryAccessor::getRoot()["b"] = JSON(value);
        }
        return Clock::now() - started;
    };
    const std::string heldLine =
        "ERROR : Registry lock " + lock + " is held by another process: changes will not be saved until it is free";
    const std::string notSaved = "ERROR : Registry not saved: its lock was not taken";

    int held = holdLock();
    detail::setRegistryLockTimeoutForTesting(WAIT.count());
    EXPECT_GE(access("2"), WAIT);
    detail::setRegistryLockTimeoutForTesting(std::chrono::milliseconds(2 * NO_WAIT).count());
    EXPECT_LT(access("3"), NO_WAIT);
    EXPECT_LT(access("4"), NO_WAIT);
    EXPECT_EQ(registryText(), R"({"a":"1"})");
    EXPECT_EQ(m_log.lines(), (std::vector<std::string>{heldLine, notSaved, notSaved, notSaved}));

    ::close(held);
    m_log.clear();
    EXPECT_LT(access("5"), NO_WAIT);
    EXPECT_EQ(registryText(), R"({"a":"1","b":"5"})");
    EXPECT_TRUE(m_log.lines().empty());

    held = holdLock();
    detail::setRegistryLockTimeoutForTesting(WAIT.count());
    EXPECT_GE(access("6"), WAIT);
    EXPECT_EQ(m_log.lines(), (std::vector<std::string>{heldLine, notSaved}));
    ::close(held);
}

// Four processes on one data root, each counting its own member up a hundred times: every load
// must show a whole tree, so every count goes on from the last one and none is lost.
TEST_F(RegistryTest, ProcessesSavingAtOnceAlwaysLoadACompleteTree) {
    constexpr int PROCESSES = 4;
    constexpr int SAVES = 100;
    // Polling for a lock is not fair: under this load one process may wait longer than the
    // default, which would skip its save and is not what this test is about.
    detail::setRegistryLockTimeoutForTesting(120'000);
    writeRegistry("{}");
    std::vector<pid_t> children;
    for (int process = 0; process < PROCESSES; ++process) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child != 0) {
            children.push_back(child);
            continue;
        }
        const std::string key = "p" + std::to_string(process);
        int failures = 0;
        for (int count = 1; count <= SAVES; ++count) {
            RegistryAccessor accessor;
            JSON& root = RegistryAccessor::getRoot();
            const JSON* own = root.findMemberOfType(key, JSON::Type::String);
            const std::string expected = count == 1 ? "" : std::to_string(count - 1);
            if ((own ? own->getString() : std::string()) != expected) ++failures;
            root[key] = JSON(std::to_string(count));
        }
        ::_exit(failures == 0 && m_log.lines().empty() ? 0 : 1);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(loadedTree(), R"({"p0":"100","p1":"100","p2":"100","p3":"100"})");
    EXPECT_TRUE(temporaryFiles().empty());
}

TEST(RegistryKeyTest, TheSettingGivesTheKeyAndAMalformedOneNone) {
    const std::string valid = "00112233445566778899aabbccddeeffFFEEDDCCBBAA99887766554433221100";
    const std::string defaultKeyHex = DEFAULT_REGISTRY_KEY;
    struct Case {
        std::string settings;
        std::string keyHex;
        const char* logged; // the ERROR line, if any
    };
    const char* malformed =
        "ERROR : The setting registryKey is not 64 hexadecimal digits; the registry file is left untouched";
    const std::vector<Case> cases = {
        {"{}", defaultKeyHex, nullptr},
        {R"({"registryKey":")" + valid + "\"}", valid, nullptr},
        {R"({"registryKey":")" + valid.substr(1) + "\"}", "", malformed},
        {R"({"registryKey":")" + valid.substr(2) + "zz\"}", "", malformed},
        {R"({"registryKey":")" + valid + "00\"}", "", malformed},
        {R"({"registryKey":42})", "", malformed},
        // Settings that do not load: said, never quoted.
        {R"({"registryKey":")" + valid + "\"", "", "ERROR : The deployment settings could not be loaded; the "
                                                  "registry file is neither read nor written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        test::LogCapture log;
        const std::optional<std::vector<uint8_t>> key =
            detail::registryKeyFromSettings(host::base::Settings::parse(c.settings));
        std::string keyHex;
        for (uint8_t byte : key.value_or(std::vector<uint8_t>())) keyHex += lang::formatString("%02x", byte);
        EXPECT_EQ(keyHex, lang::toLower(c.keyHex));
        const std::vector<std::string> lines = log.lines();
        ASSERT_EQ(lines.size(), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_EQ(lines[0], c.logged);
        }
    }
}

} // namespace
} // namespace io
