/*
 * Checks the string values kept in the registry's "cloud" section: reads of absent or wrongly
 * typed entries give an empty string, writes create the section, and a section that is neither an
 * object nor null is refused. The helpers read and replace the whole persisted tree through a
 * RegistryAccessor. The roots are reset before and after each test so a data root changed by one
 * test does not carry over.
 */
#include "core/Registry.h"

#include <gtest/gtest.h>
#include <filesystem>

#include "io/FileSystem.h"
#include "io/Registry.h"
#include "testsupport/Fixture.h"

namespace kcs::core {
namespace {

using util::JSON;

class CloudRegistryTest : public testsupport::FrameworkTest {
protected:
    // The registry lives under the fixture's data root, where the roots' defaults put it.
    void SetUp() override { io::resetRootsForTesting(); }
    void TearDown() override { io::resetRootsForTesting(); }

    // The registry's whole tree as compact JSON, freshly loaded.
    static std::string tree() {
        io::RegistryAccessor accessor;
        return io::RegistryAccessor::getRoot().toString();
    }
    static void setTree(const std::string& json) {
        io::RegistryAccessor accessor;
        io::RegistryAccessor::getRoot() = JSON::parse(json);
    }
};

// Reading alone must not create the section.
TEST_F(CloudRegistryTest, AFreshRegistryReadsEmptyAndGainsNoSection) {
    EXPECT_EQ(getCloudValue("token"), "");
    EXPECT_EQ(tree(), "{}");
}

TEST_F(CloudRegistryTest, ValuesAreStoredAsStringsAndTheLastOneWins) {
    setCloudValue("token", "first");
    setCloudValue("token", "second");
    setCloudValue("empty", "");
    EXPECT_EQ(getCloudValue("token"), "second");
    EXPECT_EQ(getCloudValue("empty"), "");
    // The empty string is stored as a key rather than dropped, and keys print in sorted order.
    EXPECT_EQ(tree(), R"({"cloud":{"empty":"","token":"second"}})");
}

TEST_F(CloudRegistryTest, ValuesSurviveARestart) {
    setCloudValue("token", "kept");
    const std::string dataRoot = io::AppDataFileSystem::getRootPath();
    // The registry is loaded from disk under the current root, so pointing the root away shows
    // nothing and pointing it back shows the value written there.
    io::AppDataFileSystem::setRootPath(dataRoot + "/elsewhere"); // another installation's folder
    EXPECT_EQ(getCloudValue("token"), "");
    io::AppDataFileSystem::setRootPath(dataRoot);
    EXPECT_EQ(getCloudValue("token"), "kept");
}

TEST_F(CloudRegistryTest, ValuesOfOtherTypesReadAsAbsentAndAreReplacedOnlyByTheirOwnKey) {
    setTree(R"({"cloud":{"number":5,"object":{"a":1}}})");
    EXPECT_EQ(getCloudValue("number"), "");
    EXPECT_EQ(getCloudValue("object"), "");
    setCloudValue("number", "five");
    EXPECT_EQ(getCloudValue("number"), "five");
    // Only "number" was replaced; "object" keeps its non-string value.
    EXPECT_EQ(tree(), R"({"cloud":{"number":"five","object":{"a":1}}})");
}

TEST_F(CloudRegistryTest, ASectionOfAnotherTypeRefusesWritesAndReadsEmpty) {
    for (const char* section : {"5", R"("text")", "[]"}) {
        SCOPED_TRACE(section);
        // A number, a string and an array as the section each make the write throw BadType.
        const std::string stored = std::string(R"({"cloud":)") + section + "}";
        setTree(stored);
        EXPECT_THROW(setCloudValue("token", "value"), JSON::BadType);
        EXPECT_EQ(getCloudValue("token"), "");
        EXPECT_EQ(tree(), stored); // the registry was released and nothing was stored
    }
}

TEST_F(CloudRegistryTest, ANullSectionBecomesAnObject) {
    setTree(R"({"cloud":null})");
    EXPECT_EQ(getCloudValue("token"), "");
    setCloudValue("token", "value");
    EXPECT_EQ(tree(), R"({"cloud":{"token":"value"}})");
}

} // namespace
} // namespace kcs::core
