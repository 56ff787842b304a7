/*
 * Feeds argument lists to ParseArguments and checks the ParseResult, which holds either the
 * options or an error text. One test covers the message window, one what is refused, and one the
 * progress and sign-in windows, including options that belong to another window.
 */
#include <gtest/gtest.h>

#include "preview_options.h"

using namespace kivo::preview;

TEST(PreviewOptions, ParsesTheMessageWindowAndItsOptions) {
    ParseResult r =
        ParseArguments({"message", "--type", "16", "--text", "Upload failed.", "--lang", "de",
                        "--display-lang", "1025", "--rtl", "--png", "out.png", "--service", "box"});
    // Stops here when parsing failed, since the lines below read through r.options.
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(r.options->type, 16u);
    EXPECT_EQ(r.options->text, "Upload failed.");
    // A language name is turned into its number, de into 1031, while 2057 below is given as a
    // number and kept.
    EXPECT_EQ(r.options->language, 1031);
    // The display language goes the other way: the number 1025 becomes a locale name, and a name
    // such as ja_JP stays as it is.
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
        // The first case has no arguments at all, and back() on an empty vector is undefined.
        EXPECT_FALSE(r.options) << (args.empty() ? "" : args.back());
        EXPECT_FALSE(r.error.empty());
    }
}

TEST(PreviewOptions, TheProgressAndSignInWindowsTakeTheirOwnOptions) {
    ParseResult p = ParseArguments({"progress", "--text", "Uploading 1 / 3", "--percent", "33",
                                    "--marquee", "--png", "p.png"});
    ASSERT_TRUE(p.options) << p.error;
    EXPECT_EQ(p.options->window, "progress");
    EXPECT_EQ(p.options->text, "Uploading 1 / 3");
    EXPECT_EQ(p.options->percent, 33);
    EXPECT_TRUE(p.options->marquee);
    // Without --percent the value is -1, which the command line itself cannot give: "-1" is among
    // the refused cases below.
    EXPECT_EQ(ParseArguments({"progress"}).options->percent, -1);

    ParseResult s =
        ParseArguments({"signin", "--url", "https://127.0.0.1:8443/", "--service", "box"});
    ASSERT_TRUE(s.options) << s.error;
    EXPECT_EQ(s.options->url, "https://127.0.0.1:8443/");
    EXPECT_EQ(s.options->service, "box");

    const std::vector<std::vector<std::string>> refused = {
        {"signin"},                        // no page
        {"progress", "--percent", "101"},  // beyond 100
        {"progress", "--percent", "-1"},
        {"progress", "--type", "16"},    // the message's option
        {"message", "--percent", "50"},  // the progress window's option
        {"signin", "--url", "https://x/", "--text", "t"},
        {"message", "--url", "https://x/"},
    };
    for (const auto& args : refused) {
        ParseResult r = ParseArguments(args);
        EXPECT_FALSE(r.options) << args[0] << " " << (args.size() > 1 ? args[1] : "");
        EXPECT_FALSE(r.error.empty());
    }
}
