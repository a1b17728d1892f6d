/*
 * Tests how User::fromJson reads a profile and what its getters give back. Values of the wrong
 * JSON type count as absent. Attributes from "personal" override those from "sfid". Social-network
 * entries are resolved against the external network. toUpdateModel merges the attributes for
 * sending back. Only text that is not JSON at all makes parsing throw; the rest of the cases check
 * copying and swapping.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/Exception.h"
#include "identity/User.h"
#include "testsupport/Fixture.h"

namespace kcs {
namespace {

// Every test runs under the framework fixture; the tests use nothing of it directly.
class UserTest : public testsupport::FrameworkTest {};

// Only a shorthand, so that each test reads as a JSON literal.
User parse(const std::string& text) {
    return User::fromJson(text);
}

// Booleans become "true" or "false", while numbers and null become empty strings; the "facebook"
// block fills the social-network attributes, not the general ones.
TEST_F(UserTest, ReadsIdsAndAttributesPersonalBeatingSfid) {
    const User user = parse(R"({"accountId": "a1", "publicAccountId": 7,
        "sfid": {"nickName": "fromSfid", "email": "e@x"},
        "personal": {"nickName": "fromPersonal", "isConfirmed": true, "age": 9, "none": null},
        "facebook": {"likes": false}})");
    EXPECT_EQ(user.getAccountId(), "a1");
    EXPECT_EQ(user.getPublicAccountId(), ""); // wrong type counts as absent
    // "email" appears only in "sfid", so it survives; "nickName" appears in both blocks and the
    // "personal" value wins.
    const std::map<std::string, std::string> expected{
        {"age", ""}, {"email", "e@x"}, {"isConfirmed", "true"}, {"nickName", "fromPersonal"}, {"none", ""}};
    EXPECT_EQ(user.getAttributes(), expected);
    EXPECT_EQ(user.getSocialNetworkAttributes(), (std::map<std::string, std::string>{{"likes", "false"}}));
}

// Each element starts from the values left by the one before. The shared avatarId comes from
// "personal" and is set on every element.
TEST_F(UserTest, ImageAssetsInheritWhatAnElementLacksFromTheOneBefore) {
    const auto assets = parse(R"({"personal": {"avatarId": "av", "imageAssets": [
        {"url": "u1", "hash": "h1", "dimension": 64, "size": 5000000000},
        {"url": "u2", "dimension": 128},
        {"hash": "h3", "url": 3, "size": 10}]}})")
                            .getImageAssets();
    ASSERT_EQ(assets.size(), 3u);
    EXPECT_EQ(assets[0].avatarId, "av");
    // 5000000000 does not fit in 32 bits, so this checks that the size is kept at 64-bit width.
    EXPECT_EQ(assets[0].sizeBytes, 5000000000);
    // No "hash": the URL and hash of the element before stay.
    EXPECT_EQ(assets[1].url, "u1");
    EXPECT_EQ(assets[1].hash, "h1");
    EXPECT_EQ(assets[1].dimension, 128);
    EXPECT_EQ(assets[1].sizeBytes, 5000000000);
    // The third element's "url" is a number, so the string from earlier elements stays; it has no
    // "dimension", so 128 is carried on.
    EXPECT_EQ(assets[2].url, "u1");
    EXPECT_EQ(assets[2].dimension, 128);
    // A size that is present replaces the carried one: 10, not 5000000000.
    EXPECT_EQ(assets[2].sizeBytes, 10);
    EXPECT_EQ(assets[2].avatarId, "av");
}

// Of the four listed entries, the "digits" one with a numeric id is dropped, leaving three. Only
// the first external entry ("d1") is used; the later "facebook" one is ignored.
TEST_F(UserTest, SocialNetworksAndTheExternalNetwork) {
    const User user = parse(R"({
        "socialNetworks": [
            {"provider": "gamecenter", "id": "g1"},
            {"provider": "facebook", "id": "f1", "socialAttributes": {"name": "Fay"}},
            {"provider": "Facebook", "id": "f2", "socialAttributes": {"avatarUrl": "pic", "name": "Up"}},
            {"provider": "digits", "id": 5}],
        "externalNetworks": [{"provider": "digits", "id": "d1"}, {"provider": "facebook", "id": "f1"}]})");
    const auto& networks = user.getSocialNetworks();
    ASSERT_EQ(networks.size(), 4u);
    EXPECT_EQ(networks[0].network, User::SOCIAL_NETWORK_GAMECENTER);
    EXPECT_EQ(networks[0].avatarUrl, "");
    EXPECT_EQ(networks[1].network, User::SOCIAL_NETWORK_FACEBOOK);
    // The Facebook entry has no avatarUrl of its own, so one is built from its id "f1".
    EXPECT_EQ(networks[1].avatarUrl, "https://graph.facebook.com/v2.7/f1/picture?type=normal");
    EXPECT_EQ(networks[1].name, "Fay");
    // "Facebook" matches no provider, yet its own avatarUrl "pic" is still kept.
    EXPECT_EQ(networks[2].network, User::SOCIAL_NETWORK_NONE); // providers match case-sensitively
    EXPECT_EQ(networks[2].avatarUrl, "pic");
    // The external network, missing from the list, is appended with no avatar or name.
    EXPECT_EQ(networks[3].network, User::SOCIAL_NETWORK_DIGITS);
    EXPECT_EQ(networks[3].id, "d1");
    EXPECT_EQ(networks[3].avatarUrl, "");
    EXPECT_EQ(user.getExternalNetwork().id, "d1");
}

// An external network that is already in the list is not added a second time; it takes that
// entry's avatar and name instead.
TEST_F(UserTest, ExternalNetworkTakesAvatarAndNameFromItsListedEntry) {
    const User user = parse(R"({"socialNetworks": [{"provider": "facebook", "id": "f1",
        "socialAttributes": {"avatarUrl": "pic", "name": "Fay"}}],
        "externalNetworks": [{"provider": "facebook", "id": "f1"}]})");
    EXPECT_EQ(user.getSocialNetworks().size(), 1u);
    EXPECT_EQ(user.getExternalNetwork().avatarUrl, "pic");
    EXPECT_EQ(user.getExternalNetwork().name, "Fay");
}

// All three texts fail with the same fixed message.
TEST_F(UserTest, OnlyTextThatIsNotJsonFails) {
    for (const std::string text : {"", "{", "not json"}) {
        SCOPED_TRACE(text);
        try {
            parse(text);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "JSON parse error when parsing user profile");
        }
    }
    // A wrong top-level type, wrong-typed members and non-object array elements all parse without
    // throwing.
    for (const std::string text : {"[]", "3", "null", R"({"socialNetworks": {}, "personal": [], "sfid": 1})",
                                    R"({"externalNetworks": [7], "personal": {"imageAssets": [1, null]}})"}) {
        SCOPED_TRACE(text);
        EXPECT_NO_THROW(parse(text));
    }
}

// When both "email" and "isConfirmed" are dropped, nothing is left and "personal" is null.
// Otherwise "sfid" and "personal" are merged and each value is sent as a string, as in "a":"true".
TEST_F(UserTest, UpdateModelDropsEmailAndConfirmationAndIsNullWhenNothingIsLeft) {
    EXPECT_EQ(parse(R"({"personal": {"email": "e", "isConfirmed": true}})").toUpdateModel().toString(),
              R"({"personal":null})");
    EXPECT_EQ(parse(R"({"sfid": {"email": "e", "b": "2"}, "personal": {"a": true}})").toUpdateModel().toString(),
              R"({"personal":{"a":"true","b":"2"}})");
    EXPECT_EQ(User().toUpdateModel().toString(), R"({"personal":null})");
}

// Changing the copy's image paths leaves the original untouched. A second setImagePath for the
// same size replaces the first path.
TEST_F(UserTest, CopiesAreDeepAndSwapExchanges) {
    User a = parse(R"({"accountId": "a"})");
    User b = a;
    b.setImagePath(64, "/tmp/x.png");
    EXPECT_TRUE(a.getImagePaths().empty());
    b.setImagePath(64, "/tmp/y.png");
    EXPECT_EQ(b.getImagePaths().at(64), "/tmp/y.png");
    User c;
    swap(a, c);
    EXPECT_EQ(c.getAccountId(), "a");
    EXPECT_EQ(a.getAccountId(), "");
}

} // namespace
} // namespace kcs
