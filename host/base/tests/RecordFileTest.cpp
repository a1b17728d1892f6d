#include "host/base/RecordFile.h"

#include <gtest/gtest.h>

namespace host::base {
namespace {

TEST(RecordFileTest, RecordsComeBackAsWritten) {
    RecordFile file;
    file.version = 3;
    file.records = {{{"b", "2"}, {"a", "1"}}, {}};
    const std::optional<std::string> text = formatRecordFile(file, "items");
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "{\n \"items\": [\n  {\n   \"a\": \"1\",\n   \"b\": \"2\"\n  },\n  {}\n ],\n \"version\": 3\n}\n");
    const std::optional<RecordFile> read = parseRecordFile(*text, "items");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->version, 3);
    EXPECT_EQ(read->records, file.records);

    file.records = {{{"a", "\xff"}}};
    EXPECT_EQ(formatRecordFile(file, "items"), std::nullopt);
}

TEST(RecordFileTest, AnythingElseIsRefused) {
    for (const char* text : {"", "[]", R"({"version": 1})", R"({"items": []})", R"({"version": "1", "items": []})",
                             R"({"version": 1.5, "items": []})", R"({"version": 1, "items": {}})",
                             R"({"version": 1, "items": [1]})", R"({"version": 1, "items": [{"a": 1}]})",
                             R"({"version": 1, "items": [{"a": "1"}])"}) {
        EXPECT_EQ(parseRecordFile(text, "items"), std::nullopt) << text;
    }
}

} // namespace
} // namespace host::base
