// HideSecrets reads every text a server sends before it goes on. A secret
// held is never left in what comes out, however the text writes it (as it
// is, percent-encoded, JSON-escaped, a mix of them), and a text of any shape
// is read in bounded time. What is shaped like a credential goes without
// being held.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.h"
#include "generalfns.h"
#include "hidden_secrets.h"

namespace {

// A secret as the services hand them out: letters, digits and a few marks.
std::string SecretFrom(FuzzedDataProvider& input) {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:=/+ ";
    std::string secret;
    const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(8, 40);
    while (secret.size() < length) {
        secret += kAlphabet[input.ConsumeIntegralInRange<std::size_t>(0, kAlphabet.size() - 1)];
    }
    return secret;
}

// The secret written as a server might: each byte as it is, percent-encoded
// once or twice, or JSON-escaped.
std::string Written(const std::string& secret, FuzzedDataProvider& input) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : secret) {
        const auto u = static_cast<unsigned char>(c);
        switch (input.ConsumeIntegralInRange<int>(0, 3)) {
            case 1:
                out += std::string("%") + kHex[u >> 4] + kHex[u & 15];
                break;
            case 2:
                out += std::string("%25") + kHex[u >> 4] + kHex[u & 15];
                break;
            case 3:
                out += std::string("\\u00") + kHex[u >> 4] + kHex[u & 15];
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++found;
    }
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string secret = SecretFrom(input);
    const std::string written = Written(secret, input);
    const std::string before = input.ConsumeRandomLengthString(512);
    const std::string text = input.ConsumeRemainingBytesAsString();

    for (const std::string& said : {text, before + written + text}) {
        const std::string shown = kivo::diag::HideSecrets(said, {secret});
        FUZZ_CHECK(shown.find(secret) == std::string::npos);
        // Nor once decoded: no encoded form was left.
        FUZZ_CHECK(generalfns::UrlDecode(shown).find(secret) == std::string::npos);
    }
    // By its shape alone: an Authorization field's value goes, whatever is
    // around it (which may hold the secret of its own).
    const std::string name = before + "\nAuthorization: ";
    const std::string field = name + "Bearer " + secret + "\r\n" + text;
    FUZZ_CHECK(Count(kivo::diag::HideCredentials(field), secret) <=
               Count(name, secret) + Count(text, secret));
    return 0;
}
