#include "settings.h"

#include <cstdlib>

namespace kivo {
namespace {

std::string Setting(const SettingLookup& getenv, const char* name, const char* fallback) {
    const char* value = getenv(name);
    return (value != nullptr && *value != '\0') ? value : fallback;
}

// Any value but 0 asks for it: a mistyped value errs on the private side.
bool Flag(const SettingLookup& getenv, const char* name) {
    const std::string value = Setting(getenv, name, "0");
    return value != "0";
}

// Read at load so that every request of the plug-in's life sees the same values.
const Settings g_settings =
    ReadSettings([](const char* name) { return static_cast<const char*>(std::getenv(name)); });

}  // namespace

Settings ReadSettings(const SettingLookup& getenv) {
    return Settings{
        .evernoteHost = Setting(getenv, "KIVO_EVERNOTE_HOST", "www.evernote.com"),
        .evernoteConsumerKey = Setting(getenv, "KIVO_EVERNOTE_CONSUMER_KEY", "lumbardtoxenq"),
        .evernoteConsumerSecret =
            Setting(getenv, "KIVO_EVERNOTE_CONSUMER_SECRET", "0a8e6b3c52d4f790"),
        .boxAccountHost = Setting(getenv, "KIVO_BOX_ACCOUNT_HOST", "account.box.com"),
        .boxApiHost = Setting(getenv, "KIVO_BOX_API_HOST", "api.box.com"),
        .boxUploadHost = Setting(getenv, "KIVO_BOX_UPLOAD_HOST", "upload.box.com"),
        .boxAppHost = Setting(getenv, "KIVO_BOX_APP_HOST", "app.box.com"),
        .boxClientId = Setting(getenv, "KIVO_BOX_CLIENT_ID", "t3hd9kxb2rjq7nmv4cyw8pfa6ueg0sz1"),
        .boxClientSecret =
            Setting(getenv, "KIVO_BOX_CLIENT_SECRET", "Qm7RzT2wKp9XcV4bNh6JdL8fGs3YtA5e"),
        .caFile = Setting(getenv, "KIVO_CA_FILE", ""),
        .privateSignIn = Flag(getenv, "KIVO_PRIVATE_SIGN_IN"),
    };
}

const Settings& GetSettings() { return g_settings; }

}  // namespace kivo
