// Everything that ties the Box destination to Box, in one place: the settings
// that name its hosts and the registered client (environment variables and
// defaults), the paths used on each host, the redirect address and the
// plug-in's GUID. The plug-in and its upload component (components/parcelon)
// both build on it; it holds constants and their reading only, so the
// component needs nothing else of box/.
#pragma once

#include <string>

#include "settings.h"

namespace kivo::box_service {

// Hosts, each host[:port].
inline constexpr NamedSetting kAccountHost{"KIVO_BOX_ACCOUNT_HOST", "account.box.com"};
inline constexpr NamedSetting kApiHost{"KIVO_BOX_API_HOST", "api.box.com"};
inline constexpr NamedSetting kUploadHost{"KIVO_BOX_UPLOAD_HOST", "upload.box.com"};
// Named only in the redirect URI, which the sign-in window ends on before
// anything is loaded from it.
inline constexpr NamedSetting kAppHost{"KIVO_BOX_APP_HOST", "app.box.com"};

// The application's registered client.
inline constexpr NamedSetting kClientId{"KIVO_BOX_CLIENT_ID", "t3hd9kxb2rjq7nmv4cyw8pfa6ueg0sz1"};
inline constexpr NamedSetting kClientSecret{"KIVO_BOX_CLIENT_SECRET",
                                            "Qm7RzT2wKp9XcV4bNh6JdL8fGs3YtA5e"};

// On the account host: the sign-in pages.
inline constexpr char kAuthorizePath[] = "/api/oauth2/authorize";
// On the API host: tokens for a code or a refresh token, and the check of a
// name before a file is sent again.
inline constexpr char kTokenPath[] = "/oauth2/token";
inline constexpr char kPreflightPath[] = "/2.0/files/content";
// On the upload host: one-request uploads and upload sessions.
inline constexpr char kUploadPath[] = "/api/2.0/files/content";
inline constexpr char kUploadSessionsPath[] = "/api/2.0/files/upload_sessions";
// After a session's address (kUploadSessionsPath/<session id>).
inline constexpr char kCommitPath[] = "/commit";
// On the app host: the redirect URI registered with the app.
inline constexpr char kRedirectPath[] = "/oauth2/";

inline constexpr char16_t kPluginGuid[] = u"{1511F4B7-05FC-45BC-920F-5F25F9DA7E55}";

// The values in force.
struct Settings {
    std::string accountHost;
    std::string apiHost;
    std::string uploadHost;
    std::string appHost;
    std::string clientId;
    std::string clientSecret;

    std::string RedirectUri() const { return "https://" + appHost + kRedirectPath; }
};

inline Settings ReadSettings(const SettingLookup& getenv) {
    return Settings{
        .accountHost = ReadSetting(getenv, kAccountHost),
        .apiHost = ReadSetting(getenv, kApiHost),
        .uploadHost = ReadSetting(getenv, kUploadHost),
        .appHost = ReadSetting(getenv, kAppHost),
        .clientId = ReadSetting(getenv, kClientId),
        .clientSecret = ReadSetting(getenv, kClientSecret),
    };
}

}  // namespace kivo::box_service
