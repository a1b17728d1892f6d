/*
 * Checks the crash reporter's identifier validation against settings text, and checks that the
 * manager logs configure and then start in order.
 */
#include <gtest/gtest.h>

#include "host/vendor/CrashReporter.h"

namespace host::vendor {
namespace {

TEST(CrashReporterTest, TheAppIdentifierIsThirtyTwoLowercaseHexDigitsElseZeros) {
    const std::string valid = "0123456789abcdef0123456789abcdef";
    // The cases cover a valid identifier, a missing key, uppercase letters, 31 and 33 characters,
    // a non-hex letter, a leading space, and a JSON number. All but the first give
    // NO_APP_IDENTIFIER.
    const struct {
        const char* settings;
        std::string identifier;
    } cases[] = {
        {R"({"crashReporterAppId": "0123456789abcdef0123456789abcdef"})", valid},
        {R"({})", CrashReporter::NO_APP_IDENTIFIER},
        {R"({"crashReporterAppId": "0123456789ABCDEF0123456789ABCDEF"})", CrashReporter::NO_APP_IDENTIFIER},
        {R"({"crashReporterAppId": "0123456789abcdef0123456789abcde"})", CrashReporter::NO_APP_IDENTIFIER},
        {R"({"crashReporterAppId": "0123456789abcdef0123456789abcdef0"})", CrashReporter::NO_APP_IDENTIFIER},
        {R"({"crashReporterAppId": "0123456789abcdef0123456789abcdeg"})", CrashReporter::NO_APP_IDENTIFIER},
        {R"({"crashReporterAppId": " 123456789abcdef0123456789abcdef"})", CrashReporter::NO_APP_IDENTIFIER},
        {R"({"crashReporterAppId": 12345678901234567890123456789012})", CrashReporter::NO_APP_IDENTIFIER},
    };
    for (const auto& c : cases) {
        const auto settings = host::base::Settings::parse(c.settings);
        // The settings text is streamed into any failure message to name the case that failed.
        EXPECT_EQ(CrashReporter::appIdentifierFromSettings(settings), c.identifier) << c.settings;
    }
}

TEST(CrashReporterTest, RecordsTheConfigurationAndTheStartInOrder) {
    auto& manager = CrashReporter::sharedManager();
    manager.configureWithIdentifier(CrashReporter::NO_APP_IDENTIFIER);
    manager.startManager();
    EXPECT_EQ(manager.callsForTesting(),
              (std::vector<std::string>{std::string("configure ") + CrashReporter::NO_APP_IDENTIFIER, "start"}));
    // The list is process-wide, so the test clears it and checks that it is empty.
    manager.resetForTesting();
    EXPECT_TRUE(manager.callsForTesting().empty());
}

} // namespace
} // namespace host::vendor
