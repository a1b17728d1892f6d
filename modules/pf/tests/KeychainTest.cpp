/*
 * Tests the keychain wrapper, both the static KavKeychain calls and the shared
 * KeychainAccessController, against the host keychain store. Results are checked through the API
 * and through raw items read with copyMatching under SERVICE. Each test sets a main bundle whose
 * info file names an identifier, and the service name is derived from that identifier. The
 * controller is a process-wide singleton that buffers values, which is why tests use distinct
 * keys. Failures surface as lang::Exception messages carrying an error code and as logged lines.
 */
#include "pf/Keychain.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "host/base/Bundle.h"
#include "host/device/Device.h"
#include "host/keychain/Keychain.h"
#include "lang/Exception.h"
#include "lang/Log.h"
#include "testsupport/Fixture.h"

namespace pf {
namespace {

namespace fs = std::filesystem;
namespace keychain = host::keychain;

// The shared controller keeps a buffer for the whole process, so each test uses keys of its own.
class KeychainTest : public testsupport::FrameworkTest {
protected:
    void SetUp() override {
        host::device::resetProfileForTesting();
        // With "com.example.kids" the derived service name equals SERVICE, since "kids" is
        // replaced by GenericKeychainSuite.
        setBundleIdentifier("com.example.kids");
    }
    void TearDown() override {
        host::device::resetProfileForTesting();
        host::base::Bundle::setMainBundle(nullptr);
    }

    // Makes the main bundle one whose information names `identifier`.
    void setBundleIdentifier(const std::string& identifier) {
        const fs::path folder = m_root / "bundle";
        fs::create_directories(folder);
        // The info file holds a single JSON object naming the identifier; a new Bundle over the
        // folder then becomes the main bundle.
        std::ofstream(folder / host::base::Bundle::INFO_FILE)
            << R"({"CFBundleIdentifier":")" << identifier << R"("})";
        host::base::Bundle::setMainBundle(std::make_shared<host::base::Bundle>(folder.string()));
    }

    // Reads the raw item for `key` under SERVICE. Any status other than SUCCESS gives nullopt, not
    // only a missing item.
    static std::optional<keychain::Item> storedItem(const std::string& key) {
        keychain::Item item;
        if (keychain::copyMatching({keychain::ItemClass::GENERIC_PASSWORD, SERVICE, key}, &item) !=
            keychain::SUCCESS) {
            return std::nullopt;
        }
        return item;
    }

    // Runs `action` and returns the message of the lang::Exception it throws.
    template <class Action>
    static std::string thrownMessage(Action action) {
        try {
            action();
        } catch (const lang::Exception& e) {
            return e.what();
        }
        return "nothing thrown";
    }

    static constexpr const char* SERVICE = "com.example.GenericKeychainSuite";
    KeychainAccessController& controller = KeychainAccessController::sharedKeychainController();
    const fs::path m_root = env.temp().path();
    testsupport::LogCapture& m_log = env.log();
};

// The part after the last dot is replaced. A trailing dot leaves an empty last part, so the suffix
// is simply appended. No dot, an empty identifier and no bundle all yield the suffix after a dot.
TEST_F(KeychainTest, ServiceNameReplacesTheLastComponentOfTheBundleIdentifier) {
    const struct {
        const char* bundleId;
        const char* serviceName;
    } cases[] = {
        {"com.example.kids", "com.example.GenericKeychainSuite"},
        {"com.example.kids.", "com.example.kids.GenericKeychainSuite"},
        {"kids", "kids.GenericKeychainSuite"},
        {"", ".GenericKeychainSuite"},
    };
    for (const auto& c : cases) {
        setBundleIdentifier(c.bundleId);
        EXPECT_EQ(controller.serviceName(), c.serviceName) << c.bundleId;
    }
    host::base::Bundle::setMainBundle(nullptr); // a bundle that names no identifier
    EXPECT_EQ(controller.serviceName(), ".GenericKeychainSuite");
}

// setString stores a WHEN_UNLOCKED item by default and also buffers it in values(). A second set
// overwrites the item. Removal deletes both the item and the buffer entry.
TEST_F(KeychainTest, StringsAreStoredAsWhenUnlockedItemsAndReadBack) {
    EXPECT_EQ(KavKeychain::stringForKey("roundTrip"), std::nullopt);
    KavKeychain::setString("ABC-123", "roundTrip");
    EXPECT_EQ(KavKeychain::stringForKey("roundTrip"), "ABC-123");

    std::optional<keychain::Item> item = storedItem("roundTrip");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->data, "ABC-123");
    EXPECT_EQ(item->accessible, keychain::Accessibility::WHEN_UNLOCKED);
    EXPECT_EQ(controller.values().at("roundTrip"), "ABC-123");

    KavKeychain::setString("DEF", "roundTrip");
    EXPECT_EQ(storedItem("roundTrip")->data, "DEF");
    KavKeychain::removeStringForKey("roundTrip");
    EXPECT_FALSE(storedItem("roundTrip"));
    EXPECT_EQ(KavKeychain::stringForKey("roundTrip"), std::nullopt);
    EXPECT_EQ(controller.values().count("roundTrip"), 0u);
}

// An item added directly to the store, bypassing the wrapper, is found by stringForKey and
// buffered from then on.
TEST_F(KeychainTest, AnItemWrittenElsewhereIsReadAndBuffered) {
    keychain::Item item;
    item.service = SERVICE;
    item.account = "fromOutside";
    item.data = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    ASSERT_EQ(keychain::add(item), keychain::SUCCESS);
    EXPECT_EQ(KavKeychain::stringForKey("fromOutside"), item.data);
    EXPECT_EQ(controller.values().at("fromOutside"), item.data);
}

// Storing the same value again with the default accessibility leaves the ALWAYS item untouched.
// Only a new value rewrites it with WHEN_UNLOCKED.
TEST_F(KeychainTest, AnUnchangedValueIsNotStoredAgain) {
    KavKeychain::setString("same", "unchanged", Accessibility::ALWAYS);
    KavKeychain::setString("same", "unchanged");
    EXPECT_EQ(storedItem("unchanged")->accessible, keychain::Accessibility::ALWAYS);
    KavKeychain::setString("other", "unchanged");
    EXPECT_EQ(storedItem("unchanged")->accessible, keychain::Accessibility::WHEN_UNLOCKED);
}

// Storing nullopt is a delete, so it fails on a missing item exactly as removeStringForKey does,
// with the store's code in the message.
TEST_F(KeychainTest, RemovingAMissingItemThrowsWithTheNotFoundCode) {
    EXPECT_EQ(thrownMessage([] { KavKeychain::removeStringForKey("neverStored"); }),
              "Keychain could not delete item. Error code:-25300");
    EXPECT_EQ(thrownMessage([&] { controller.storeString(std::nullopt, "neverStored"); }),
              "Keychain could not delete item. Error code:-25300");
}

// With a store file that cannot be parsed, reads give nullopt and log an error, and writes throw,
// even for a key never stored. The file keeps its exact bytes.
TEST_F(KeychainTest, AnUnreadableKeychainFileIsReportedAndKept) {
    KavKeychain::setString("kept", "corrupt");
    const std::string garbage = "{\"version\": 1, \"items\": [tru";
    std::ofstream(keychain::storePath(), std::ios::trunc) << garbage;

    EXPECT_EQ(controller.stringForKey("corrupt"), std::nullopt);
    EXPECT_EQ(thrownMessage([] { KavKeychain::setString("new", "corrupt"); }),
              "Keychain could not add a string. Error code:-26275");
    EXPECT_EQ(thrownMessage([] { KavKeychain::setString("new", "corruptToo"); }),
              "Keychain could not add a string. Error code:-26275");

    std::ifstream file(keychain::storePath());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), garbage);
    std::vector<std::string> lines = m_log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "ERROR Keychain: Keychain could not read a string. Error code:-26275");
}

// Data that is not valid UTF-8 reads as nullopt rather than throwing.
TEST_F(KeychainTest, DataThatIsNotUtf8ReadsAsNoString) {
    keychain::Item item;
    item.service = SERVICE;
    item.account = "binary";
    item.data = "\xC0\xAF"; // an overlong "/"
    ASSERT_EQ(keychain::add(item), keychain::SUCCESS);
    EXPECT_EQ(controller.stringForKey("binary"), std::nullopt);
}

// Only key paths under "values." reach the keychain. Others read as nullopt and throw on set
// without writing. pathFromKey adds that prefix.
TEST_F(KeychainTest, OnlyValuesKeyPathsReachTheKeychain) {
    EXPECT_EQ(controller.valueForKeyPath("other.key"), std::nullopt);
    EXPECT_EQ(thrownMessage([&] { controller.setValue("x", "other.key"); }), "Unknown key path: other.key");
    EXPECT_FALSE(storedItem("key"));
    EXPECT_EQ(KavKeychain::pathFromKey("k"), "values.k");
}

// The seed comes from the access group of a probe item with account bundleSeedID and empty
// service, which stays in the store. The access group name is the seed, a dot and the service
// name. An unreadable store gives nullopt for both.
TEST_F(KeychainTest, BundleSeedComesFromTheProbeItemsAccessGroup) {
    EXPECT_EQ(controller.bundleSeedID(), "TESSELHOST");
    keychain::Item probe;
    ASSERT_EQ(keychain::copyMatching({keychain::ItemClass::GENERIC_PASSWORD, "", "bundleSeedID"}, &probe),
              keychain::SUCCESS);
    EXPECT_EQ(controller.getAccessGroupName(), "TESSELHOST.com.example.GenericKeychainSuite");

    std::ofstream(keychain::storePath(), std::ios::trunc) << "not json";
    EXPECT_EQ(controller.bundleSeedID(), std::nullopt);
    EXPECT_EQ(controller.getAccessGroupName(), std::nullopt);
}

} // namespace
} // namespace pf
