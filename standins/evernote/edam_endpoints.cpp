/*
 * Answers EDAM calls that arrive as Thrift binary messages in HTTP POST bodies. Both entry points
 * let ReadCall check the request and fetch the body, then hand it to Process, which runs a
 * generated Thrift processor whose handler calls back into EdamEndpoints. Creating a note passes
 * through the token check, the failures asked for, the note rules and the monthly allowance before
 * anything is stored. Refusals on that path are thrown as EDAM exceptions, while trouble with the
 * HTTP request or an unreadable message is answered with an HTML page. Requests share the note,
 * upload and sequence counters, which are read and changed under mutex_.
 */
#include "edam_endpoints.h"

#include <LegacyUserStore.h>
#include <edam/NoteStore.h>
#include <edam/UserStore.h>
#include <thrift/TConfiguration.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TTransportException.h>
#include <thrift/transport/TVirtualTransport.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include "digests.h"
#include "file_store.h"
#include "note_rules.h"
#include "note_storage.h"
#include "request_echo.h"
#include "text_codec.h"

namespace kivo::standin::evernote {
namespace {

namespace edam = ::evernote::edam;
using apache::thrift::TConfiguration;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;
using apache::thrift::transport::TTransportException;

// A premium note's largest resource and some room for the rest of the call.
constexpr size_t kMaxCallSize = 256u << 20;
// No string of a call is longer than the call. A note holds at most 1000
// resources (and 100 tags); lists may go past that so that the service's rule,
// not the protocol, refuses such a note, but not to what a lying count names.
constexpr int32_t kStringLimit = static_cast<int32_t>(kMaxCallSize);
constexpr int32_t kContainerLimit = 4096;
// Call arguments, note, resource, data: four levels, with room.
constexpr int kDepthLimit = 16;
// Limits in bytes: 60 MiB a month for free accounts, 10 GiB a month for premium ones, and 200 MiB
// for one premium resource, which still fits within the 256 MiB call limit.
constexpr uint64_t kFreeMonthlyUpload = 62914560;
constexpr uint64_t kPremiumMonthlyUpload = 10737418240ull;
constexpr uint64_t kPremiumResourceSize = 209715200;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Numbers the months in UTC without a break between years: January 2024 is 124 * 12 + 0 = 1488 and
// December 2023 is 1487. A present-day month cannot equal the -1 that monthOfUploads_ starts with,
// so the first upload always opens a new month.
int CurrentMonth() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    return utc.tm_year * 12 + utc.tm_mon;
}

// The error code is a required field and is simply assigned; the parameter is optional and needs
// its setter, which also marks it as present. Without that mark Thrift would leave it out of the
// reply.
[[noreturn]] void ThrowUser(edam::EDAMErrorCode::type code, const std::string& parameter) {
    edam::EDAMUserException e;
    e.errorCode = code;
    e.__set_parameter(parameter);
    throw e;
}

// The duration is put in the reply only when the caller gives one, so other system errors carry no
// waiting time.
[[noreturn]] void ThrowSystem(edam::EDAMErrorCode::type code, const std::string& message,
                              std::optional<int32_t> rateLimitDuration = std::nullopt) {
    edam::EDAMSystemException e;
    e.errorCode = code;
    e.__set_message(message);
    if (rateLimitDuration) {
        e.__set_rateLimitDuration(*rateLimitDuration);
    }
    throw e;
}

// An unset threshold is never reached. With a threshold of 3, the counts 0, 1 and 2 pass and the
// fourth call is the first affected; with 0 the very first one is.
bool Reached(const std::optional<uint64_t>& after, uint64_t count) {
    return after && count >= *after;
}

// Today's user store and, on the same handler, the older servers' one call
// more; which of them a request reaches is the processor's choice.
class UserStoreHandler : public ::kivo::standin::legacy::LegacyUserStoreIf {
public:
    explicit UserStoreHandler(EdamEndpoints& endpoints) : endpoints_(endpoints) {}
    // Accepts 1.0 up to 1.28; a client that names 1.29 or any other major version is told it does
    // not match.
    bool checkVersion(const std::string& /*clientName*/, int16_t major, int16_t minor) override {
        return major == kEdamVersionMajor && minor <= kEdamVersionMinor;
    }
    // The token is checked first: a refusal leaves by exception, so no address is filled in for
    // it.
    void getUserUrls(edam::UserUrls& urls, const std::string& token) override {
        endpoints_.CheckToken(token);
        urls = endpoints_.UserUrls();
    }
    void getNoteStoreUrl(std::string& url, const std::string& token) override {
        endpoints_.CheckToken(token);
        url = endpoints_.NoteStoreUrl();
    }

private:
    // The version of the interface the stand-in plays, 1.28.
    static constexpr int16_t kEdamVersionMajor = 1;
    static constexpr int16_t kEdamVersionMinor = 28;

    EdamEndpoints& endpoints_;
};

// Lives for one HTTP request: context_ refers to a local of HandleNoteStore, through which
// CreateNote passes back what should happen to the reply.
class NoteStoreHandler : public edam::NoteStoreIf {
public:
    NoteStoreHandler(EdamEndpoints& endpoints, EdamEndpoints::CallContext& context)
        : endpoints_(endpoints), context_(context) {}
    void createNote(edam::Note& created, const std::string& token,
                    const edam::Note& note) override {
        // A refusal quotes the call back, its token with it, when refusals echo.
        auto echoed = [&](const std::string& text) {
            return context_.exchange != nullptr ? WithEcho(text, context_.exchange->Request(),
                                                           "authenticationToken=" + token)
                                                : text;
        };
        // Both exceptions are caught by reference and rethrown with a bare throw, so the processor
        // serialises the altered object. An EDAMNotFoundException is not caught here and goes out
        // as CreateNote built it.
        try {
            endpoints_.CreateNote(created, token, note, context_);
        } catch (edam::EDAMUserException& e) {
            e.__set_parameter(echoed(e.parameter));
            throw;
        } catch (edam::EDAMSystemException& e) {
            e.__set_message(echoed(e.message));
            throw;
        }
    }

private:
    EdamEndpoints& endpoints_;
    EdamEndpoints::CallContext& context_;
};

// A call's body as Thrift reads it. Every byte read is counted against the
// body's size, and the protocol borrows a string's bytes before it allocates
// anything for them, so a length beyond the body's end fails at once.
class CallTransport : public apache::thrift::transport::TVirtualTransport<CallTransport> {
public:
    // Keeps a reference to the body, which must outlive the transport. Thrift's byte budget is
    // lowered from the configured maximum to the body's real size, so its length checks measure
    // against the bytes that are there.
    CallTransport(const std::string& body, std::shared_ptr<TConfiguration> configuration)
        : TVirtualTransport(std::move(configuration)), body_(body) {
        updateKnownMessageSize(static_cast<long>(body_.size()));
    }

    bool isOpen() const override { return true; }

    // May return less than asked: with 4 bytes left, a request for 10 gets 4, and the next one
    // throws instead of returning 0. The budget and pos_ advance by the same amount, here and in
    // consume, so the two agree on what is left.
    uint32_t read(uint8_t* buf, uint32_t len) {
        size_t n = std::min<size_t>(len, body_.size() - pos_);
        if (n == 0) {
            throw TTransportException(TTransportException::END_OF_FILE, "The call ended early.");
        }
        countConsumedMessageBytes(static_cast<long>(n));
        std::memcpy(buf, body_.data() + pos_, n);
        pos_ += n;
        return static_cast<uint32_t>(n);
    }

    // Lends bytes without moving pos_; the caller reports what it used through consume. The length
    // is raised to all that is left: after 40 bytes of a 100-byte body, asking for 8 yields a
    // length of 60.
    const uint8_t* borrow(uint8_t* /*buf*/, uint32_t* len) {
        checkReadBytesAvailable(static_cast<long>(*len));
        size_t available = body_.size() - pos_;
        if (*len > available) {
            return nullptr;
        }
        *len = static_cast<uint32_t>(available);
        return reinterpret_cast<const uint8_t*>(body_.data() + pos_);
    }

    void consume(uint32_t len) {
        if (len > body_.size() - pos_) {
            throw TTransportException(TTransportException::BAD_ARGS, "Read past the call.");
        }
        countConsumedMessageBytes(static_cast<long>(len));
        pos_ += len;
    }

private:
    const std::string& body_;
    size_t pos_ = 0;
};

// Runs one Thrift call through a processor; the reply message, or nullopt
// when the body is not a Thrift call at all.
std::optional<std::string> Process(apache::thrift::TProcessor& processor, std::string& body) {
    // The int{} passes a copy of the frame size: make_shared takes its arguments by reference, and
    // binding one to the class constant itself could require a separate definition at link time.
    auto configuration = std::make_shared<TConfiguration>(
        static_cast<int>(kMaxCallSize), int{TConfiguration::DEFAULT_MAX_FRAME_SIZE}, kDepthLimit);
    auto input = std::make_shared<CallTransport>(body, configuration);
    auto output = std::make_shared<TMemoryBuffer>(configuration);
    // Strict reading: the message header must carry the protocol version.
    auto inputProtocol =
        std::make_shared<TBinaryProtocol>(input, kStringLimit, kContainerLimit, true, true);
    // Limits of 0 mean no limit; this protocol only writes the reply.
    auto outputProtocol = std::make_shared<TBinaryProtocol>(output, 0, 0, true, true);
    try {
        // Exceptions that a method declares are written into the reply by the generated processor.
        // A TException that gets out here comes from handling the message itself, such as a body
        // that ends too early.
        processor.process(inputProtocol, outputProtocol, nullptr);
    } catch (const apache::thrift::TException&) {
        return std::nullopt;
    }
    return output->getBufferAsString();
}

void HtmlAnswer(Exchange& exchange, int status, const std::string& title, const std::string& text) {
    exchange.Response().Set(
        status, "text/html; charset=utf-8",
        HtmlPage(title, "<h1>" + HtmlEscape(title) + "</h1>\n<p>" + HtmlEscape(text) + "</p>"));
}

}  // namespace

// Options and OAuth provider are held by reference and must outlive this object. The default
// notebook gets a new random GUID each time one is constructed.
EdamEndpoints::EdamEndpoints(const EvernoteOptions& options, OAuthProvider& oauth,
                             std::filesystem::path storage, std::string serviceOrigin)
    : options_(options),
      oauth_(oauth),
      storage_(std::move(storage)),
      origin_(std::move(serviceOrigin)),
      defaultNotebookGuid_(RandomGuid()) {}

std::string EdamEndpoints::NoteStoreUrl() const {
    return origin_ + OAuthProvider::NoteStorePath();
}

edam::UserUrls EdamEndpoints::UserUrls() const {
    edam::UserUrls urls;
    urls.__set_noteStoreUrl(NoteStoreUrl());
    urls.__set_webApiUrlPrefix(origin_ + "/shard/" + OAuthProvider::kShard + "/");
    urls.__set_userStoreUrl(origin_ + "/edam/user");
    urls.__set_utilityUrl(origin_ + "/shard/" + OAuthProvider::kShard + "/utility");
    return urls;
}

// Returns only for a valid token. ThrowUser never returns, so the cases do not fall through into
// each other.
void EdamEndpoints::CheckToken(const std::string& token) {
    switch (oauth_.Check(token)) {
        case TokenStatus::kValid:
            return;
        case TokenStatus::kExpired:
            ThrowUser(edam::EDAMErrorCode::AUTH_EXPIRED, "authenticationToken");
        case TokenStatus::kInvalid:
            ThrowUser(edam::EDAMErrorCode::INVALID_AUTH, "authenticationToken");
    }
}

// The order decides which answer wins: the method first, then the HTML failure asked for, then the
// media type, and the body last, so that none of the earlier refusals has to read it. Both stores
// come through here, so the HTML failure hits user store calls too, though only created notes are
// counted.
bool EdamEndpoints::ReadCall(Exchange& exchange, std::string& body) {
    const HttpRequest& request = exchange.Request();
    if (request.method != "POST") {
        exchange.Response().headers.Set("Allow", "POST");
        HtmlAnswer(exchange, 405, "Method Not Allowed", "EDAM calls are POST requests.");
        return false;
    }
    uint64_t created = 0;
    {
        std::lock_guard guard(mutex_);
        created = notesCreated_;
    }
    if (Reached(options_.htmlErrorAfter, created)) {
        HtmlAnswer(exchange, options_.htmlErrorStatus, "Service Unavailable",
                   "Evernote is down for maintenance. Please try again later.");
        return false;
    }
    if (MediaType(request.headers.Get("Content-Type")) != "application/x-thrift") {
        HtmlAnswer(exchange, 415, "Unsupported Media Type",
                   "EDAM calls are sent as application/x-thrift.");
        return false;
    }
    // An oversized body and one that cannot be read get the same 413.
    if (!exchange.Body().ReadAll(body, kMaxCallSize)) {
        HtmlAnswer(exchange, 413, "Payload Too Large", "The call could not be read.");
        return false;
    }
    return true;
}

void EdamEndpoints::HandleUserStore(Exchange& exchange) {
    std::string body;
    if (!ReadCall(exchange, body)) {
        return;
    }
    auto handler = std::make_shared<UserStoreHandler>(*this);
    // Today's processor answers getNoteStoreUrl as an unknown method.
    std::optional<std::string> reply;
    if (options_.legacyUserStore) {
        ::kivo::standin::legacy::LegacyUserStoreProcessor processor(handler);
        reply = Process(processor, body);
    } else {
        edam::UserStoreProcessor processor(handler);
        reply = Process(processor, body);
    }
    if (!reply) {
        HtmlAnswer(exchange, 400, "Bad Request", "The body is not a Thrift call.");
        return;
    }
    // The status is 200 even when the reply carries an EDAM exception, since that is an ordinary
    // Thrift answer.
    exchange.Response().Set(200, "application/x-thrift", std::move(*reply));
}

void EdamEndpoints::HandleNoteStore(Exchange& exchange) {
    std::string body;
    if (!ReadCall(exchange, body)) {
        return;
    }
    CallContext context{&exchange, false};
    edam::NoteStoreProcessor processor(std::make_shared<NoteStoreHandler>(*this, context));
    std::optional<std::string> reply = Process(processor, body);
    if (!reply) {
        HtmlAnswer(exchange, 400, "Bad Request", "The body is not a Thrift call.");
        return;
    }
    exchange.Response().Set(200, "application/x-thrift", std::move(*reply));
    // Must follow Process, because CreateNote sets the flag while the processor runs.
    exchange.Response().cutMidBody = context.cutReply;
}

void EdamEndpoints::CreateNote(edam::Note& created, const std::string& token,
                               const edam::Note& note, CallContext& context) {
    // Waits before the token check and without the lock, so refused calls are slow as well and
    // other requests are not held up.
    if (options_.slowNotesMs > 0 && context.exchange != nullptr) {
        context.exchange->Pause(std::chrono::milliseconds(options_.slowNotesMs));
    }
    CheckToken(token);
    uint64_t before = 0;
    {
        std::lock_guard guard(mutex_);
        // One snapshot, taken before this note is counted, serves every threshold in this call. If
        // the rate limit and the quota are both reached, the rate limit is what the client sees.
        before = notesCreated_;
    }
    if (Reached(options_.rateLimitAfter, before)) {
        ThrowSystem(edam::EDAMErrorCode::RATE_LIMIT_REACHED, "Rate limit reached",
                    options_.rateLimitDuration);
    }
    if (Reached(options_.quotaAfter, before)) {
        ThrowUser(edam::EDAMErrorCode::QUOTA_REACHED, "Accounting.uploadLimit");
    }

    NoteLimits limits;
    limits.defaultNotebookGuid = defaultNotebookGuid_;
    if (options_.premium) {
        limits.maxResourceSize = kPremiumResourceSize;
    }
    if (std::optional<NoteRefusal> refusal = CheckNewNote(note, limits)) {
        if (refusal->kind == NoteRefusal::kNotFound) {
            edam::EDAMNotFoundException e;
            e.__set_identifier(refusal->parameter);
            e.__set_key(refusal->key);
            throw e;
        }
        ThrowUser(refusal->code, refusal->parameter);
    }

    // Only the resources' data bodies count towards the monthly allowance, not the note's text.
    uint64_t noteBytes = 0;
    for (const edam::Resource& resource : note.resources) {
        noteBytes += resource.data.body.size();
    }
    int32_t sequence = 0;
    {
        std::lock_guard guard(mutex_);
        if (monthOfUploads_ != CurrentMonth()) {
            monthOfUploads_ = CurrentMonth();
            uploadedThisMonth_ = 0;
        }
        uint64_t allowance = options_.premium ? kPremiumMonthlyUpload : kFreeMonthlyUpload;
        // Filling the allowance exactly is allowed: with 60000000 bytes used on a free account,
        // 2914560 more fit and one byte beyond that is refused, leaving the counters as they were.
        // Test and addition share one lock, so two parallel uploads cannot both claim the same
        // remaining bytes.
        if (uploadedThisMonth_ + noteBytes > allowance) {
            ThrowUser(edam::EDAMErrorCode::QUOTA_REACHED, "Accounting.uploadLimit");
        }
        uploadedThisMonth_ += noteBytes;
        // Incremented before use: the count starts at 100, so the first note gets 101.
        sequence = ++updateCount_;
    }

    int64_t now = NowMs();
    edam::Note stored = note;
    stored.__set_guid(RandomGuid());
    stored.__set_notebookGuid(defaultNotebookGuid_);
    stored.__set_contentHash(Md5(note.content));
    // The length is in bytes, and the cast cannot overflow because the content is part of a call
    // of at most 256 MiB.
    stored.__set_contentLength(static_cast<int32_t>(note.content.size()));
    // Times sent by the client are kept; missing ones share one clock reading, so a note with
    // neither is created and updated at the same instant.
    stored.__set_created(note.__isset.created ? note.created : now);
    stored.__set_updated(note.__isset.updated ? note.updated : now);
    stored.__set_active(true);
    stored.__set_updateSequenceNum(sequence);
    // Needs the note's own GUID, set above. The resources share the note's sequence number.
    for (edam::Resource& resource : stored.resources) {
        resource.__set_guid(RandomGuid());
        resource.__set_noteGuid(stored.guid);
        resource.__set_mime(EffectiveMime(resource));
        resource.__set_active(true);
        resource.__set_updateSequenceNum(sequence);
    }

    // Returns before anything is saved or counted. As notesCreated_ stays put, once this threshold
    // is reached later calls that get this far end here too.
    if (Reached(options_.noGuidAfter, before)) {
        created = stored;
        created.__isset.guid = false;
        created.guid.clear();
        created.__isset.content = false;
        created.content.clear();
        for (edam::Resource& resource : created.resources) {
            resource.data.__isset.body = false;
            resource.data.body.clear();
        }
        return;
    }

    std::string error;
    if (!SaveNote(storage_, stored, oauth_.UserOf(token), error)) {
        ThrowSystem(edam::EDAMErrorCode::INTERNAL_ERROR, "The note could not be stored");
    }
    {
        std::lock_guard guard(mutex_);
        // Counted only after the save succeeded, so a failed one moves neither the thresholds nor
        // the token's count below.
        ++notesCreated_;
    }
    oauth_.CountNote(token);
    // Decided after the note is stored, so the client loses the reply to a note that does exist.
    context.cutReply = Reached(options_.dropAfter, before);

    // The service answers with the note's metadata, not its content or bodies.
    created = std::move(stored);
    // Stripped only now, since SaveNote needed the full note. Clearing the flag keeps a field out
    // of the reply; the rest of each resource's data stays in.
    created.__isset.content = false;
    created.content.clear();
    for (edam::Resource& resource : created.resources) {
        resource.data.__isset.body = false;
        resource.data.body.clear();
    }
}

}  // namespace kivo::standin::evernote
