/*
 * Reads settings through a lookup function instead of the real environment, so a test controls
 * each variable and has nothing to restore.
 */
#include <gtest/gtest.h>

#include "setting_table.h"
#include "settings.h"

using kivo::ReadSetting;
using kivo::ReadSettings;

TEST(Settings, DefaultsAndOverrides) {
    kivo::test::FakeEnvironment env;
    // Taken once, before the variables are filled in, and used throughout, so the lookup has to
    // read env afresh on each call rather than keep a copy.
    const kivo::SettingLookup lookup = env.Lookup();
    // Any destination's setting, read the same way as the shared ones.
    const kivo::NamedSetting host{"KIVO_SOME_HOST", "service.example"};
    kivo::Settings s = ReadSettings(lookup);
    EXPECT_EQ(ReadSetting(lookup, host), "service.example");
    EXPECT_TRUE(s.caFile.empty());

    env.variables = {{"KIVO_SOME_HOST", "127.0.0.1:8443"}, {"KIVO_CA_FILE", "/tmp/ca.pem"}};
    s = ReadSettings(lookup);
    EXPECT_EQ(ReadSetting(lookup, host), "127.0.0.1:8443");
    EXPECT_EQ(s.caFile, "/tmp/ca.pem");

    env.variables = {{"KIVO_SOME_HOST", ""}, {"KIVO_CA_FILE", ""}};  // empty means the default
    EXPECT_EQ(ReadSetting(lookup, host), "service.example");
    EXPECT_TRUE(ReadSettings(lookup).caFile.empty());
}

TEST(Settings, PrivateSignIn) {
    // Unset, empty and "0" leave the setting off. The rest turn it on, words as well as "1", so
    // "yes" and "true" need no special spelling.
    const std::pair<const char*, bool> cases[] = {
        {nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}, {"true", true},
    };
    for (const auto& [value, expected] : cases) {
        auto lookup = [value](const char* name) -> const char* {
            return std::string(name) == "KIVO_PRIVATE_SIGN_IN" ? value : nullptr;
        };
        EXPECT_EQ(ReadSettings(lookup).privateSignIn, expected) << (value ? value : "unset");
    }
}
