// The plug-ins' settings: each a variable of the environment, with a default
// for when it is unset or empty. Which settings a destination has (its hosts,
// its client credentials) is its own descriptor's business (<destination>/
// <destination>_service.h); here are only the reading and the settings every
// destination shares.
#pragma once

#include <functional>
#include <string>

namespace kivo {

using SettingLookup = std::function<const char*(const char* name)>;

// One setting: the environment variable that holds it, and its default.
struct NamedSetting {
    const char* variable;
    const char* fallback;
};

// The setting's value as `getenv` has it; its default when unset or empty.
std::string ReadSetting(const SettingLookup& getenv, const NamedSetting& setting);

// The SettingLookup of this process's environment.
const char* ProcessEnvironment(const char* name);

// The settings every destination shares.
struct Settings {
    std::string caFile;  // KIVO_CA_FILE: extra trusted CAs (PEM); empty = none
    // KIVO_PRIVATE_SIGN_IN: set (and not 0), the sign-in browser keeps nothing
    // on disk, so the service does not remember the user between runs.
    bool privateSignIn = false;
};

Settings ReadSettings(const SettingLookup& getenv);

// The shared settings of this process, read once.
const Settings& GetSettings();

}  // namespace kivo
