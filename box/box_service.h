// What ties the Box destination to Box beyond the wire its upload component
// speaks too (services/box_wire.h: the hosts and the paths on each): the
// registered client (environment variables and defaults), the redirect address
// and the plug-in's GUID. Constants and their reading only, so the plug-in's
// front can use it without the rest of the destination.
#pragma once

#include <string>

#include "box_wire.h"
#include "settings.h"

namespace kivo::box_service {

// The application's registered client.
inline constexpr NamedSetting kClientId{"KIVO_BOX_CLIENT_ID", "t3hd9kxb2rjq7nmv4cyw8pfa6ueg0sz1"};
inline constexpr NamedSetting kClientSecret{"KIVO_BOX_CLIENT_SECRET",
                                            "Qm7RzT2wKp9XcV4bNh6JdL8fGs3YtA5e"};

// On the app host: the redirect URI registered with the app.
inline constexpr char kRedirectPath[] = "/oauth2/";

inline constexpr char16_t kPluginGuid[] = u"{1511F4B7-05FC-45BC-920F-5F25F9DA7E55}";

// The values in force: the hosts, and the client.
struct Settings : WireSettings {
    std::string clientId;
    std::string clientSecret;

    std::string RedirectUri() const { return "https://" + appHost + kRedirectPath; }
};

inline Settings ReadSettings(const SettingLookup& getenv) {
    Settings settings;
    static_cast<WireSettings&>(settings) = ReadWireSettings(getenv);
    settings.clientId = ReadSetting(getenv, kClientId);
    settings.clientSecret = ReadSetting(getenv, kClientSecret);
    return settings;
}

}  // namespace kivo::box_service
