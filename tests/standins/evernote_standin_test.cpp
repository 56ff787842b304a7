// evernote-standin run as a program: sign-in, EDAM calls over TLS, what it
// keeps, what it refuses and the failures it can be asked for.
#include <LegacyUserStore.h>
#include <edam/NoteStore.h>
#include <edam/UserStore.h>
#include <gtest/gtest.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "digests.h"
#include "evernote_service.h"
#include "evernote_test_notes.h"
#include "standin_harness.h"
#include "text_codec.h"

namespace kivo::standin::test {
namespace {

namespace edam = ::evernote::edam;
namespace fs = std::filesystem;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;

// The plug-in's own consumer, which the stand-in knows.
constexpr const char* kConsumerKey = kivo::evernote_service::kConsumerKey.fallback;
constexpr const char* kConsumerSecret = kivo::evernote_service::kConsumerSecret.fallback;

// Whole seconds since 1970 as decimal digits, the form oauth_timestamp takes.
std::string Now() {
    return std::to_string(std::time(nullptr));
}

// Letters and digits need no percent-encoding, so the nonce can go into a URL as it is. It has to
// be new for each request: several are signed within one second, and a repeated pair of nonce and
// timestamp is refused as nonce_used.
std::string FreshNonce() {
    return RandomAlnum(16);
}

// Signs as the plug-in does: parameters joined in name order with the
// callback already encoded, the whole parameter string encoded once.
std::string SignedUrl(const std::string& endpoint, const std::string& parameters,
                      const std::string& consumerSecret, const std::string& tokenSecret) {
    // Nothing is sorted here, so `parameters` must already be in name order, or the service, which
    // sorts, arrives at another base string. The escapes in the callback are encoded a second time
    // at this point: %3A becomes %253A.
    std::string base = "GET&" + PercentEncode(endpoint) + "&" + PercentEncode(parameters);
    // The "&" stays even when there is no token secret yet, so the key for a temporary token ends
    // in it.
    std::string key = PercentEncode(consumerSecret) + "&" + PercentEncode(tokenSecret);
    // The signature is added after signing and is not part of what was signed. Base64 can hold
    // plus signs, slashes and equals signs, so it must be encoded: a bare plus would be read as a
    // space.
    return endpoint + "?" + parameters +
           "&oauth_signature=" + PercentEncode(Base64Encode(HmacSha1(key, base)));
}

// What the first step of the sign-in gives. The token travels in later requests, while the secret
// goes into the signing key and is not sent again.
struct Temporary {
    std::string token;
    std::string secret;
};

// One EDAM call: the generated client writes the message, libcurl carries it.
template <typename Client, typename SendFn, typename ReceiveFn>
void EdamCall(const std::string& url, SendFn send, ReceiveFn receive, HttpReply* raw = nullptr) {
    // The client writes its call into `out` and reads the answer from `in`. Since the two are
    // separate, the HTTP request can be made between the send half and the receive half of one
    // EDAM method.
    auto out = std::make_shared<TMemoryBuffer>();
    auto in = std::make_shared<TMemoryBuffer>();
    Client client(std::make_shared<TBinaryProtocol>(in), std::make_shared<TBinaryProtocol>(out));
    send(client);
    HttpReply reply = Send({"POST",
                            url,
                            {"Content-Type: application/x-thrift", "Accept: application/x-thrift"},
                            out->getBufferAsString()});
    // Filled before the checks below, so a caller that passed `raw` can still look at the reply
    // when this function throws. BrokenRepliesOnRequest depends on that to see the curl code.
    if (raw != nullptr) {
        *raw = reply;
    }
    // Turns a broken transfer, another status or another content type into a runtime_error before
    // the Thrift reader sees a byte. A refusal by the service itself passes this test, since it is
    // a proper Thrift reply with status 200, and is thrown by `receive` as its own EDAM type.
    if (reply.curlCode != 0 || reply.status != 200 ||
        reply.Header("content-type") != "application/x-thrift") {
        throw std::runtime_error("not a Thrift reply: status " + std::to_string(reply.status));
    }
    // COPY gives the buffer bytes of its own, so it does not depend on the lifetime of `reply`.
    in->resetBuffer(reinterpret_cast<uint8_t*>(reply.body.data()),
                    static_cast<uint32_t>(reply.body.size()), TMemoryBuffer::COPY);
    receive(client);
}

// A token the service does not accept shows up here as an EDAMUserException, thrown while the
// reply is read.
std::string NoteStoreOfUserUrls(const std::string& userStoreUrl, const std::string& token) {
    edam::UserUrls urls;
    EdamCall<edam::UserStoreClient>(
        userStoreUrl, [&](auto& c) { c.send_getUserUrls(token); },
        [&](auto& c) { c.recv_getUserUrls(urls); });
    return urls.noteStoreUrl;
}

// The call today's service no longer has.
std::string LegacyGetNoteStoreUrl(const std::string& userStoreUrl, const std::string& token) {
    // Goes through a client generated for the older interface. When the store does not know the
    // method, the receive half throws a TApplicationException instead of filling `url`.
    std::string url;
    EdamCall<legacy::LegacyUserStoreClient>(
        userStoreUrl, [&](auto& c) { c.send_getNoteStoreUrl(token); },
        [&](auto& c) { c.recv_getNoteStoreUrl(url); });
    return url;
}

// Returns the note as the service describes it, which is not the note sent: the new guids are
// filled in and the file's bytes are left out. When the call throws, `raw` is the one way to learn
// what came back.
edam::Note CreateNote(const std::string& noteStoreUrl, const std::string& token,
                      const edam::Note& note, HttpReply* raw = nullptr) {
    edam::Note created;
    EdamCall<edam::NoteStoreClient>(
        noteStoreUrl, [&](auto& c) { c.send_createNote(token, note); },
        [&](auto& c) { c.recv_createNote(created); }, raw);
    return created;
}

class EvernoteStandin : public StandinTest {
protected:
    EvernoteStandin() : StandinTest("evernote-standin") {}

    // With the defaults the request is valid. Tests pass another secret or timestamp to make just
    // that part wrong while the rest stays properly signed. The default timestamp is taken anew at
    // each call.
    std::string TemporaryUrl(const std::string& consumerSecret = kConsumerSecret,
                             const std::string& timestamp = Now()) {
        // SignedUrl expects encoded values, and the callback has a query of its own whose "?" and
        // "=" must not mix with the outer one.
        std::string callback = PercentEncode(origin_ + "/Home.action?action=oauthCallback");
        return SignedUrl(origin_ + "/oauth",
                         "oauth_callback=" + callback + "&oauth_consumer_key=" + kConsumerKey +
                             "&oauth_nonce=" + FreshNonce() +
                             "&oauth_signature_method=HMAC-SHA1&oauth_timestamp=" + timestamp,
                         consumerSecret, "");
    }

    std::string AccessUrl(const Temporary& temporary, const std::string& verifier) {
        // The names stand in alphabetical order because SignedUrl does not sort; a new parameter
        // has to go in its place and not at the end. Token and verifier are inserted as they are,
        // so they must hold no characters that need encoding. The temporary secret goes into the
        // key.
        return SignedUrl(origin_ + "/oauth",
                         std::string("oauth_consumer_key=") + kConsumerKey +
                             "&oauth_nonce=" + FreshNonce() +
                             "&oauth_signature_method=HMAC-SHA1&oauth_timestamp=" + Now() +
                             "&oauth_token=" + temporary.token + "&oauth_verifier=" + verifier,
                         kConsumerSecret, temporary.secret);
    }

    // Uses EXPECT because the fatal checks cannot be used in a function that returns a value.
    // After a failure it goes on and may return empty strings, which then show up in the steps
    // that follow.
    Temporary GetTemporary() {
        HttpReply reply = Get(TemporaryUrl());
        EXPECT_EQ(reply.status, 200) << reply.body;
        auto pairs = ParseFormEncoded(reply.body).value_or(NameValueList{});
        EXPECT_EQ(ValueOf(pairs, "oauth_callback_confirmed"), "true");
        return {ValueOf(pairs, "oauth_token"), ValueOf(pairs, "oauth_token_secret")};
    }

    // The callback address the sign-in page sends the browser to.
    std::string Approve(const Temporary& temporary) {
        HttpReply reply = Get(origin_ + "/OAuth.action?oauth_token=" + temporary.token);
        EXPECT_EQ(reply.status, 302);
        return reply.Header("location");
    }

    // The verifier is found only in the query of the callback address, so the approval must come
    // between the two token requests. The token returned is already decoded and can be passed to
    // EDAM calls as it is.
    std::string SignIn() {
        Temporary temporary = GetTemporary();
        std::string callback = Approve(temporary);
        HttpReply reply = Get(AccessUrl(temporary, ValueOf(QueryOf(callback), "oauth_verifier")));
        EXPECT_EQ(reply.status, 200) << reply.body;
        return ValueOf(ParseFormEncoded(reply.body).value_or(NameValueList{}), "oauth_token");
    }

    std::string NoteStore(const std::string& token) {
        return NoteStoreOfUserUrls(origin_ + "/edam/user", token);
    }

    // Counts folders and skips names that begin with a dot, as well as plain files, so other
    // things in the storage folder do not pass for notes.
    std::vector<fs::path> StoredNotes() {
        std::vector<fs::path> notes;
        for (const auto& entry : fs::directory_iterator(storage_.Path())) {
            if (entry.is_directory() && !entry.path().filename().string().starts_with(".")) {
                notes.push_back(entry.path());
            }
        }
        return notes;
    }
};

TEST_F(EvernoteStandin, SignInThenCreateNoteKeepsTheNote) {
    Start();
    Temporary temporary = GetTemporary();
    EXPECT_FALSE(temporary.token.empty());
    EXPECT_FALSE(temporary.secret.empty());

    std::string callback = Approve(temporary);
    // The callback address already has a query, so the token and the verifier have to be joined to
    // it by "&" and not by a second "?".
    std::string expectedStart = origin_ +
                                "/Home.action?action=oauthCallback&oauth_token=" + temporary.token +
                                "&oauth_verifier=";
    ASSERT_TRUE(callback.starts_with(expectedStart)) << callback;
    std::string verifier = ValueOf(QueryOf(callback), "oauth_verifier");

    HttpReply access = Get(AccessUrl(temporary, verifier));
    ASSERT_EQ(access.status, 200) << access.body;
    // The token is percent-encoded in the reply and holds '=' and ':' once decoded.
    ASSERT_TRUE(access.body.starts_with("oauth_token=S%3Ds1%3AU%3D")) << access.body;
    // Safe to dereference only because the check above has already read the start of the reply as
    // form data with the expected token.
    auto pairs = *ParseFormEncoded(access.body);
    std::string token = ValueOf(pairs, "oauth_token");
    // The token names the consumer it was given to: the key stands after "A=" and is closed by a
    // colon.
    EXPECT_NE(token.find(std::string("A=") + kConsumerKey + ":"), std::string::npos) << token;
    EXPECT_EQ(ValueOf(pairs, "edam_shard"), "s1");
    EXPECT_EQ(ValueOf(pairs, "edam_noteStoreUrl"), origin_ + "/shard/s1/notestore");

    // The callback page is a page a browser shows.
    HttpReply page = Get(callback);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.Header("content-type"), "text/html; charset=utf-8");

    // The user store answers on both spellings of its path.
    EXPECT_EQ(NoteStoreOfUserUrls(origin_ + "//edam/user", token), origin_ + "/shard/s1/notestore");
    // Line breaks and 3000 control bytes make sure that the body goes through HTTP, Thrift and the
    // disk as bytes, without being changed as text. The stored file is compared with it in full
    // further down.
    std::string body = "%PDF-1.4\n" + std::string(3000, '\x7f') + "\n%%EOF";
    edam::Note created =
        CreateNote(NoteStore(token), token, NoteOf("scan 1.pdf", "application/pdf", body));
    ASSERT_FALSE(created.guid.empty());
    ASSERT_EQ(created.resources.size(), 1u);
    EXPECT_FALSE(created.resources[0].guid.empty());
    EXPECT_EQ(created.resources[0].data.bodyHash, Md5(body));
    // The reply gives the hash but not the bytes, so a client checks the hash to learn that its
    // file arrived whole.
    EXPECT_FALSE(created.resources[0].data.__isset.body);

    // A note is kept as a folder named by its guid, with the file under its own name, the ENML in
    // content.enml and the rest in note.json.
    fs::path folder = fs::path(storage_.Path()) / created.guid;
    EXPECT_EQ(ReadFile((folder / "scan 1.pdf").string()), body);
    // The ENML refers to the file by the hex form of its MD5, while the Thrift field bodyHash
    // carries the 16 raw bytes.
    EXPECT_NE(ReadFile((folder / "content.enml").string()).find(HexLower(Md5(body))),
              std::string::npos);
    auto meta = nlohmann::json::parse(ReadFile((folder / "note.json").string()));
    EXPECT_EQ(meta["title"], "scan 1.pdf");
    EXPECT_EQ(meta["resources"][0]["mime"], "application/pdf");
    EXPECT_EQ(meta["resources"][0]["file"], "scan 1.pdf");
    EXPECT_EQ(standin_->Stop(), 0);
}

// Today's user store: checkVersion and getUserUrls; getNoteStoreUrl is an
// unknown method unless the older servers' store is asked for.
TEST_F(EvernoteStandin, TheUserStoreOfTodayAndOfOlderServers) {
    Start();
    const std::string token = SignIn();
    const std::string userStore = origin_ + "/edam/user";
    // Major and minor are the interface version the client was built for. Version 1.28 is
    // accepted, and a step to major version 2 makes the answer false without raising an error.
    auto checkVersion = [&](int16_t major, int16_t minor) {
        bool compatible = false;
        EdamCall<edam::UserStoreClient>(
            userStore, [&](auto& c) { c.send_checkVersion("Kivo", major, minor); },
            [&](auto& c) { compatible = c.recv_checkVersion(); });
        return compatible;
    };
    EXPECT_TRUE(checkVersion(1, 28));
    EXPECT_FALSE(checkVersion(2, 0));

    edam::UserUrls urls;
    EdamCall<edam::UserStoreClient>(
        userStore, [&](auto& c) { c.send_getUserUrls(token); },
        [&](auto& c) { c.recv_getUserUrls(urls); });
    EXPECT_EQ(urls.noteStoreUrl, origin_ + "/shard/s1/notestore");
    EXPECT_EQ(urls.userStoreUrl, userStore);
    EXPECT_THROW(NoteStoreOfUserUrls(userStore, "S=s1:U=1:H=00"), edam::EDAMUserException);

    // Written out as a try block because the type number inside the exception matters:
    // TApplicationException also stands for other protocol errors. Without an exception the next
    // line but one reports the failure.
    try {
        LegacyGetNoteStoreUrl(userStore, token);
        ADD_FAILURE() << "getNoteStoreUrl answered";
    } catch (const apache::thrift::TApplicationException& e) {
        EXPECT_EQ(e.getType(), apache::thrift::TApplicationException::UNKNOWN_METHOD);
    }

    Start({"--auto-approve", "--legacy-user-store"});
    const std::string legacyToken = SignIn();
    EXPECT_EQ(LegacyGetNoteStoreUrl(origin_ + "/edam/user", legacyToken),
              origin_ + "/shard/s1/notestore");
    // Asking for the older store adds getNoteStoreUrl and does not take getUserUrls away.
    EXPECT_EQ(NoteStoreOfUserUrls(origin_ + "/edam/user", legacyToken),
              origin_ + "/shard/s1/notestore");
}

// The access-token reply as the service sends it, as its documentation writes
// it, and without the note store.
TEST_F(EvernoteStandin, AccessTokenReplyShapes) {
    // tokenFirstAndEncoded tells two layouts apart: either the reply begins with the
    // percent-encoded token, or the token comes later with its "=" and ":" left bare.
    struct Case {
        const char* shape;
        bool tokenFirstAndEncoded;
        bool namesNoteStore;
    };
    const Case cases[] = {
        {"today", true, true},
        {"plain", false, true},
        {"no-note-store", true, false},
    };
    for (const Case& c : cases) {
        Start({"--auto-approve", "--access-reply", c.shape});
        Temporary temporary = GetTemporary();
        std::string verifier = ValueOf(QueryOf(Approve(temporary)), "oauth_verifier");
        HttpReply access = Get(AccessUrl(temporary, verifier));
        ASSERT_EQ(access.status, 200) << c.shape;
        EXPECT_EQ(access.body.starts_with("oauth_token=S%3Ds1%3AU%3D"), c.tokenFirstAndEncoded)
            << c.shape << ": " << access.body;
        // The opposite of the check before it, so the token must appear in exactly one of the two
        // layouts. The leading "&" shows that it is not the first parameter.
        EXPECT_EQ(access.body.find("&oauth_token=S=s1:U=") != std::string::npos,
                  !c.tokenFirstAndEncoded)
            << c.shape << ": " << access.body;
        // In the plain layout the token's own equals signs are not encoded, so a reader must split
        // each pair at the first one. The EDAM call below proves that the token came through
        // whole.
        auto pairs = *ParseFormEncoded(access.body);
        // ValueOf gives an empty string for a name that is absent, which is what the no-note-store
        // layout has to produce.
        EXPECT_EQ(ValueOf(pairs, "edam_noteStoreUrl"),
                  c.namesNoteStore ? origin_ + "/shard/s1/notestore" : "")
            << c.shape;
        const std::string token = ValueOf(pairs, "oauth_token");
        // The token works in all three layouts, and getUserUrls supplies the note store address
        // even when the access reply leaves it out.
        EXPECT_EQ(NoteStoreOfUserUrls(origin_ + "/edam/user", token),
                  origin_ + "/shard/s1/notestore")
            << c.shape;
    }
}

TEST_F(EvernoteStandin, SignedRequestsThatAreRefused) {
    Start();
    // Sent once with success before the table uses it again, so the second refusal can be due only
    // to the repetition and not to a bad signature.
    std::string replayed = TemporaryUrl();
    ASSERT_EQ(Get(replayed).status, 200);
    // This sign-in is carried through to the end, which uses up its temporary token. The one in
    // `pending` is approved but not exchanged, so a wrong verifier is the only thing amiss with
    // it.
    Temporary used = GetTemporary();
    std::string verifier = ValueOf(QueryOf(Approve(used)), "oauth_verifier");
    ASSERT_EQ(Get(AccessUrl(used, verifier)).status, 200);
    Temporary pending = GetTemporary();
    Approve(pending);

    struct Case {
        const char* what;
        std::string url;
        int status;
        std::string problem;
    };
    // Each URL has one thing wrong. The extra parameter is added after signing, so the service
    // includes it in the base string and gets another signature. The unknown consumer also has a
    // bad signature, yet the answer must name the consumer, so that is checked first. The stale
    // request is correctly signed for a time 700 seconds ago.
    const Case cases[] = {
        {"wrong consumer secret", TemporaryUrl("not-the-secret"), 401, "signature_invalid"},
        {"replayed nonce and timestamp", replayed, 401, "nonce_used"},
        {"stale timestamp", TemporaryUrl(kConsumerSecret, std::to_string(std::time(nullptr) - 700)),
         401, "timestamp_refused"},
        {"tampered parameter", TemporaryUrl() + "&extra=1", 401, "signature_invalid"},
        {"unknown consumer",
         origin_ +
             "/oauth?oauth_callback=x&oauth_consumer_key=other&oauth_"
             "nonce=1&oauth_signature_method=HMAC-SHA1&oauth_timestamp=" +
             Now() + "&oauth_signature=x",
         401, "consumer_key_unknown"},
        {"temporary token used twice", AccessUrl(used, verifier), 401, "token_rejected"},
        {"wrong verifier", AccessUrl(pending, "0000"), 401, "permission_denied"},
    };
    for (const Case& c : cases) {
        HttpReply reply = Get(c.url);
        EXPECT_EQ(reply.status, c.status) << c.what;
        // Looks for the problem code inside the body, so details around it do not matter.
        EXPECT_NE(reply.body.find(c.problem), std::string::npos) << c.what << ": " << reply.body;
    }
}

// A token request signed as a client library signs it: by `method`, the
// parameters (name order, values not yet encoded) in the query, the form body
// or the Authorization header.
enum class Place { kQuery, kForm, kHeader };
HttpCall SignedCall(const std::string& method, const std::string& endpoint, Place place,
                    const std::vector<std::pair<std::string, std::string>>& parameters,
                    const std::string& tokenSecret) {
    // Values are encoded here, unlike in SignedUrl, so callers pass them plain; encoding them
    // beforehand would do it twice. The order is taken over as given and has to be by name.
    std::string joined;
    for (const auto& [name, value] : parameters) {
        joined += (joined.empty() ? "" : "&") + name + "=" + PercentEncode(value);
    }
    std::string key = PercentEncode(kConsumerSecret) + "&" + PercentEncode(tokenSecret);
    // The same base string is signed for all three places, because the service puts the parameters
    // together again before it checks them. Just the method, the address and the parameters count,
    // not where they stood.
    std::string signature = Base64Encode(
        HmacSha1(key, method + "&" + PercentEncode(endpoint) + "&" + PercentEncode(joined)));
    // No body is set at first, which is different from an empty one: a request with the parameters
    // in the query is sent without any.
    HttpCall call{method, endpoint, {}, std::nullopt};
    std::string form = joined + "&oauth_signature=" + PercentEncode(signature);
    if (place == Place::kQuery) {
        call.url += "?" + form;
    } else if (place == Place::kForm) {
        call.headers.push_back("Content-Type: application/x-www-form-urlencoded");
        call.body = form;
    } else {
        // The realm is sent but was not signed. The service must leave it out of its base string,
        // or each request made this way would fail.
        std::string header = "Authorization: OAuth realm=\"Evernote\"";
        for (const auto& [name, value] : parameters) {
            header += ", " + name + "=\"" + PercentEncode(value) + "\"";
        }
        call.headers.push_back(header + ", oauth_signature=\"" + PercentEncode(signature) + "\"");
        call.headers.push_back("Content-Type: application/x-www-form-urlencoded");
        // A POST needs a body even when the header holds all the parameters, so it gets an empty
        // one; GET and PUT go without.
        call.body = method == "POST" ? std::optional<std::string>("") : std::nullopt;
    }
    return call;
}

TEST_F(EvernoteStandin, TokenRequestsByPostOrWithTheAuthorizationHeader) {
    Start();
    // A function and not a fixed list, so that each request gets its own nonce and time. Sharing
    // one list would have the second request refused as a replay.
    auto temporaryParameters = [&] {
        return std::vector<std::pair<std::string, std::string>>{
            {"oauth_callback", origin_ + "/Home.action?action=oauthCallback"},
            {"oauth_consumer_key", kConsumerKey},
            {"oauth_nonce", FreshNonce()},
            {"oauth_signature_method", "HMAC-SHA1"},
            {"oauth_timestamp", Now()},
            {"oauth_version", "1.0"}};
    };
    struct Case {
        std::string method;
        Place place;
        long status;
    };
    // The PUT is signed as correctly as the others, so its 405 comes from the method and not from
    // the signature.
    const Case cases[] = {
        {"POST", Place::kHeader, 200}, {"POST", Place::kForm, 200},  {"POST", Place::kQuery, 200},
        {"GET", Place::kHeader, 200},  {"PUT", Place::kHeader, 405},
    };
    for (const Case& c : cases) {
        HttpReply reply =
            Send(SignedCall(c.method, origin_ + "/oauth", c.place, temporaryParameters(), ""));
        EXPECT_EQ(reply.status, c.status)
            << c.method << " " << static_cast<int>(c.place) << " " << reply.body;
        EXPECT_EQ(reply.body.starts_with("oauth_token="), c.status == 200) << reply.body;
    }
    // The signature covers the method.
    HttpCall asGet =
        SignedCall("GET", origin_ + "/oauth", Place::kHeader, temporaryParameters(), "");
    // The method is changed after signing and the header is left alone. The service then builds
    // its base string with POST while the signature was made for GET. The empty body is set
    // because a POST needs one.
    asGet.method = "POST";
    asGet.body = "";
    EXPECT_EQ(Send(asGet).body, "oauth_problem=signature_invalid");

    // The whole sign-in the way Evernote's SDK goes through it.
    HttpReply first =
        Send(SignedCall("POST", origin_ + "/oauth", Place::kHeader, temporaryParameters(), ""));
    auto pairs = ParseFormEncoded(first.body).value_or(NameValueList{});
    Temporary temporary{ValueOf(pairs, "oauth_token"), ValueOf(pairs, "oauth_token_secret")};
    std::string verifier = ValueOf(QueryOf(Approve(temporary)), "oauth_verifier");
    // The second token request is signed with the temporary secret as well. In name order, the
    // token and the verifier come after the timestamp and before the version.
    HttpReply access = Send(SignedCall("POST", origin_ + "/oauth", Place::kHeader,
                                       {{"oauth_consumer_key", kConsumerKey},
                                        {"oauth_nonce", FreshNonce()},
                                        {"oauth_signature_method", "HMAC-SHA1"},
                                        {"oauth_timestamp", Now()},
                                        {"oauth_token", temporary.token},
                                        {"oauth_verifier", verifier},
                                        {"oauth_version", "1.0"}},
                                       temporary.secret));
    ASSERT_EQ(access.status, 200) << access.body;
    std::string token = ValueOf(*ParseFormEncoded(access.body), "oauth_token");
    EXPECT_EQ(NoteStore(token), origin_ + "/shard/s1/notestore");
}

TEST_F(EvernoteStandin, TheSignInPageAsksAndRefusalLeavesNoVerifier) {
    Start({});
    Temporary temporary = GetTemporary();
    HttpReply page = Get(origin_ + "/OAuth.action?oauth_token=" + temporary.token);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.Header("content-type"), "text/html; charset=utf-8");
    EXPECT_NE(page.body.find("name=\"username\""), std::string::npos);
    EXPECT_NE(page.body.find(">Allow</button>"), std::string::npos);
    EXPECT_NE(page.body.find(">Deny</button>"), std::string::npos);

    // Sends what the page's form sends when Deny is chosen: the temporary token, the user name and
    // the action.
    HttpReply denied = Send({"POST",
                             origin_ + "/OAuth.action",
                             {"Content-Type: application/x-www-form-urlencoded"},
                             "oauth_token=" + temporary.token + "&username=ann&action=deny"});
    EXPECT_EQ(denied.status, 302);
    std::string location = denied.Header("location");
    // The full address is compared, so nothing may follow the token. A client tells a refusal from
    // a consent by the missing oauth_verifier.
    EXPECT_EQ(location,
              origin_ + "/Home.action?action=oauthCallback&oauth_token=" + temporary.token);
    // Decided once: a second answer for the same sign-in is not taken.
    HttpReply again = Send({"POST",
                            origin_ + "/OAuth.action",
                            {"Content-Type: application/x-www-form-urlencoded"},
                            "oauth_token=" + temporary.token + "&action=allow"});
    EXPECT_EQ(again.status, 400);

    // A new temporary token is needed, because the first one has been decided and can no longer be
    // allowed.
    Temporary second = GetTemporary();
    HttpReply allowed = Send({"POST",
                              origin_ + "/OAuth.action",
                              {"Content-Type: application/x-www-form-urlencoded"},
                              "oauth_token=" + second.token + "&username=ann&action=allow"});
    EXPECT_EQ(allowed.status, 302);
    EXPECT_NE(allowed.Header("location").find("&oauth_verifier="), std::string::npos);
}

TEST_F(EvernoteStandin, DenyEndsEveryConsentInRefusal) {
    // --deny changes the answer given by --auto-approve, so Approve still gets its redirect. The
    // missing secret is a separate fault asked for in the same run.
    Start({"--auto-approve", "--deny", "--temp-secret", "missing"});
    HttpReply reply = Get(TemporaryUrl());
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body.find("oauth_token_secret"), std::string::npos) << reply.body;
    // The secret can stay empty here: the approval uses only the token, and no access request is
    // signed afterwards.
    Temporary temporary{ValueOf(*ParseFormEncoded(reply.body), "oauth_token"), ""};
    std::string callback = Approve(temporary);
    EXPECT_EQ(callback.find("oauth_verifier"), std::string::npos) << callback;
}

TEST_F(EvernoteStandin, NotesTheServiceRefuses) {
    Start();
    std::string token = SignIn();
    std::string noteStore = NoteStore(token);
    const std::string body = "\xff\xd8\xff\xe0 jpeg";
    // The last case changes the type of the resource after the ENML was written for image/jpeg.
    // Both types are well formed, so the refusal has to come from comparing the two. It names no
    // parameter, so none is compared.
    const NoteRefusalCase cases[] = {
        {"title with a trailing space", [](edam::Note& n) { n.__set_title("scan.jpg "); },
         edam::EDAMErrorCode::BAD_DATA_FORMAT, "Note.title"},
        {"wildcard type", [](edam::Note& n) { n.resources[0].__set_mime("*/*"); },
         edam::EDAMErrorCode::BAD_DATA_FORMAT, "Resource.mime"},
        {"hash of other bytes", [](edam::Note& n) { n.resources[0].data.__set_bodyHash(Md5("x")); },
         edam::EDAMErrorCode::BAD_DATA_FORMAT, "Resource.data.bodyHash"},
        {"en-media of another type", [](edam::Note& n) { n.resources[0].__set_mime("image/png"); },
         edam::EDAMErrorCode::ENML_VALIDATION, ""},
    };
    for (const NoteRefusalCase& c : cases) {
        edam::Note note = NoteOf("scan.jpg", "image/jpeg", body);
        c.change(note);
        // Only the EDAM user exception is caught; anything else, such as a reply that is not
        // Thrift, escapes and fails the test.
        try {
            CreateNote(noteStore, token, note);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const edam::EDAMUserException& e) {
            EXPECT_EQ(e.errorCode, c.code) << c.what;
            if (!c.parameter.empty()) {
                EXPECT_EQ(e.parameter, c.parameter) << c.what;
            }
        }
    }
    try {
        // The token has the right fields but was not issued here. The note is a good one, so the
        // refusal concerns the token alone.
        CreateNote(noteStore, "S=s1:U=1:E=0:C=0:P=1cd:A=x:V=2:H=00",
                   NoteOf("a.jpg", "image/jpeg", body));
        ADD_FAILURE() << "unknown token accepted";
    } catch (const edam::EDAMUserException& e) {
        EXPECT_EQ(e.errorCode, edam::EDAMErrorCode::INVALID_AUTH);
        EXPECT_EQ(e.parameter, "authenticationToken");
    }
    // Only Thrift is taken, and nothing of the above was kept.
    HttpReply wrongType = Send({"POST", noteStore, {"Content-Type: text/plain"}, "x"});
    // The content type is checked before the body is read as a message, and the answer is a plain
    // HTTP status instead of a Thrift exception.
    EXPECT_EQ(wrongType.status, 415);
    EXPECT_TRUE(StoredNotes().empty());
}

TEST_F(EvernoteStandin, FailureOptions) {
    const std::string body = "%PDF-1.4 small";
    // Builds a new note for each call, so the second request does not carry anything over from the
    // first.
    auto note = [&] { return NoteOf("scan.pdf", "application/pdf", body); };
    struct UserCase {
        std::vector<std::string> options;
        edam::EDAMErrorCode::type code;
        std::string parameter;
    };
    // The number is how many notes are accepted before the failure starts. With 1 the first note
    // is made and the second meets the error, so sign-in and storing are shown to work beforehand.
    const UserCase userCases[] = {
        {{"--quota-after", "1"}, edam::EDAMErrorCode::QUOTA_REACHED, "Accounting.uploadLimit"},
        {{"--expire-after", "1"}, edam::EDAMErrorCode::AUTH_EXPIRED, "authenticationToken"},
        {{"--revoke-after", "1"}, edam::EDAMErrorCode::INVALID_AUTH, "authenticationToken"},
    };
    for (const UserCase& c : userCases) {
        // Each option gets its own folder and process, so no count or stored note is carried over.
        // The folder is declared first and is therefore destroyed last, after the process that
        // writes to it.
        TempFolder storage;
        std::vector<std::string> options = {"--storage", storage.Path(), "--auto-approve"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        StandinProcess standin("evernote-standin", options);
        ASSERT_TRUE(standin.Running());
        // SignIn and NoteStore read origin_, so it must point at this process before they are
        // called.
        origin_ = standin.Origin();
        std::string token = SignIn();
        std::string noteStore = NoteStore(token);
        EXPECT_FALSE(CreateNote(noteStore, token, note()).guid.empty()) << c.options[0];
        try {
            CreateNote(noteStore, token, note());
            ADD_FAILURE() << c.options[0] << ": second note accepted";
        } catch (const edam::EDAMUserException& e) {
            EXPECT_EQ(e.errorCode, c.code) << c.options[0];
            EXPECT_EQ(e.parameter, c.parameter) << c.options[0];
        }
    }

    TempFolder storage;
    // With 0 the very first note is refused, while the sign-in and the call to the user store
    // before it still succeed.
    StandinProcess rateLimited("evernote-standin",
                               {"--storage", storage.Path(), "--auto-approve", "--rate-limit-after",
                                "0", "--rate-limit-duration", "1800"});
    origin_ = rateLimited.Origin();
    std::string token = SignIn();
    try {
        CreateNote(NoteStore(token), token, note());
        ADD_FAILURE() << "rate limit not reached";
    } catch (const edam::EDAMSystemException& e) {
        // A rate limit is a system exception, not a user one, so a client that catches only the
        // latter would miss it. The wait is the number of seconds given as an option, 1800, and
        // has to arrive unchanged.
        EXPECT_EQ(e.errorCode, edam::EDAMErrorCode::RATE_LIMIT_REACHED);
        EXPECT_EQ(e.rateLimitDuration, 1800);
    }
}

TEST_F(EvernoteStandin, BrokenRepliesOnRequest) {
    const std::string body = "%PDF-1.4 small";
    {
        Start({"--auto-approve", "--no-guid-after", "0", "--slow-notes", "300"});
        std::string token = SignIn();
        // Taken before the call to the user store as well, which can only make the measured time
        // longer. That does no harm, since just the lower bound of 300 milliseconds is checked.
        auto started = std::chrono::steady_clock::now();
        edam::Note created =
            CreateNote(NoteStore(token), token, NoteOf("a.pdf", "application/pdf", body));
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
        // The reply is a valid Thrift message with no guid in it, so a client has to look at the
        // flag and not rely on the absence of an exception.
        EXPECT_FALSE(created.__isset.guid);
        // In this mode no note is kept either, so a reply without a guid means that the note was
        // not made.
        EXPECT_TRUE(StoredNotes().empty());
    }
    {
        TempFolder storage;
        // An HTML page with status 200 can be told from a real reply only by its content type,
        // which is the part of EdamCall's check that this case reaches.
        StandinProcess standin("evernote-standin",
                               {"--storage", storage.Path(), "--auto-approve", "--html-error-after",
                                "0", "--html-error-status", "200"});
        HttpReply reply;
        EXPECT_THROW(NoteStoreOfUserUrls(standin.Origin() + "/edam/user", "t"), std::runtime_error);
        // Sent a second time without EdamCall, so that the status and the type can be looked at
        // directly. The body is not a Thrift message, yet the same page comes back.
        reply = Send(
            {"POST", standin.Origin() + "/edam/user", {"Content-Type: application/x-thrift"}, "x"});
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.Header("content-type"), "text/html; charset=utf-8");
    }
    {
        TempFolder storage;
        StandinProcess standin("evernote-standin", {"--storage", storage.Path(), "--auto-approve",
                                                    "--drop-after", "0"});
        // The sign-in and the user store still answer with this option set; it is the reply to the
        // first new note that breaks off.
        origin_ = standin.Origin();
        std::string token = SignIn();
        HttpReply raw;
        // `raw` is filled before the exception is thrown, so the curl code can be checked below.
        EXPECT_THROW(
            CreateNote(NoteStore(token), token, NoteOf("a.pdf", "application/pdf", body), &raw),
            std::runtime_error);
        EXPECT_NE(raw.curlCode, 0) << "the reply must break off";
        // The note was made before the reply was lost.
        EXPECT_EQ(std::distance(fs::directory_iterator(storage.Path()), fs::directory_iterator()),
                  1);
    }
}

TEST_F(EvernoteStandin, StartsQuicklyOnLoopbackOnlyAndStopsOnSignal) {
    Start();
    ExpectQuickLoopbackStartAndCleanStop();
}

}  // namespace
}  // namespace kivo::standin::test
