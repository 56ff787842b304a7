/*
 * Runs argument lists through ParseHostOptions and checks both outcomes: a filled set of options
 * for a well-formed list, and no value with a message for a bad one. The first test reuses one
 * result and one error string for all its parses, so each block asserts that a value came back
 * before reading it. The second goes through a table of lists, each of which must be refused by
 * itself.
 */
#include <gtest/gtest.h>

#include "host_options.h"

using kivo::host::ParseHostOptions;

TEST(HostOptions, Parses) {
    std::string error;
    auto o = ParseHostOptions({"--lang", "0x0407", "--front-panel", "--parent", "12345", "--runs",
                               "2", "p.dpo", "a.pdf", "b.jpg"},
                              error);
    ASSERT_TRUE(o.has_value()) << error;
    // The 0x prefix makes the value hexadecimal: 0x0407 is 1031.
    EXPECT_EQ(o->language, 0x0407);
    EXPECT_TRUE(o->frontPanel);
    EXPECT_EQ(o->parent, 12345u);
    EXPECT_EQ(o->runs, 2);
    EXPECT_EQ(o->plugin, "p.dpo");
    EXPECT_EQ(o->files, (std::vector<std::string>{"a.pdf", "b.jpg"}));

    o = ParseHostOptions({"--info", "--configure", "p.dpo"}, error);
    ASSERT_TRUE(o.has_value());
    EXPECT_TRUE(o->info && o->configure);
    EXPECT_EQ(o->language, 0);
    EXPECT_TRUE(o->files.empty());

    o = ParseHostOptions({"p.dpo", "--", "--odd-name.pdf"}, error);
    ASSERT_TRUE(o.has_value());
    // Once -- has been seen, an argument with leading dashes is a file and no longer an unknown
    // option.
    EXPECT_EQ(o->files, (std::vector<std::string>{"--odd-name.pdf"}));
    EXPECT_EQ(o->reentry, kivo::host::Reentry::None);
    EXPECT_FALSE(o->fromThread);

    o = ParseHostOptions({"--reenter", "set-file-list", "--reenter-file", "late.pdf",
                          "--reenter-delay", "500", "p.dpo", "a.pdf"},
                         error);
    ASSERT_TRUE(o.has_value()) << error;
    EXPECT_EQ(o->reentry, kivo::host::Reentry::SetFileList);
    EXPECT_EQ(o->reentryFile, "late.pdf");
    EXPECT_EQ(o->reentryDelayMs, 500u);
    EXPECT_EQ(o->files, (std::vector<std::string>{"a.pdf"}));

    o = ParseHostOptions({"--from-thread", "--configure", "p.dpo"}, error);
    ASSERT_TRUE(o.has_value()) << error;
    EXPECT_TRUE(o->fromThread && o->configure);
}

TEST(HostOptions, RefusesBadInput) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--info"},
        {"--lang", "70000", "p.dpo"},
        {"--lang", "-1", "p.dpo"},
        {"--lang", "de", "p.dpo"},
        {"--runs", "0", "p.dpo"},
        {"--runs"},
        {"--bogus", "p.dpo"},
        {"--reenter", "reload", "p.dpo"},
        {"--reenter", "set-file-list", "p.dpo"},  // no file to hand over
        {"--reenter", "destroy", "--from-thread", "p.dpo"},
        {"--reenter-delay", "soon", "p.dpo"},
        {"--reenter-delay", "600001", "p.dpo"},
    };
    for (const auto& args : cases) {
        // A fresh string for each case, so that a message left by an earlier refusal cannot pass
        // for this one's.
        std::string error;
        EXPECT_FALSE(ParseHostOptions(args, error).has_value());
        EXPECT_FALSE(error.empty());
    }
}
