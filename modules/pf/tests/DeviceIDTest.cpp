/*
 * Tests how DeviceID builds its identifier map and hashed device ID, and how getInstallationId
 * makes and keeps an installation identifier. The device profile is faked through host::device
 * setters, and storage is real: a keychain folder and an app-data registry under a temporary
 * directory. SetUp points app data at that directory, resets the profile, gives the platform a
 * vendor identifier and clears the vendor identifier keychain item. Helpers then read the registry
 * and keychain directly, so each test can check what DeviceID persisted and not only what it
 * returned. TearDown resets the profile and app-data root so no state leaks into later tests.
 */
#include "pf/DeviceID.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>

#include "host/device/Device.h"
#include "host/keychain/Keychain.h"
#include "io/FileSystem.h"
#include "io/Registry.h"
#include "lang/Log.h"
#include "pf/Keychain.h"
#include "testsupport/Fixture.h"
#include "util/Sha1.h"

namespace pf {
namespace {

namespace fs = std::filesystem;
namespace keychain = host::keychain;
using util::JSON;

// Distinct identifiers let a test tell which source DeviceID took its value from: the platform,
// the keychain or the registry.
const std::string VENDOR_ID = "6F1C5E0B-2B7A-4C4E-9E55-0D5A8A3C1F00";
const std::string OTHER_VENDOR_ID = "0A7D6C1E-9B2F-4E3A-8C11-5F2D4B6A7E99";
const std::string ADVERTISING_ID = "2E8B1F4A-6C3D-4B5E-A7F9-1D0C3B2A5E64";

// The app data is <m_dir>/data, the keychain folder <m_dir>/keychain.
class DeviceIDTest : public testsupport::FrameworkTest {
protected:
    void SetUp() override {
        fs::create_directory(env.dataRoot());
        io::AppDataFileSystem::setRootPath(env.dataRoot());
        host::device::resetProfileForTesting();
        host::device::setIdentifierForVendor(VENDOR_ID);
        // The shared keychain controller remembers the last value per key for the whole process.
        KavKeychain::setString("forgotten", VENDOR_IDENTIFIER_KEY);
        // Setting and then removing leaves every test starting without a vendor identifier item,
        // whatever an earlier test stored under that key.
        KavKeychain::removeStringForKey(VENDOR_IDENTIFIER_KEY);
    }
    void TearDown() override {
        host::device::resetProfileForTesting();
        io::AppDataFileSystem::setRootPath(".");
    }

    // Returns the top-level member named key only when it is a JSON string, and nullopt when it is
    // absent or has another type; an accessor is held around the access to the shared root.
    static std::optional<std::string> registryString(const std::string& key) {
        io::RegistryAccessor accessor;
        const JSON* value = io::RegistryAccessor::getRoot().findMemberOfType(key, JSON::Type::String);
        return value ? std::optional(value->getString()) : std::nullopt;
    }
    // Replaces the whole registry root, so anything stored before, such as an installation ID, is
    // dropped.
    static void setRegistry(const std::string& json) {
        io::RegistryAccessor accessor;
        io::RegistryAccessor::getRoot() = JSON::parse(json);
    }
    // Reads the item straight from the keychain under the shared controller's service name,
    // bypassing DeviceID; any result other than SUCCESS, including a missing item, gives nullopt.
    static std::optional<std::string> keychainData() {
        keychain::Item item;
        const keychain::Query query{keychain::ItemClass::GENERIC_PASSWORD,
                                    KeychainAccessController::sharedKeychainController().serviceName(),
                                    VENDOR_IDENTIFIER_KEY};
        if (keychain::copyMatching(query, &item) != keychain::SUCCESS) return std::nullopt;
        return item.data;
    }

    const fs::path m_dir = env.temp().path();
    testsupport::LogCapture& m_log = env.log();
};

// A real en0 address is hashed in its colon-separated upper-case form for both WLAN_MAC and the
// device ID; the placeholder omits WLAN_MAC; a missing interface reports the hash of
// "unavailable". In both of those cases the device ID comes from the vendor identifier.
TEST_F(DeviceIDTest, TheMacAddressIdentifiesTheDeviceUnlessManyDevicesShareIt) {
    const struct {
        const char* name;
        std::optional<host::device::LinkAddress> en0;
        std::optional<std::string> wlanMacSource; // none: no "WLAN_MAC"
        std::string hashSource;
    } cases[] = {
        {"a real address", host::device::LinkAddress{0x3C, 0x22, 0xFB, 0x0A, 0x1B, 0x9E}, "3C:22:FB:0A:1B:9E",
         "3C:22:FB:0A:1B:9E"},
        {"the placeholder", host::device::PLACEHOLDER_LINK_ADDRESS, std::nullopt, VENDOR_ID},
        {"no interface", std::nullopt, "unavailable", VENDOR_ID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host::device::setLinkAddress("en0", c.en0);
        DeviceID deviceId;
        const std::map<std::string, std::string> ids = deviceId.getIds();
        if (c.wlanMacSource) {
            EXPECT_EQ(ids.at("WLAN_MAC"), util::sha1Hex(*c.wlanMacSource));
        } else {
            EXPECT_FALSE(ids.contains("WLAN_MAC"));
        }
        EXPECT_EQ(ids.at("IOS_IDFV"), VENDOR_ID);
        // hashSource names the string whose SHA-1 hex must equal the device ID, e.g. VENDOR_ID
        // when the address is the placeholder.
        EXPECT_EQ(deviceId.getHashedDeviceId(), util::sha1Hex(c.hashSource));
    }
}

TEST_F(DeviceIDTest, DevicesWithoutTheInterfaceGetIdentifiersOfTheirOwn) {
    host::device::setLinkAddress("en0", std::nullopt);
    const std::string first = DeviceID().getHashedDeviceId();

    // Another installation on another device.
    fs::remove_all(m_dir / "data");
    fs::create_directory(m_dir / "data");
    fs::remove_all(m_dir / "keychain");
    KavKeychain::setString("forgotten", VENDOR_IDENTIFIER_KEY);
    KavKeychain::removeStringForKey(VENDOR_IDENTIFIER_KEY);
    host::device::setIdentifierForVendor(OTHER_VENDOR_ID);
    const std::string second = DeviceID().getHashedDeviceId();

    EXPECT_NE(first, second);
    // Devices lacking the interface must not all collapse onto the shared "unavailable" hash.
    EXPECT_NE(first, util::sha1Hex("unavailable"));
}

// The first DeviceID caches the platform's value in both stores; later the cached value wins even
// though the platform now reports another one.
TEST_F(DeviceIDTest, TheVendorIdentifierIsMadeOnceAndKeptInTheKeychainAndTheRegistry) {
    EXPECT_EQ(DeviceID().getIds().at("IOS_IDFV"), VENDOR_ID);
    EXPECT_EQ(keychainData(), VENDOR_ID);
    EXPECT_EQ(registryString(VENDOR_IDENTIFIER_KEY), VENDOR_ID);

    host::device::setIdentifierForVendor(OTHER_VENDOR_ID); // the platform's changes after a reinstall
    EXPECT_EQ(DeviceID().getIds().at("IOS_IDFV"), VENDOR_ID);
}

// Keychain holds VENDOR_ID, the registry holds OTHER_VENDOR_ID, and the platform has none: the
// keychain value is returned and overwrites the registry's.
TEST_F(DeviceIDTest, TheKeychainWinsOverTheRegistryAndIsCopiedIntoIt) {
    KavKeychain::setString(VENDOR_ID, VENDOR_IDENTIFIER_KEY);
    setRegistry(R"({"Kavel_identifierForVendor":")" + OTHER_VENDOR_ID + R"("})");
    host::device::setIdentifierForVendor(std::nullopt);
    EXPECT_EQ(DeviceID().getIds().at("IOS_IDFV"), VENDOR_ID);
    EXPECT_EQ(registryString(VENDOR_IDENTIFIER_KEY), VENDOR_ID);
}

TEST_F(DeviceIDTest, TheRegistryServesWithoutAKeychainItemAndIsCopiedIntoTheKeychain) {
    setRegistry(R"({"Kavel_identifierForVendor":")" + OTHER_VENDOR_ID + R"("})");
    // The registry's value wins over the platform's VENDOR_ID set in SetUp, and is then written
    // into the keychain.
    EXPECT_EQ(DeviceID().getIds().at("IOS_IDFV"), OTHER_VENDOR_ID);
    EXPECT_EQ(keychainData(), OTHER_VENDOR_ID);
}

TEST_F(DeviceIDTest, AnUnreadableKeychainIsReportedAndLeftAsItIs) {
    const std::string garbage = "not a keychain";
    // Creates the store file's folder, or m_dir when the store path is empty, so the stream below
    // can write the garbage file.
    fs::create_directories(keychain::storePath().empty() ? m_dir
                                                         : fs::path(keychain::storePath()).parent_path());
    std::ofstream(keychain::storePath()) << garbage;
    setRegistry(R"({"Kavel_identifierForVendor":")" + OTHER_VENDOR_ID + R"("})");
    // Clearing the log makes the first and last lines belong to this DeviceID call alone.
    m_log.clear();

    // The registry still serves the identifier; the keychain read error is logged and the failed
    // write only warns, leaving the unreadable file unchanged.
    EXPECT_EQ(DeviceID().getIds().at("IOS_IDFV"), OTHER_VENDOR_ID);

    std::stringstream kept;
    kept << std::ifstream(keychain::storePath()).rdbuf();
    EXPECT_EQ(kept.str(), garbage);
    const std::vector<std::string> lines = m_log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "ERROR Keychain: Keychain could not read a string. Error code:-26275");
    EXPECT_EQ(
        lines.back(),
        "WARNING DeviceID: Failed to cache identifier for vendor. Error: Keychain could not add a string. "
        "Error code:-26275");
}

// Missing vendor identifier and advertising service leave their keys out, and the hashed ID falls
// back to the hash of "unavailable".
TEST_F(DeviceIDTest, IdentifiersThePlatformCannotGiveAreLeftOut) {
    host::device::setIdentifierForVendor(std::nullopt);
    host::device::setAdvertisingService(std::nullopt);
    std::map<std::string, std::string> ids = DeviceID().getIds();
    EXPECT_FALSE(ids.contains("IOS_IDFV"));
    EXPECT_FALSE(ids.contains("IOS_IDFA"));
    EXPECT_EQ(DeviceID().getHashedDeviceId(), util::sha1Hex("unavailable"));

    host::device::setAdvertisingService(host::device::AdvertisingService{false, std::nullopt});
    EXPECT_FALSE(DeviceID().getIds().contains("IOS_IDFA"));

    // The tracking flag is not consulted.
    host::device::setAdvertisingService(host::device::AdvertisingService{false, ADVERTISING_ID});
    EXPECT_EQ(DeviceID().getIds().at("IOS_IDFA"), ADVERTISING_ID);
}

// The identifier is an upper-case UUID, stable across calls and stored under tessel/installationID
// in the registry of the current app-data root.
TEST_F(DeviceIDTest, TheInstallationIdentifierIsMadeOnceAndSurvivesAReload) {
    const std::string id = getInstallationId();
    EXPECT_TRUE(
        std::regex_match(id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << id;
    EXPECT_EQ(getInstallationId(), id);
    {
        io::RegistryAccessor accessor;
        EXPECT_EQ(io::RegistryAccessor::getRoot().at("tessel").at("installationID").getString(), id);
    }

    // Another installation's data folder makes another identifier; this one's keeps its own.
    io::AppDataFileSystem::setRootPath(m_dir);
    EXPECT_NE(getInstallationId(), id);
    io::AppDataFileSystem::setRootPath(m_dir / "data");
    EXPECT_EQ(getInstallationId(), id);
}

// Non-string values, an empty string and strings not shaped as a UUID are each replaced by a fresh
// 36-character identifier that then stays stable; a well-formed lower-case UUID is kept exactly as
// stored.
TEST_F(DeviceIDTest, AStoredInstallationIdentifierThatIsNoUUIDIsReplaced) {
    const std::string kept = "a4c1e2f0-1b2c-4d5e-8f90-0123456789ab";
    for (const std::string stored : {"42", "null", "{}", R"("")", R"("not-an-identifier")",
                                     R"("A4C1E2F0X1B2C-4D5E-8F90-0123456789AB")"}) {
        SCOPED_TRACE(stored);
        setRegistry(R"({"tessel":{"installationID":)" + stored + "}}");
        const std::string id = getInstallationId();
        EXPECT_EQ(id.size(), 36u);
        // Serialising the new identifier as JSON makes it comparable with the stored JSON text,
        // e.g. "not-an-identifier" with its quotes.
        EXPECT_NE(JSON(id).toString(), stored);
        EXPECT_EQ(getInstallationId(), id);
    }
    setRegistry(R"({"tessel":{"installationID":")" + kept + R"("}})");
    EXPECT_EQ(getInstallationId(), kept);
}

} // namespace
} // namespace pf
