#include <gtest/gtest.h>

#include "preview_options.h"

using namespace kivo::preview;

TEST(PreviewOptions, ParsesTheMessageWindowAndItsOptions) {
    ParseResult r =
        ParseArguments({"message", "--type", "16", "--text", "Upload failed.", "--lang", "de",
                        "--display-lang", "1025", "--rtl", "--png", "out.png", "--service", "box"});
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(r.options->type, 16u);
    EXPECT_EQ(r.options->text, "Upload failed.");
    EXPECT_EQ(r.options->language, 1031);
    EXPECT_EQ(r.options->displayLocale, "ar_SA");
    EXPECT_TRUE(r.options->rightToLeft);
    EXPECT_EQ(r.options->pngPath, "out.png");
    EXPECT_EQ(r.options->service, "box");
    EXPECT_EQ(ParseArguments({"message", "--lang", "2057"}).options->language, 2057);
    EXPECT_EQ(ParseArguments({"message", "--display-lang", "ja_JP"}).options->displayLocale,
              "ja_JP");
}

TEST(PreviewOptions, RefusesWhatItCannotShow) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"progress-bar"},
        {"message", "--type"},
        {"message", "--type", "sixteen"},
        {"message", "--lang", "klingon"},
        {"message", "--display-lang", "9999"},
        {"message", "--service", "dropbox"},
        {"message", "--colour", "red"},
    };
    for (const auto& args : cases) {
        ParseResult r = ParseArguments(args);
        EXPECT_FALSE(r.options) << (args.empty() ? "" : args.back());
        EXPECT_FALSE(r.error.empty());
    }
}
