/*
 * Tests the archiving of URL responses. An ArchivedUrlResponse wrapper goes through KeyedArchiver
 * and back through KeyedUnarchiver with its status, URL and header fields intact.
 * mimeTypeOfResponse derives a lowercase type from the Content-Type field. Hand-built JSON
 * archives whose fields are missing or mistyped are turned away. Each test that unarchives calls
 * registerClass first.
 */
#include "host/net/UrlResponseArchive.h"

#include <gtest/gtest.h>

namespace host::net {
namespace {

using host::base::Data;
using host::base::KeyedArchiver;
using host::base::KeyedUnarchiver;

// Copies the characters of text into a Data buffer, so raw JSON can be fed straight to the
// unarchiver.
Data bytes(const std::string& text) { return Data(text.begin(), text.end()); }

TEST(UrlResponseArchiveTest, AResponseSurvivesARoundTripWithItsFieldsInOrder) {
    ArchivedUrlResponse::registerClass();
    // Header order, mixed-case values and an empty value must all come back unchanged, while
    // 'Image/PNG; charset=binary' must yield the MIME type 'image/png', lowercased and cut at the
    // semicolon.
    UrlResponse response{200, "https://cdn.example/a.png?x=1",
                         {{"Content-Type", "Image/PNG; charset=binary"}, {"Cache-Control", "max-age=9"}, {"X-Empty", ""}}};
    Data data = KeyedArchiver::archivedDataWithRootObject(std::make_shared<ArchivedUrlResponse>(response));
    std::string error;
    auto read = KeyedUnarchiver::unarchiveObjectOfClass<ArchivedUrlResponse>(data, &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->response().statusCode, 200);
    EXPECT_EQ(read->response().url, response.url);
    EXPECT_EQ(read->response().allHeaderFields, response.allHeaderFields);
    EXPECT_EQ(read->mimeType(), "image/png");
}

TEST(UrlResponseArchiveTest, TheMimeTypeIsTheContentTypeWithoutParameters) {
    // A lowercase field name still matches, spaces and parameters are dropped and case is folded,
    // and no Content-Type at all gives nullopt.
    const std::pair<std::vector<std::pair<std::string, std::string>>, std::optional<std::string>> cases[] = {
        {{{"content-type", " text/HTML ;charset=utf-8"}}, "text/html"},
        {{{"Content-Type", "application/json"}}, "application/json"},
        {{{"Content-Length", "3"}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& [fields, mime] : cases) {
        EXPECT_EQ(mimeTypeOfResponse(UrlResponse{200, "https://a.example/", fields}), mime);
    }
}

TEST(UrlResponseArchiveTest, RecordsWithoutUrlOrStatusOrWithBadFieldsAreRefused) {
    ArchivedUrlResponse::registerClass();
    // Shared prefix; each entry of fields completes the single object, and the suffix closes the
    // object, the array and the root.
    const std::string head = R"({"format":"tessel-keyed-archive","version":1,"root":{"$ref":0},)"
                             R"("objects":[{"$class":"HTTPURLResponse","fields":)";
    // A missing URL, a string status code, a one-element header pair and a numeric header value.
    const char* fields[] = {
        R"({"statusCode":200})",
        R"({"URL":"https://a.example/","statusCode":"200"})",
        R"({"URL":"https://a.example/","statusCode":200,"allHeaderFields":[["A"]]})",
        R"({"URL":"https://a.example/","statusCode":200,"allHeaderFields":[["A",1]]})",
    };
    for (const char* f : fields) {
        std::string error;
        EXPECT_EQ(KeyedUnarchiver::unarchiveObjectWithData(bytes(head + f + "}]}"), &error), nullptr) << f;
        EXPECT_NE(error.find("HTTPURLResponse refused its data"), std::string::npos) << error;
    }
    // The smallest accepted record has a URL and a numeric statusCode; allHeaderFields may be left
    // out.
    EXPECT_TRUE(KeyedUnarchiver::unarchiveObjectWithData(
        bytes(head + R"({"URL":"https://a.example/","statusCode":200}}]})")));
}

} // namespace
} // namespace host::net
