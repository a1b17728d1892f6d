#include "host/base/PlatformLog.h"

#include <gtest/gtest.h>

#include "testsupport/StderrCapture.h"
#include "testsupport/TempDir.h"

#include <string>
#include <vector>

namespace {

TEST(PlatformLogTest, SinkTakesLinesAndNullRestoresStandardError) {
    std::vector<std::string> lines;
    auto previous = host::base::setPlatformLogSink([&](const std::string& line) { lines.push_back(line); });
    host::base::platformLog("one line");
    host::base::setPlatformLogSink(previous);
    EXPECT_EQ(lines, std::vector<std::string>{"one line"});

    testsupport::TempDir dir;
    testsupport::StderrToFile capture(dir.file("stderr"));
    host::base::platformLog("to stderr");
    EXPECT_EQ(capture.restoreAndRead(), "to stderr\n");
}

} // namespace
