/*
 * Checks that the Evernote settings have usable defaults, and that each of three environment
 * variables is tied to its own settings field.
 */
#include <gtest/gtest.h>

#include "evernote_service.h"
#include "setting_table.h"

using kivo::evernote_service::ReadSettings;
using kivo::evernote_service::Settings;

TEST(EvernoteSettings, DefaultsAndOverrides) {
    kivo::test::FakeEnvironment env;
    const Settings defaults = ReadSettings(env.Lookup());
    EXPECT_EQ(defaults.host, "www.evernote.com");
    // Key and secret are only checked for being non-empty, so the test does not depend on their
    // values.
    EXPECT_FALSE(defaults.consumerKey.empty());
    EXPECT_FALSE(defaults.consumerSecret.empty());

    const kivo::test::SettingCase<Settings> cases[] = {
        {"KIVO_EVERNOTE_HOST", &Settings::host},
        {"KIVO_EVERNOTE_CONSUMER_KEY", &Settings::consumerKey},
        {"KIVO_EVERNOTE_CONSUMER_SECRET", &Settings::consumerSecret},
    };
    kivo::test::ExpectEachSettingAlone(&ReadSettings, cases);
}
