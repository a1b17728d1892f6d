#pragma once

#include <gtest/gtest.h>

#include "testsupport/Paths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport {

// Set to "1" to rewrite the golden files from what the tests produce.
constexpr const char* UPDATE_GOLDEN_VARIABLE = "TESSEL_UPDATE_GOLDEN";
// The folder for test artefacts (screenshots); "test-artifacts" in the working folder by default.
constexpr const char* ARTIFACTS_VARIABLE = "TESSEL_TEST_ARTIFACTS";

// The path of a test source file named by __FILE__. The compiler may have been given it relative to
// the build folder (ccache's base folder does that), so a relative one is taken from the source
// tree's root instead.
inline std::filesystem::path sourceFilePath(const std::string& file) {
    const std::filesystem::path path(file);
    if (path.is_absolute()) return path;
    std::filesystem::path rest;
    for (const auto& part : path) {
        if (rest.empty() && (part == ".." || part == ".")) continue;
        rest /= part;
    }
    return std::filesystem::path(sourcePath()) / rest;
}

// Compares `actual` with the file "golden/<name>" beside the test source `testFile` (pass
// __FILE__). With TESSEL_UPDATE_GOLDEN=1 the file is rewritten instead and the check passes.
inline ::testing::AssertionResult matchesGolden(const std::string& testFile, const std::string& name,
                                                const std::string& actual) {
    std::filesystem::path path = sourceFilePath(testFile).parent_path() / "golden" / name;
    const char* update = std::getenv(UPDATE_GOLDEN_VARIABLE);
    if (update != nullptr && std::string(update) == "1") {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << actual;
        return ::testing::AssertionSuccess();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return ::testing::AssertionFailure() << "no golden file " << path.string() << " (run with "
                                             << UPDATE_GOLDEN_VARIABLE << "=1 to write it)";
    }
    std::string expected((std::istreambuf_iterator<char>(in)), {});
    if (expected == actual) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "differs from " << path.string() << "\n--- expected\n"
                                         << expected << "--- actual\n"
                                         << actual;
}

// The path to keep the artefact `name` under (its folder is created).
inline std::string artifactPath(const std::string& name) {
    const char* folder = std::getenv(ARTIFACTS_VARIABLE);
    std::filesystem::path root = folder != nullptr && *folder != '\0' ? std::filesystem::path(folder)
                                                                      : std::filesystem::current_path() / "test-artifacts";
    std::filesystem::create_directories(root);
    return (root / name).string();
}

} // namespace testsupport

#define EXPECT_MATCHES_GOLDEN(name, actual) EXPECT_TRUE(::testsupport::matchesGolden(__FILE__, (name), (actual)))
