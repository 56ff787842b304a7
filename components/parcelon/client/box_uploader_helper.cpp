/*
 * Turns the plug-in's UTF-16 upload arguments into JSON requests for a component whose functions
 * are looked up by name at run time, and turns the JSON replies back into boxArgs and boxResponse.
 * CheckNames and CallBoxUpload both read the token pair from boxArgs and write a refreshed pair
 * back there, so whichever runs second starts from what the first left. OpenConnections is static
 * and touches neither. Progress comes back through plain C callbacks whose context is the caller's
 * follower.
 */
#include "box_uploader_helper.h"

#include <nlohmann/json.hpp>

#include <algorithm>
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

// A member that is absent or not a string reads as empty text, so a reply lacking an optional
// field does not throw.
std::u16string Member(const json& object, const char* name) {
    auto it = object.find(name);
    return (it != object.end() && it->is_string()) ? generalfns::Utf8ToUtf16(it->get<std::string>())
                                                   : std::u16string();
}

// The component calls this through a C function pointer, with the follower ProgressFor put in as
// context. An exception must not unwind into the component, so a failing listener loses one report
// and the upload goes on.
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
        // A cancel check that throws counts as "not cancelled": the upload carries on instead of
        // being broken off by accident.
        return 0;
    }
}

// The component's entry point `name`, or null when it has none.
template <typename Function>
Function Entry(const KivoPlugin::ComponentPtr& component, const char* name) {
    // The cast checks nothing, so Function has to match the signature the component exports under
    // that name.
    return component ? reinterpret_cast<Function>(component->Symbol(name)) : nullptr;
}

KivoPlugin::ComponentPtr LoadedComponent(std::string* error = nullptr) {
    return KivoPlugin::CComponentLoader::Instance().Load("Parcelon", error);
}

// Keeps one entry per file, in the given order, because CheckNames matches the returned numbers to
// files by position. No credentials go in here: OpenConnections sends this as it stands, while
// CheckNames adds the client and tokens itself.
json FilesRequest(const std::vector<BoxRunFile>& files) {
    json list = json::array();
    for (const BoxRunFile& file : files) {
        json entry{{"Name", ToUtf8(file.Name)}, {"Size", file.Size}};
        if (!file.FilePath.empty()) {
            entry["FilePathBytes"] = ParcelonPathBytes(
                generalfns::Utf16ToPath(std::u16string_view(file.FilePath.c_str())));
        }
        list.push_back(std::move(entry));
    }
    return json{{"Files", std::move(list)}};
}

// What the component follows: the cancel alone where `sending` is false.
ParcelonProgress ProgressFor(const BoxUploadFollower* follower, bool sending) {
    // The result points at the follower without owning it, so the follower must outlive the
    // component's call. The const_cast is there because the context is a plain void pointer; both
    // callbacks cast it back to const. A null callback tells the component that there is nothing
    // to report or ask.
    return {const_cast<BoxUploadFollower*>(follower),
            sending && follower != nullptr && follower->sent ? &Sent : nullptr,
            follower != nullptr && follower->cancelled ? &Cancelled : nullptr};
}

}  // namespace

std::vector<int> BoxUploaderHelper::CheckNames(const std::vector<BoxRunFile>& files,
                                               const BoxUploadFollower* follower) {
    // Cleared before the first possible return, so that a flag left by an earlier call is not
    // taken for a refresh made by this one.
    boxArgs.AccessTokenChanged = false;
    try {
        KivoPlugin::ComponentPtr component = LoadedComponent();
        auto check = Entry<PFN_ParcelonBoxPrepare>(component, "ParcelonBoxPrepare");
        auto release = Entry<PFN_ParcelonFree>(component, "ParcelonFree");
        if (check == nullptr || release == nullptr) {
            return {};
        }
        json request = FilesRequest(files);
        request["ClientID"] = ToUtf8(boxArgs.ClientID);
        request["ClientSecret"] = ToUtf8(boxArgs.ClientSecret);
        request["AccessToken"] = ToUtf8(boxArgs.AccessToken);
        request["RefreshToken"] = ToUtf8(boxArgs.RefreshToken);
        const ParcelonProgress progress = ProgressFor(follower, false);
        char* raw = nullptr;
        check(request.dump().c_str(), &progress, &raw);
        // The text was allocated inside the component and goes back through the component's own
        // free function. Being declared after `component`, it is destroyed first, while this
        // reference to the component is still held.
        std::unique_ptr<char, PFN_ParcelonFree> text(raw, release);
        // With exceptions switched off, malformed text gives a discarded value, which the
        // is_object test below turns away.
        const json result = json::parse(text ? text.get() : "{}", nullptr, false);
        if (!result.is_object()) {
            return {};
        }
        boxArgs.AccessTokenChanged = result.value("AccessTokenChanged", false);
        // Both tokens are taken over together, and before the number list is looked at: a refresh
        // retires the old pair, so the new one must be kept even when the list turns out unusable.
        if (boxArgs.AccessTokenChanged) {
            boxArgs.AccessToken = Member(result, "AccessToken");
            boxArgs.RefreshToken = Member(result, "RefreshToken");
        }
        // One number a file, or none at all: a list of another length names nothing.
        std::vector<int> numbers;
        const auto list = result.find("NameNumbers");
        if (list == result.end() || !list->is_array() || list->size() != files.size()) {
            return {};
        }
        for (const json& number : *list) {
            // Anything but a usable number becomes -1, "not known": 3 stays 3, -5 becomes -1, and
            // a string or null becomes -1.
            numbers.push_back(number.is_number_integer() ? std::max(number.get<int>(), -1) : -1);
        }
        return numbers;
    } catch (...) {
        // A pair already copied into boxArgs stays there; only the numbers are given up.
        return {};
    }
}

void BoxUploaderHelper::OpenConnections(const std::vector<BoxRunFile>& files,
                                        const BoxUploadFollower* follower) {
    try {
        auto open = Entry<PFN_ParcelonBoxConnect>(LoadedComponent(), "ParcelonBoxConnect");
        if (open != nullptr) {
            const ParcelonProgress progress = ProgressFor(follower, false);
            open(FilesRequest(files).dump().c_str(), &progress);
        }
    } catch (...) {
    }
}

bool BoxUploaderHelper::CallBoxUpload(const BoxUploadFollower* follower) {
    try {
        std::string error;
        KivoPlugin::ComponentPtr component = LoadedComponent(&error);
        auto upload = Entry<PFN_ParcelonBoxUploadFollowed>(component, "ParcelonBoxUploadFollowed");
        auto release = Entry<PFN_ParcelonFree>(component, "ParcelonFree");
        // The free function is required as well, since without it the reply could not be given
        // back. Assigning the whole struct also wipes an earlier response, and OutcomeUnknown, not
        // listed, takes its default of false.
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
        // 0 is a valid descriptor, so the test is for 0 or more. Left out, the component keeps its
        // own -1 and reads by path.
        if (boxArgs.FileDescriptor >= 0) {
            request["FileDescriptor"] = boxArgs.FileDescriptor;
        }
        // 0 counts too: it stands for the file name itself, without a number.
        if (boxArgs.NameNumber >= 0) {
            request["NameNumber"] = boxArgs.NameNumber;
        }
        const ParcelonProgress progress = ProgressFor(follower, true);
        char* raw = nullptr;
        int succeeded = upload(request.dump().c_str(), &progress, &raw);
        std::unique_ptr<char, PFN_ParcelonFree> text(raw, release);
        json result = json::parse(text ? text.get() : "{}", nullptr, false);
        if (!result.is_object()) {
            boxResponse = {
                u"internal_error", u"0", u"The upload component gave no result.", u"", u"", u""};
            return false;
        }
        // Gathered before boxArgs is overwritten, so that the tokens the upload began with are
        // hidden as well as the refreshed ones added below.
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
        // The values are matched to BoxUploadResponse's fields by position, so the order here must
        // follow the struct. This is filled in after a success too.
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
