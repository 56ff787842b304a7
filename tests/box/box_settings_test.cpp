/*
 * Checks that ReadSettings takes the Box hosts and app credentials from environment variables, has
 * defaults for them, and yields the matching redirect address.
 */
#include <gtest/gtest.h>

#include "box_service.h"
#include "setting_table.h"

using kivo::box_service::ReadSettings;
using kivo::box_service::Settings;

TEST(BoxSettings, DefaultsAndOverrides) {
    kivo::test::FakeEnvironment env;
    const Settings defaults = ReadSettings(env.Lookup());
    EXPECT_EQ(defaults.accountHost, "account.box.com");
    EXPECT_EQ(defaults.apiHost, "api.box.com");
    EXPECT_EQ(defaults.uploadHost, "upload.box.com");
    EXPECT_EQ(defaults.appHost, "app.box.com");
    // Only the id's length and the secret's presence are checked, so either default can be
    // replaced without editing this test.
    EXPECT_EQ(defaults.clientId.size(), 32u);
    EXPECT_FALSE(defaults.clientSecret.empty());

    // Pairs each variable with the member it fills; a new setting needs a row here.
    const kivo::test::SettingCase<Settings> cases[] = {
        {"KIVO_BOX_ACCOUNT_HOST", &Settings::accountHost},
        {"KIVO_BOX_API_HOST", &Settings::apiHost},
        {"KIVO_BOX_UPLOAD_HOST", &Settings::uploadHost},
        {"KIVO_BOX_APP_HOST", &Settings::appHost},
        {"KIVO_BOX_CLIENT_ID", &Settings::clientId},
        {"KIVO_BOX_CLIENT_SECRET", &Settings::clientSecret},
    };
    kivo::test::ExpectEachSettingAlone(&ReadSettings, cases);
}

// The address to register with the app (README, "Using the real services")
// follows the app host.
TEST(BoxSettings, RedirectUri) {
    kivo::test::FakeEnvironment env;
    EXPECT_EQ(ReadSettings(env.Lookup()).RedirectUri(), "https://app.box.com/oauth2/");
    // The host may carry a port, which passes into the address unchanged. Lookup() is called again
    // after this assignment, so the new value is what gets read.
    env.variables = {{"KIVO_BOX_APP_HOST", "127.0.0.1:8444"}};
    EXPECT_EQ(ReadSettings(env.Lookup()).RedirectUri(), "https://127.0.0.1:8444/oauth2/");
}
