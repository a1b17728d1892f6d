/*
 * Tests static-file serving for the cloud test server. The first test starts a CloudServer and
 * fetches fixtures through its outside origin. It checks the status, content type, placeholder
 * substitution and HEAD answers, then shows a scripted answer overriding one request. The second
 * test builds a temporary static folder and calls readStaticFile directly. It checks that {base}
 * and {outside} are filled in text files but not in binary ones, and that paths bending the
 * folder's layout are refused.
 */
#include "StaticFiles.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "cloud/CloudServer.h"
#include "testsupport/TempDir.h"

namespace cloud {
namespace {

TEST(StaticFilesTest, TheOutsideOriginServesTheFixturesFilledIn) {
    CloudServer server;
    ASSERT_TRUE(server.start());
    httplib::Client outside(server.outsideBaseUrl());
    // The expected strings are built from the running server's URLs, so this table must come after
    // start().
    const struct {
        const char* path;
        const char* contentType;
        std::string contains;
    } cases[] = {
        {"/vast/inline.xml", "application/xml", "<![CDATA[" + server.baseUrl() + "/creatives/clip.mp4]]>"},
        {"/vast/wrapper-6.xml", "application/xml", server.outsideBaseUrl() + "/vast/inline.xml"},
        {"/vast/loop-b.xml", "application/xml", server.outsideBaseUrl() + "/vast/loop-a.xml"},
        {"/landing/end-card.html", "text/html", "<h1>Thanks for watching</h1>"},
        {"/media/ad.m3u8", "application/vnd.apple.mpegurl", server.outsideBaseUrl() + "/media/ad-2.ts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto got = outside.Get(c.path);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->status, 200);
        EXPECT_EQ(got->get_header_value("Content-Type"), c.contentType);
        EXPECT_NE(got->body.find(c.contains), std::string::npos);
        // Every placeholder must be replaced, not just the one each case looks for.
        EXPECT_EQ(got->body.find("{outside}"), std::string::npos);
        EXPECT_EQ(got->body.find("{base}"), std::string::npos);
        // HEAD must give the same status as GET yet carry no body.
        auto head = outside.Head(c.path);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->status, 200);
        EXPECT_TRUE(head->body.empty());
    }
    // A scripted answer goes first.
    ScriptedAnswer scripted;
    scripted.body = "<VAST/>";
    server.script("/vast/inline.xml", {scripted});
    EXPECT_EQ(outside.Get("/vast/inline.xml")->body, "<VAST/>");
    // The script held one answer, so the second request falls back to the fixture file.
    EXPECT_NE(outside.Get("/vast/inline.xml")->body, "<VAST/>");
    server.stop();
}

TEST(StaticFilesTest, PathsStayInsideTheFolder) {
    testsupport::TempDir dir;
    const std::string root = dir.path() + "/static";
    std::filesystem::create_directories(root + "/vast/sub");
    // This sibling folder's name begins with the root's name, and its doc.xml must stay
    // unreachable.
    std::filesystem::create_directories(dir.path() + "/static-other/vast");
    std::ofstream(root + "/vast/doc.xml") << "<VAST>{base}|{outside}</VAST>";
    std::ofstream(root + "/vast/sub/clip.mp4") << "{base}";
    std::ofstream(root + "/secret.xml") << "secret";
    std::ofstream(dir.path() + "/static-other/vast/doc.xml") << "other";
    std::filesystem::create_symlink(root + "/secret.xml", root + "/vast/link.xml");
    std::filesystem::create_directory_symlink(dir.path() + "/static-other/vast", root + "/vast/linked");

    const auto doc = readStaticFile(root, "/vast/doc.xml", "http://b", "http://o");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->body, "<VAST>http://b|http://o</VAST>");
    const auto clip = readStaticFile(root, "/vast/sub/clip.mp4", "http://b", "http://o");
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->contentType, "video/mp4");
    EXPECT_EQ(clip->body, "{base}"); // binary files are sent as they are

    // The refused paths are parent, dot and empty segments, folders, symlinked files and folders,
    // a file outside /vast, a prefix-sharing folder, a missing file, a trailing slash and a
    // backslash.
    for (const char* path : {"/vast/../secret.xml", "/vast/./doc.xml", "/vast//doc.xml", "/vast/", "/vast/sub",
                             "/vast/link.xml", "/vast/linked/doc.xml", "/secret.xml", "/vastx/doc.xml",
                             "/vast/missing.xml", "/vast/doc.xml/", "/vast/..\\secret.xml"})
        EXPECT_FALSE(readStaticFile(root, path, "b", "o")) << path;
    // The length 18 keeps the embedded NUL: 13 characters of /vast/doc.xml, the NUL, then .png.
    EXPECT_FALSE(readStaticFile(root, std::string("/vast/doc.xml\0.png", 18), "b", "o"));
}

} // namespace
} // namespace cloud
