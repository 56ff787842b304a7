#include "box_uploader_helper.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

#include "component_loader.h"
#include "generalfns.h"
#include "hidden_secrets.h"
#include "parcelon_abi.h"

namespace Parcelon {
namespace {

using nlohmann::json;

// A wide text goes over up to its first NUL, as the component's strings end there.
std::string ToUtf8(const std::u16string& text) {
    return generalfns::Utf16ToUtf8(std::u16string_view(text.c_str()));
}

std::u16string Member(const json& object, const char* name) {
    auto it = object.find(name);
    return (it != object.end() && it->is_string()) ? generalfns::Utf8ToUtf16(it->get<std::string>())
                                                   : std::u16string();
}

void Sent(void* context, std::uint64_t bytes) {
    try {
        static_cast<const BoxUploadFollower*>(context)->sent(bytes);
    } catch (...) {
    }
}

// A component's text as the plug-in keeps it: the secrets of the upload
// and anything shaped like a credential hidden, whatever the component let by.
std::u16string Hidden(const std::u16string& text, const std::vector<std::string>& secrets) {
    return generalfns::Utf8ToUtf16(kivo::diag::HideSecrets(ToUtf8(text), secrets));
}

int Cancelled(void* context) {
    try {
        return static_cast<const BoxUploadFollower*>(context)->cancelled() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

}  // namespace

bool BoxUploaderHelper::CallBoxUpload(const BoxUploadFollower* follower) {
    try {
        std::string error;
        KivoPlugin::ComponentPtr component =
            KivoPlugin::CComponentLoader::Instance().Load("Parcelon", &error);
        auto upload = component ? reinterpret_cast<PFN_ParcelonBoxUploadFollowed>(
                                      component->Symbol("ParcelonBoxUploadFollowed"))
                                : nullptr;
        auto release = component
                           ? reinterpret_cast<PFN_ParcelonFree>(component->Symbol("ParcelonFree"))
                           : nullptr;
        if (upload == nullptr || release == nullptr) {
            boxResponse = {u"component_missing",
                           u"0",
                           generalfns::Utf8ToUtf16(
                               error.empty() ? "The upload component is incomplete." : error),
                           u"",
                           u"",
                           u""};
            return false;
        }
        json request{{"ClientID", ToUtf8(boxArgs.ClientID)},
                     {"ClientSecret", ToUtf8(boxArgs.ClientSecret)},
                     {"AccessToken", ToUtf8(boxArgs.AccessToken)},
                     {"RefreshToken", ToUtf8(boxArgs.RefreshToken)},
                     {"FilePath", ToUtf8(boxArgs.FilePath)},
                     // The path's own bytes, which need not be UTF-8 (FilePath then
                     // shows them as U+FFFD): percent-encoded to fit in JSON.
                     {"FilePathBytes", ParcelonPathBytes(generalfns::Utf16ToPath(
                                           std::u16string_view(boxArgs.FilePath.c_str())))},
                     {"OutputFileName", ToUtf8(boxArgs.OutputFileName)},
                     {"RedirectUrl", ToUtf8(boxArgs.RedirectUrl)}};
        if (boxArgs.FileDescriptor >= 0) {
            request["FileDescriptor"] = boxArgs.FileDescriptor;
        }
        const ParcelonProgress progress{
            const_cast<BoxUploadFollower*>(follower),
            follower != nullptr && follower->sent ? &Sent : nullptr,
            follower != nullptr && follower->cancelled ? &Cancelled : nullptr};
        char* raw = nullptr;
        int succeeded = upload(request.dump().c_str(), &progress, &raw);
        std::unique_ptr<char, PFN_ParcelonFree> text(raw, release);
        json result = json::parse(text ? text.get() : "{}", nullptr, false);
        if (!result.is_object()) {
            boxResponse = {
                u"internal_error", u"0", u"The upload component gave no result.", u"", u"", u""};
            return false;
        }
        std::vector<std::string> secrets = {ToUtf8(boxArgs.ClientSecret),
                                            ToUtf8(boxArgs.AccessToken),
                                            ToUtf8(boxArgs.RefreshToken)};
        boxArgs.AccessTokenChanged = result.value("AccessTokenChanged", false);
        if (boxArgs.AccessTokenChanged) {
            boxArgs.AccessToken = Member(result, "AccessToken");
            boxArgs.RefreshToken = Member(result, "RefreshToken");
        }
        secrets.push_back(ToUtf8(boxArgs.AccessToken));
        secrets.push_back(ToUtf8(boxArgs.RefreshToken));
        boxResponse = {Hidden(Member(result, "ErrorCode"), secrets),
                       Member(result, "ErrorStatus"),
                       Hidden(Member(result, "ErrorMessage"), secrets),
                       Member(result, "ErrorSource"),
                       Member(result, "ErrorCall"),
                       Hidden(Member(result, "ErrorRequestId"), secrets),
                       result.value("OutcomeUnknown", false)};
        return succeeded == 1;
    } catch (...) {
        boxResponse = {u"internal_error", u"0", u"The upload stopped unexpectedly.", u"", u"", u""};
        return false;
    }
}

}  // namespace Parcelon
