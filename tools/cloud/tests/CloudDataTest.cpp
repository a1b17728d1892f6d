/*
 * Tests CloudData's built-in defaults, its overlaying of JSON from a file or a string, and its
 * refusal of bad input, then runs a CloudServer on overlaid data. The tests show that an overlay
 * replaces only the top-level sections it contains and keeps the rest. They also show that a
 * refused overlay leaves the data as it was, and that each error names the app by id, or by index
 * when the id is missing. The last test logs in over HTTP through the helpers of
 * CloudTestSupport.h.
 */
#include <gtest/gtest.h>

#include "CloudTestSupport.h"
#include "cloud/CloudData.h"
#include "testsupport/TempDir.h"

namespace cloud::test {
namespace {

// findApp compares ids case-sensitively, so the lowercased id finds nothing.
TEST(CloudDataTest, DefaultsHoldOneAppAndOneUser) {
    const CloudData data = CloudData::defaults();
    ASSERT_EQ(data.apps.size(), 1u);
    EXPECT_EQ(data.apps[0].id, "Zibbstv");
    EXPECT_EQ(data.apps[0].tokenLifetimeSeconds, 3600);
    ASSERT_EQ(data.users.size(), 1u);
    EXPECT_NE(data.findApp("Zibbstv"), nullptr);
    EXPECT_EQ(data.findApp("zibbstv"), nullptr);
}

// Overlaying "apps" replaces the whole default list rather than adding to it, while the absent
// "users" section keeps its default single user.
TEST(CloudDataTest, FileReplacesTheSectionsItHolds) {
    testsupport::TempDir dir;
    // Each JSON scalar kind maps to its own ConfigValue alternative: true to bool, 12 and -3 to
    // int64_t, 2.75 to double and "x" to std::string.
    dir.write("data.json", R"({"apps": [{"id": "mine", "secret": "s3cr3t", "segments": [4],
        "tokenLifetimeSeconds": 900, "config": {"a": true, "b": 12, "c": 2.75, "d": "x", "e": -3}}]})");
    CloudData data = CloudData::defaults();
    std::string error;
    ASSERT_TRUE(data.overlayFile(dir.file("data.json"), error)) << error;
    ASSERT_EQ(data.apps.size(), 1u);
    const App& app = data.apps[0];
    EXPECT_EQ(app.id, "mine");
    EXPECT_EQ(app.secret, "s3cr3t");
    EXPECT_EQ(app.segments, std::vector<int64_t>{4});
    EXPECT_EQ(app.tokenLifetimeSeconds, 900);
    EXPECT_EQ(app.config.at("a"), ConfigValue(true));
    EXPECT_EQ(app.config.at("b"), ConfigValue(int64_t{12}));
    EXPECT_EQ(app.config.at("c"), ConfigValue(2.75));
    EXPECT_EQ(app.config.at("d"), ConfigValue(std::string("x")));
    EXPECT_EQ(app.config.at("e"), ConfigValue(int64_t{-3}));
    EXPECT_EQ(data.users.size(), 1u) << "the users section was not given";

    // The second overlay gives only "users", so it replaces the users and leaves the apps from the
    // file in place.
    ASSERT_TRUE(data.overlayJson(R"({"users": [{"accountId": "u1", "publicAccountId": "p1",
        "profile": {"personal": {"nickName": "Kit"}}}, {"accountId": "u2"}]})", error)) << error;
    ASSERT_EQ(data.users.size(), 2u);
    // The profile is kept as compact JSON text, without the original whitespace, and a user with
    // no profile gets "{}".
    EXPECT_EQ(data.users[0].profileJson, R"({"personal":{"nickName":"Kit"}})");
    EXPECT_EQ(data.users[1].profileJson, "{}");
    EXPECT_EQ(data.apps[0].id, "mine");
}

// The error names an app by its id when it has one, an entry by its index ("apps[0]", "users[0]")
// when it has none, and "the data" for the top level.
TEST(CloudDataTest, RefusesBadDataNamingWhatIsWrong) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {R"({"apps": [{"id": "a", "secret": "s", "config": {"nested": {"x": 1}}}]})",
         "app \"a\": config value \"nested\" must be a string, number or bool"},
        {R"({"apps": [{"id": "a", "secret": "s", "config": {"list": [1]}}]})",
         "app \"a\": config value \"list\" must be a string, number or bool"},
        {R"({"apps": [{"id": "a", "secret": "s", "config": {"none": null}}]})",
         "app \"a\": config value \"none\" must be a string, number or bool"},
        {R"({"apps": [{"id": "a"}]})", "app \"a\": missing \"secret\""},
        {R"({"apps": [{"id": "a", "secret": "s"}, {"id": "a", "secret": "t"}]})", "app \"a\" is given twice"},
        {R"({"apps": [{"id": "a", "secret": "s", "tokenLifetimeSeconds": 0}]})",
         "app \"a\": \"tokenLifetimeSeconds\" must be a positive integer"},
        {R"({"apps": [{"id": "a", "secret": "s", "segments": ["1"]}]})",
         "app \"a\": \"segments\" must be an array of integers"},
        {R"({"apps": [{"id": "a", "secret": "s", "colour": "red"}]})", "apps[0]: unknown member \"colour\""},
        {R"({"users": [{"accountId": "u", "profile": []}]})", "user \"u\": \"profile\" must be an object"},
        {R"({"users": [{"publicAccountId": "p"}]})", "users[0]: missing \"accountId\""},
        {R"({"things": []})", "the data: unknown member \"things\""},
        {R"([1])", "the data must be a JSON object"},
        {R"({"apps": )", "the data is not valid JSON"},
    };
    // Each case starts from fresh defaults, so the "nothing changed" check compares against a
    // known state.
    for (const auto& c : cases) {
        CloudData data = CloudData::defaults();
        std::string error;
        EXPECT_FALSE(data.overlayJson(c.text, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(data.apps.size(), 1u) << "nothing changed";
        EXPECT_EQ(data.apps[0].id, "Zibbstv");
    }
    CloudData data = CloudData::defaults();
    std::string error;
    EXPECT_FALSE(data.overlayFile("/nonexistent/data.json", error));
    EXPECT_EQ(error, "cannot read /nonexistent/data.json");
}

// Only the one user from the file is available, so the second installation gets a generated
// account, "account-2".
TEST(CloudDataTest, ServerSignsInWithTheFilesAppAndHandsOutItsUsersInOrder) {
    CloudData data = CloudData::defaults();
    std::string error;
    ASSERT_TRUE(data.overlayJson(R"({"apps": [{"id": "mine", "secret": "s3cr3t", "config": {"k": "v"}}],
        "users": [{"accountId": "u1", "publicAccountId": "p1", "profile": {"personal": {"nickName": "Kit"}}}]})",
                                 error));
    CloudServer server(data);
    ASSERT_TRUE(server.start());
    httplib::Client client(server.baseUrl());
    // Posts a login for `app` signed with `secret`, with a null refresh token.
    auto send = [&](const std::string& app, const std::string& secret, const std::string& installation) {
        return client.Post(("/session/1/apps/" + app + "/sessions").c_str(),
                           loginBody(accessParameters(app, secret, installation), nullptr).dump(), "application/json");
    };
    auto first = send("mine", "s3cr3t", "i1");
    ASSERT_EQ(first->status, 200) << first->body;
    const json answer = json::parse(first->body);
    EXPECT_EQ(answer["config"], json({{"k", "v"}}));
    // An app given no "segments" answers with an empty array.
    EXPECT_EQ(answer["segments"], json::array());
    EXPECT_EQ(answer["profile"], json({{"accountId", "u1"}, {"publicAccountId", "p1"}, {"personal", {{"nickName", "Kit"}}}}));
    EXPECT_EQ(json::parse(send("mine", "s3cr3t", "i2")->body)["profile"]["accountId"], "account-2");
    // The default app's id now answers 404, because the overlay's apps list replaced it.
    EXPECT_EQ(send("Zibbstv", "0123456789ABCDEF0123456789ABCDEF", "i1")->status, 404) << "the default app is replaced";
}

} // namespace
} // namespace cloud::test
