/*
 * Tests the file-backed keychain through its add, copyMatching, update and remove calls and the
 * status each one returns. Each test gets its own scratch folder through the shared host fixture,
 * and SetUp points the keychain's folder variable into that folder. The helpers build items and
 * queries for one fixed generic-password service and read or overwrite the store file as raw
 * bytes. This lets tests check what landed on disk and plant damaged or unusual files in its
 * place.
 */
#include "host/keychain/Keychain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testsupport/HostFixture.h"
#include "testsupport/TempDir.h"

namespace host::keychain {
namespace {

namespace fs = std::filesystem;

using testsupport::ScopedEnv;

// The shared host fixture, with the keychain's folder two levels down in its scratch folder.
class KeychainTest : public testsupport::HostTest {
protected:
    void SetUp() override {
        // The folder does not exist yet; the keychain must create both levels on the first add.
        env.setEnv(testsupport::HostEnvironment::KEYCHAIN_DIR_VARIABLE, (m_root / "state" / "kc").c_str());
    }

    static Item item(const std::string& account, const std::string& data) {
        Item item;
        item.service = "com.tessel.GenericKeychainSuite";
        item.account = account;
        item.data = data;
        return item;
    }
    static Query query(const std::string& account) {
        return {ItemClass::GENERIC_PASSWORD, "com.tessel.GenericKeychainSuite", account};
    }
    // Reads the store as raw bytes, so tests can compare it byte for byte before and after a
    // refused call.
    static std::string fileText() {
        std::ifstream file(storePath(), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    static void writeFile(const std::string& text) {
        // Truncates first, so a shorter planted text leaves no tail of the old file.
        std::ofstream(storePath(), std::ios::binary | std::ios::trunc) << text;
    }

    const fs::path m_root = env.temp().path();
};

TEST_F(KeychainTest, ItemsAreAddedReadUpdatedAndRemovedWithThePlatformStatuses) {
    EXPECT_EQ(copyMatching(query("a"), nullptr), ITEM_NOT_FOUND);
    EXPECT_EQ(update(query("a"), {std::nullopt, "x"}), ITEM_NOT_FOUND);
    EXPECT_EQ(remove(query("a")), ITEM_NOT_FOUND);

    Item stored;
    // The data holds a NUL and a 0xff byte, with its length given explicitly, to show that values
    // are binary-safe.
    ASSERT_EQ(add(item("a", std::string("v\0\xff", 3)), &stored), SUCCESS);
    EXPECT_EQ(stored.accessGroup, DEFAULT_ACCESS_GROUP);
    // A second add with the same class, service and account is refused, and the first value is
    // kept.
    EXPECT_EQ(add(item("a", "other"), nullptr), DUPLICATE_ITEM);
    ASSERT_EQ(add(item("b", "second"), nullptr), SUCCESS);

    Item found;
    ASSERT_EQ(copyMatching(query("a"), &found), SUCCESS);
    EXPECT_EQ(found.data, std::string("v\0\xff", 3));
    EXPECT_EQ(found.accessible, Accessibility::WHEN_UNLOCKED);

    ASSERT_EQ(update(query("a"), {Accessibility::ALWAYS, "new"}), SUCCESS);
    ASSERT_EQ(copyMatching(query("a"), &found), SUCCESS);
    EXPECT_EQ(found.data, "new");
    EXPECT_EQ(found.accessible, Accessibility::ALWAYS);

    EXPECT_EQ(remove(query("a")), SUCCESS);
    EXPECT_EQ(copyMatching(query("a"), nullptr), ITEM_NOT_FOUND);
    EXPECT_EQ(copyMatching(query("b"), &found), SUCCESS);
    EXPECT_EQ(found.data, "second");
}

TEST_F(KeychainTest, ClassServiceAndAccountTogetherNameAnItem) {
    ASSERT_EQ(add(item("a", "1"), nullptr), SUCCESS);
    Item otherService = item("a", "2");
    otherService.service = "other";
    EXPECT_EQ(add(otherService, nullptr), SUCCESS);
    // An empty service is matched literally, not as a wildcard, so neither stored "a" item is
    // found.
    EXPECT_EQ(copyMatching({ItemClass::GENERIC_PASSWORD, "", "a"}, nullptr), ITEM_NOT_FOUND);
}

TEST_F(KeychainTest, StoreFileIsPrivateAndInTheConfiguredFolder) {
    ASSERT_EQ(add(item("a", "secret"), nullptr), SUCCESS);
    EXPECT_EQ(storePath(), (m_root / "state" / "kc" / "keychain.json").string());
    struct stat info {};
    ASSERT_EQ(stat(storePath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Exactly one entry in the folder: nothing else is left beside the store after a write.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_root / "state" / "kc"), fs::directory_iterator()), 1);
}

TEST_F(KeychainTest, UnreadableFileIsReportedAndNeverReplaced) {
    ASSERT_EQ(add(item("a", "secret"), nullptr), SUCCESS);
    const std::string good = fileText();
    std::string flipped = good;
    flipped[flipped.find("\"data\"") + 1] ^= 0x20; // the member name no longer matches
    std::string badHex = good;
    // Offset 9 is the length of the text "data": " (quote, four letters, quote, colon, space,
    // quote), so the first two hex digits become "zz".
    badHex.replace(badHex.find("\"data\": \"") + 9, 2, "zz");

    const std::string cases[] = {
        good.substr(0, good.size() / 2),  // truncated
        flipped,                          // a byte flipped
        badHex,                           // data that is not hex
        R"({"version": 1, "items": {}})", // wrong type
        R"({"version": 2, "items": []})", // a later format
        "",                               // empty
    };
    for (const std::string& text : cases) {
        writeFile(text);
        EXPECT_EQ(copyMatching(query("a"), nullptr), DECODE_ERROR) << text;
        EXPECT_EQ(add(item("b", "x"), nullptr), DECODE_ERROR) << text;
        EXPECT_EQ(update(query("a"), {std::nullopt, "x"}), DECODE_ERROR) << text;
        EXPECT_EQ(remove(query("a")), DECODE_ERROR) << text;
        // Every call, including the writing ones, must leave the unreadable file byte for byte as
        // it was.
        EXPECT_EQ(fileText(), text);
    }
}

TEST_F(KeychainTest, ALinkOrAFifoInPlaceOfTheFileIsAnErrorAndIsLeftAlone) {
    ASSERT_EQ(add(item("a", "secret"), nullptr), SUCCESS);
    const fs::path outside = m_root / "outside.json";
    fs::copy_file(storePath(), outside);
    const std::string outsideText = fileText();
    fs::remove(storePath());
    // A symlink to a valid copy must still be refused rather than followed, and it must not be
    // replaced by a write.
    fs::create_symlink(outside, storePath());
    EXPECT_EQ(copyMatching(query("a"), nullptr), IO_ERROR);
    EXPECT_EQ(add(item("b", "x"), nullptr), IO_ERROR);
    EXPECT_TRUE(fs::is_symlink(storePath()));
    EXPECT_EQ(fileText(), outsideText);

    fs::remove(storePath());
    ASSERT_EQ(::mkfifo(storePath().c_str(), 0600), 0);
    EXPECT_EQ(copyMatching(query("a"), nullptr), IO_ERROR); // at once, no writer needed
    EXPECT_EQ(remove(query("a")), IO_ERROR);
    EXPECT_TRUE(fs::is_fifo(storePath()));
}

TEST_F(KeychainTest, FolderComesFromTheEnvironmentInOrder) {
    struct Case {
        const char* explicitDir;
        const char* stateHome;
        const char* home;
        std::string expected;
    };
    // The explicit folder wins, and a relative one is made absolute against the working directory;
    // an empty explicit folder and a relative XDG_STATE_HOME are skipped in favour of
    // HOME/.local/state; with nothing set the path is empty.
    const Case cases[] = {
        {"/k", "/s", "/h", "/k/keychain.json"},
        {"./k", "/s", "/h", std::filesystem::current_path().string() + "/k/keychain.json"},
        {nullptr, "/s", "/h", "/s/tessel-keychain/keychain.json"},
        {"", "relative", "/h", "/h/.local/state/tessel-keychain/keychain.json"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        ScopedEnv explicitDir("TESSEL_KEYCHAIN_DIR", c.explicitDir);
        ScopedEnv stateHome("XDG_STATE_HOME", c.stateHome);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(storePath(), c.expected);
    }
    ScopedEnv noDir("TESSEL_KEYCHAIN_DIR", nullptr);
    ScopedEnv noState("XDG_STATE_HOME", nullptr);
    ScopedEnv noHome("HOME", nullptr);
    // With no folder to derive, a write fails with IO_ERROR instead of writing somewhere else.
    EXPECT_EQ(add(item("a", "x"), nullptr), IO_ERROR);
}

TEST_F(KeychainTest, NamesThatAreNotUtf8AreRefused) {
    EXPECT_EQ(add(item("\xff", "x"), nullptr), PARAM_ERROR);
    // A lookup by such a name is not an error; it simply finds nothing.
    EXPECT_EQ(copyMatching(query("\xff"), nullptr), ITEM_NOT_FOUND);
}

} // namespace
} // namespace host::keychain
