// Service addresses and client credentials. Each is read from the environment
// when the plug-in is loaded; unset or empty means the built-in default.
#pragma once

#include <functional>
#include <string>

namespace kivo {

struct Settings {
    std::string evernoteHost;            // KIVO_EVERNOTE_HOST, host[:port]
    std::string evernoteConsumerKey;     // KIVO_EVERNOTE_CONSUMER_KEY
    std::string evernoteConsumerSecret;  // KIVO_EVERNOTE_CONSUMER_SECRET
    std::string boxAccountHost;          // KIVO_BOX_ACCOUNT_HOST
    std::string boxApiHost;              // KIVO_BOX_API_HOST
    std::string boxUploadHost;           // KIVO_BOX_UPLOAD_HOST
    std::string boxAppHost;              // KIVO_BOX_APP_HOST
    std::string boxClientId;             // KIVO_BOX_CLIENT_ID
    std::string boxClientSecret;         // KIVO_BOX_CLIENT_SECRET
    std::string caFile;                  // KIVO_CA_FILE: extra trusted CAs (PEM); empty = none
    // KIVO_PRIVATE_SIGN_IN: set (and not 0), the sign-in browser keeps nothing
    // on disk, so the service does not remember the user between runs.
    bool privateSignIn = false;
};

using SettingLookup = std::function<const char*(const char* name)>;

Settings ReadSettings(const SettingLookup& getenv);

// The settings of this process, read once.
const Settings& GetSettings();

}  // namespace kivo
