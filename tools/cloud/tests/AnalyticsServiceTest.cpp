/*
 * Posts compressed event logs to the analytics collection paths of the test server and checks what
 * it accepts, refuses and records. upload sets the token and content encoding headers and the
 * content type, so each refusal case can change one of them. The server keeps the uploads it
 * decoded or tried to decode in analyticsUploads, in arrival order, and the tests read them back.
 */
#include "CloudTestSupport.h"

namespace cloud::test {
namespace {

// EventLog{key "tok", events [{name "a", timestamp "t", params [{k, v}]}]}.
const std::string GOLDEN("\x0a\x03tok\x12\x0e\x0a\x01" "a\x12\x01t\x1a\x06\x0a\x01k\x12\x01v", 21);

class AnalyticsServiceTest : public CloudTest {
protected:
    // The token goes in an X-Access-Token header, not through tokenHeader; gzip encoding and the
    // protobuf type are the defaults the accepted uploads use.
    httplib::Result upload(const std::string& path, const std::string& token, const std::string& body,
                           const std::string& encoding = "gzip", const std::string& type = "application/protobuf") {
        httplib::Headers headers{{"X-Access-Token", token}, {"Content-Encoding", encoding}};
        return m_client->Post(path.c_str(), headers, body, type.c_str());
    }
};

TEST_F(AnalyticsServiceTest, BothCollectionPathsDecodeAndRecordTheLog) {
    const std::string token = accessToken();
    // The same gzipped log must be accepted on both paths, and the second record must be the
    // hoarder path, which confirms arrival order.
    for (const std::string path : {"/collector/1.0/events", "/hoarder/1/events/apps/app1"}) {
        auto result = upload(path, token, gzipped(GOLDEN));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200) << path;
    }
    const auto uploads = m_server->analyticsUploads();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[1].path, "/hoarder/1/events/apps/app1");
    // initialized tells that every required field was present; the decoded key, event name and
    // parameter pairs must match what GOLDEN holds.
    EXPECT_TRUE(uploads[0].initialized);
    EXPECT_EQ(uploads[0].key, "tok");
    ASSERT_EQ(uploads[0].events.size(), 1u);
    EXPECT_EQ(uploads[0].events[0].name, "a");
    EXPECT_EQ(uploads[0].events[0].params, (std::vector<std::pair<std::string, std::string>>{{"k", "v"}}));
}

TEST_F(AnalyticsServiceTest, RefusesWhatTheServiceWouldRefuse) {
    const std::string token = accessToken();
    struct Case {
        const char* name;
        std::string token, body, encoding, type;
        int status;
    };
    // Token, content type and encoding are checked before decoding: the first three cases are
    // expected to leave no record, and only a body that passes them but fails to decode is
    // recorded.
    const std::vector<Case> cases = {
        {"unknown token", "tcloud-unknown", gzipped(GOLDEN), "gzip", "application/protobuf", 401},
        {"wrong type", token, gzipped(GOLDEN), "gzip", "application/json", 415},
        {"not compressed", token, GOLDEN, "identity", "application/protobuf", 415},
        {"undecodable", token, gzipped("\x0a\x05tok"), "gzip", "application/protobuf", 400},
    };
    for (const Case& c : cases) {
        auto result = upload("/collector/1.0/events", c.token, c.body, c.encoding, c.type);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->status, c.status) << c.name;
    }
    const auto uploads = m_server->analyticsUploads();
    ASSERT_EQ(uploads.size(), 1u); // the undecodable one, recorded
    EXPECT_FALSE(uploads[0].decoded);
    EXPECT_EQ(uploads[0].status, 400);

    // A log missing a required field is taken, and recorded as such.
    auto result = upload("/collector/1.0/events", token, gzipped(std::string("\x12\x03\x0a\x01" "a", 5)));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    // initialized false marks the missing field, even though the answer is still 200.
    EXPECT_FALSE(m_server->analyticsUploads().back().initialized);
}

} // namespace
} // namespace cloud::test
