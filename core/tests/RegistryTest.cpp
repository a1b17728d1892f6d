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
    void SetUp() override { io::AppDataFileSystem::setRootPath(m_dir); }
    void TearDown() override { io::AppDataFileSystem::setRootPath("."); }

    // The registry's whole tree as compact JSON, freshly loaded.
    static std::string tree() {
        io::RegistryAccessor accessor;
        return io::RegistryAccessor::getRoot().toString();
    }
    static void setTree(const std::string& json) {
        io::RegistryAccessor accessor;
        io::RegistryAccessor::getRoot() = JSON::parse(json);
    }

    const std::string m_dir = env.temp().path();
};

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
    EXPECT_EQ(tree(), R"({"cloud":{"empty":"","token":"second"}})");
}

TEST_F(CloudRegistryTest, ValuesSurviveARestart) {
    setCloudValue("token", "kept");
    const std::string dataRoot = m_dir;
    io::AppDataFileSystem::setRootPath(m_dir + "/elsewhere"); // another installation's folder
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
    EXPECT_EQ(tree(), R"({"cloud":{"number":"five","object":{"a":1}}})");
}

TEST_F(CloudRegistryTest, ASectionOfAnotherTypeRefusesWritesAndReadsEmpty) {
    for (const char* section : {"5", R"("text")", "[]"}) {
        SCOPED_TRACE(section);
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
