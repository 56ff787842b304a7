#include <gtest/gtest.h>

#include <map>

#include "settings.h"

using kivo::ReadSettings;

TEST(Settings, DefaultsAndOverrides) {
    std::map<std::string, std::string> env;
    auto lookup = [&env](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    };
    kivo::Settings s = ReadSettings(lookup);
    EXPECT_EQ(s.evernoteHost, "www.evernote.com");
    EXPECT_EQ(s.boxAccountHost, "account.box.com");
    EXPECT_EQ(s.boxApiHost, "api.box.com");
    EXPECT_EQ(s.boxUploadHost, "upload.box.com");
    EXPECT_EQ(s.boxAppHost, "app.box.com");
    EXPECT_EQ(s.boxClientId.size(), 32u);
    EXPECT_FALSE(s.evernoteConsumerKey.empty());
    EXPECT_TRUE(s.caFile.empty());

    env = {{"KIVO_EVERNOTE_HOST", "127.0.0.1:8443"},
           {"KIVO_BOX_UPLOAD_HOST", "127.0.0.1:9443"},
           {"KIVO_BOX_CLIENT_SECRET", "s3cret"},
           {"KIVO_CA_FILE", "/tmp/ca.pem"},
           {"KIVO_BOX_API_HOST", ""}};  // empty means the default
    s = ReadSettings(lookup);
    EXPECT_EQ(s.evernoteHost, "127.0.0.1:8443");
    EXPECT_EQ(s.boxUploadHost, "127.0.0.1:9443");
    EXPECT_EQ(s.boxClientSecret, "s3cret");
    EXPECT_EQ(s.caFile, "/tmp/ca.pem");
    EXPECT_EQ(s.boxApiHost, "api.box.com");
}

TEST(Settings, PrivateSignIn) {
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
