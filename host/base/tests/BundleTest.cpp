#include "host/base/Bundle.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

namespace host::base {
namespace {

// Sets the locale variables for one scope and puts back what was there.
class LanguageEnvironment {
public:
    LanguageEnvironment(const char* language, const char* lang)
        : m_language("LANGUAGE", language), m_lang("LANG", lang) {}

private:
    testsupport::ScopedEnv m_language;
    testsupport::ScopedEnv m_lang;
};

class BundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("Info.json", R"({
            "CFBundleIdentifier": "com.example.tessel", "CFBundleShortVersionString": "2.4.1",
            "CFBundleVersion": "2410", "CFBundleName": "Tessel",
            "CFBundleURLTypes": [{"CFBundleURLSchemes": ["tessel", 5, "tessel2"]}, {"CFBundleURLName": "x"}],
            "UISupportedInterfaceOrientations": ["UIInterfaceOrientationPortrait"]})");
        dir.write("fonts/Glyphs.json", "{}");
        dir.write("en.lproj/Localizable.strings.json", R"({"hello": "Hello", "only_en": "English"})");
        dir.write("de.lproj/Localizable.strings.json", R"({"hello": "Hallo", "broken": 5})");
        dir.write("de.lproj/flag.png", "png");
        dir.write("plumedata/pt.lproj/Localizable.strings.json", R"({"kavel_ads_label": "ANÚNCIO"})");
    }

    testsupport::TempDir dir;
};

TEST_F(BundleTest, InformationKeys) {
    Bundle bundle(dir.path());
    EXPECT_EQ(bundle.bundleIdentifier(), "com.example.tessel");
    EXPECT_EQ(bundle.shortVersionString(), "2.4.1");
    EXPECT_EQ(bundle.version(), "2410");
    EXPECT_EQ(bundle.name(), "Tessel");
    EXPECT_EQ(bundle.urlTypeSchemes(), (std::vector<std::vector<std::string>>{{"tessel", "tessel2"}, {}}));
    EXPECT_EQ(bundle.infoStringArray("UISupportedInterfaceOrientations"),
              std::vector<std::string>{"UIInterfaceOrientationPortrait"});
    EXPECT_EQ(bundle.infoString("CFBundleURLTypes"), std::nullopt);
    EXPECT_EQ(Bundle("").name(), std::nullopt);
}

TEST_F(BundleTest, ResourcesAreFoundAtTheTopThenInTheLanguageAndNeverOutside) {
    LanguageEnvironment env("de_AT", nullptr);
    Bundle bundle(dir.path());
    EXPECT_EQ(bundle.pathForResource("fonts/Glyphs", "json"), dir.file("fonts/Glyphs.json"));
    EXPECT_EQ(bundle.pathForResource("flag", "png"), dir.file("de.lproj/flag.png"));
    EXPECT_EQ(bundle.pathForResource("plumedata/pt", "lproj"), dir.file("plumedata/pt.lproj"));
    EXPECT_EQ(bundle.pathForResource("plumedata/fr", "lproj"), std::nullopt);
    EXPECT_EQ(bundle.pathForResource("../etc/passwd", ""), std::nullopt);
    EXPECT_EQ(bundle.pathForResource("/etc/passwd", ""), std::nullopt);
    EXPECT_EQ(bundle.pathForResource("fonts/../Info", "json"), std::nullopt);
}

TEST_F(BundleTest, LocalizedStringsFollowThePreferredLanguageAndFallBackToTheKey) {
    struct Case {
        const char* language;
        const char* lang;
        const char* localization;
        const char* hello;
    };
    for (const Case& c :
         {Case{"de_AT:en", nullptr, "de", "Hallo"}, Case{nullptr, "de_DE.UTF-8", "de", "Hallo"},
          Case{"fr", "C.UTF-8", "en", "Hello"}, Case{nullptr, nullptr, "en", "Hello"}}) {
        LanguageEnvironment env(c.language, c.lang);
        Bundle bundle(dir.path());
        EXPECT_EQ(bundle.localization(), c.localization) << c.localization;
        EXPECT_EQ(bundle.localizedString("hello"), c.hello);
    }
    LanguageEnvironment env("de", nullptr);
    Bundle bundle(dir.path());
    EXPECT_EQ(bundle.localizedString("only_en"), "only_en"); // another language's text is not used
    EXPECT_EQ(bundle.localizedString("missing", "fallback"), "fallback");
    EXPECT_EQ(bundle.localizedString("broken"), "broken");
    EXPECT_EQ(bundle.localizedString("hello", "", "OtherTable"), "hello");

    Bundle language(dir.file("plumedata/pt.lproj")); // a language folder opened on its own
    EXPECT_EQ(language.localizedString("kavel_ads_label", "ADVERTISEMENT"), "ANÚNCIO");
}

TEST(BundlePreferredLanguagesTest, ComeFromLanguageThenLang) {
    LanguageEnvironment env("zh_CN:pt_BR.UTF-8@x:C", "en_US.UTF-8");
    EXPECT_EQ(Bundle::preferredLanguages(), (std::vector<std::string>{"zh-CN", "pt-BR", "en-US"}));
}

} // namespace
} // namespace host::base
