/*
 * Receives a whole file in one multipart request, or checks beforehand whether such an upload
 * would be accepted. The body is fed in blocks to a parser that calls back into UploadForm, which
 * collects the attributes and writes the file to a temporary path while hashing and counting it.
 * Once the form is complete, its attributes and file facts are joined in a NewContent that
 * FileTree::Store moves into place. The form owns the temporary file until Keep is called, so each
 * early return after its creation also removes what was received.
 */
#include "content_uploads.h"

#include <fstream>

#include "digests.h"
#include "multipart_parser.h"
#include "text_codec.h"
#include "upload_checks.h"

namespace kivo::standin::box {
namespace {

namespace fs = std::filesystem;

// Bounds both the attributes part of a form and the JSON body of a preflight, which are held in
// memory.
constexpr size_t kMaxAttributes = 65536;

// The two parts of an upload form: the attributes, which must come first,
// then the file, written to disk as it arrives.
class UploadForm : public MultipartParser::Listener {
public:
    // Only remembers the path; the file is created when the file part begins, so a form refused
    // before that leaves nothing on disk.
    UploadForm(fs::path incoming, uint64_t maxFileSize)
        : incoming_(std::move(incoming)), maxFileSize_(maxFileSize) {}
    // The stream is closed before the removal because some platforms refuse to delete an open
    // file. The error code is ignored: the file may never have been created.
    ~UploadForm() override {
        if (!kept_) {
            out_.close();
            std::error_code ignored;
            fs::remove(incoming_, ignored);
        }
    }

    // Decides where the bytes of the coming part go by setting at most one of inAttributes_ and
    // inFile_. With neither set, OnPartData and OnPartEnd pass over the part, which is how unknown
    // parts are skipped.
    bool OnPartBegin(const PartHead& head) override {
        if (head.name == "attributes" && !haveAttributes_ && !inFile_ && !fileDone_) {
            inAttributes_ = true;
            return true;
        }
        // A part with a filename counts as the file whatever its name is, and a part named "file"
        // counts even without a filename.
        if (head.filename || head.name == "file") {
            if (!haveAttributes_) {
                return Stop({400, "metadata_after_file_contents",
                             "Metadata must be sent before the file contents", nullptr});
            }
            if (fileDone_) {
                return true;  // only the first file counts
            }
            out_.open(incoming_, std::ios::binary | std::ios::trunc);
            if (!out_) {
                return Stop({500, "internal_server_error", "Internal Server Error", nullptr});
            }
            inFile_ = true;
        }
        return true;
    }

    bool OnPartData(std::string_view data) override {
        if (inAttributes_) {
            // Tested before appending, so attributesText_ never grows beyond the limit, even for a
            // moment.
            if (attributesText_.size() + data.size() > kMaxAttributes) {
                return Stop({400, "bad_request", "Attributes too large", nullptr});
            }
            attributesText_.append(data);
        } else if (inFile_) {
            // Counted before writing, so the block that crosses the limit never reaches the disk.
            // A file of exactly maxFileSize_ bytes is accepted.
            size_ += data.size();
            if (size_ > maxFileSize_) {
                return Stop({403, "file_size_limit_exceeded",
                             "File size exceeds the folder owner's file size limit", nullptr});
            }
            // Hashing block by block spares a second read of the file once it is complete.
            sha1_.Update(data);
            out_.write(data.data(), static_cast<std::streamsize>(data.size()));
        }
        return true;
    }

    bool OnPartEnd() override {
        if (inAttributes_) {
            inAttributes_ = false;
            haveAttributes_ = true;
            // With exceptions switched off, broken JSON yields a discarded value. That is not an
            // object either, so one check covers both bad syntax and a valid value of the wrong
            // kind, such as [1].
            attributes_ = Json::parse(attributesText_, nullptr, false);
            if (!attributes_.is_object()) {
                return Stop({400, "bad_request", "Invalid value for 'attributes'", nullptr});
            }
        } else if (inFile_) {
            inFile_ = false;
            fileDone_ = true;
            // Closing flushes the last buffered bytes. A failed write leaves its error state on
            // the stream, so this one check also covers the writes in OnPartData, which are not
            // checked there.
            out_.close();
            if (!out_) {
                return Stop({500, "internal_server_error", "Internal Server Error", nullptr});
            }
            sha1Hex_ = HexLower(sha1_.Finish());
        }
        return true;
    }

    const std::optional<ApiError>& Problem() const { return problem_; }
    bool HaveFile() const { return fileDone_; }
    const Json& Attributes() const { return attributes_; }
    uint64_t Size() const { return size_; }
    const std::string& Sha1Hex() const { return sha1Hex_; }
    const fs::path& Incoming() const { return incoming_; }
    // Gives up ownership of the temporary file; to be called only once the content has been moved
    // into place.
    void Keep() { kept_ = true; }

private:
    // Records the reply to send and returns the false with which a callback asks the parser to
    // stop. HandleUpload finds the reason through Problem().
    bool Stop(ApiError error) {
        problem_ = std::move(error);
        return false;
    }

    fs::path incoming_;
    uint64_t maxFileSize_;
    std::ofstream out_;
    bool inAttributes_ = false;
    bool haveAttributes_ = false;
    bool inFile_ = false;
    bool fileDone_ = false;
    bool kept_ = false;
    std::string attributesText_;
    Json attributes_;
    uint64_t size_ = 0;
    Sha1Stream sha1_;
    std::string sha1Hex_;
    std::optional<ApiError> problem_;
};

// A missing member and one that is not a string both give "", so callers treat {"id": 0} like an
// absent id.
std::string StringMember(const Json& object, const char* name) {
    auto member = object.find(name);
    return member != object.end() && member->is_string() ? member->get<std::string>() : "";
}

// The attributes of an upload, read into the content to store.
std::optional<ApiError> ReadAttributes(const Json& attributes, bool newFile, NewContent& content) {
    if (auto name = attributes.find("name"); name != attributes.end()) {
        if (!name->is_string()) {
            return ApiError{400, "bad_request", "Invalid value for 'name'", nullptr};
        }
        content.name = name->get<std::string>();
    }
    // A new version keeps its file's folder, so a parent sent with it is ignored; a new file needs
    // both a name and a parent with a non-empty string id.
    if (newFile) {
        auto parent = attributes.find("parent");
        if (content.name.empty() || parent == attributes.end() || !parent->is_object() ||
            StringMember(*parent, "id").empty()) {
            return ApiError{400, "bad_request", "'name' and 'parent' are required", nullptr};
        }
        content.parentId = StringMember(*parent, "id");
    }
    // A version without a name keeps the stored one, so there is nothing to check.
    if (!content.name.empty() || newFile) {
        if (auto error = CheckName(content.name)) {
            return error;
        }
    }
    // An absent time stays empty, and Store then puts the current time or, for the creation time
    // of a version, keeps the stored one. A time that is present but not a string becomes "" here
    // and fails the format check.
    for (const char* member : {"content_created_at", "content_modified_at"}) {
        if (attributes.contains(member)) {
            std::string value = StringMember(attributes, member);
            if (!IsRfc3339(value)) {
                return ApiError{400, "bad_request",
                                std::string("Invalid value for '") + member + "'", nullptr};
            }
            (std::string_view(member) == "content_created_at" ? content.contentCreatedAt
                                                              : content.contentModifiedAt) = value;
        }
    }
    return std::nullopt;
}

}  // namespace

ContentUploads::ContentUploads(const BoxOptions& options, UploadGate& gate, FileTree& tree,
                               std::string origin)
    : options_(options), gate_(gate), tree_(tree), origin_(std::move(origin)) {}

// An empty fileId means a new file, any other id a new version of that file. Checks that need only
// the headers run before the body is read, so a missing target or a stale If-Match is answered
// without writing anything to disk.
void ContentUploads::HandleUpload(Exchange& exchange, const std::string& fileId) {
    std::optional<std::string> token = gate_.Admit(exchange, true, true);
    if (!token) {
        return;
    }
    std::optional<std::string> boundary =
        FormDataBoundary(exchange.Request().headers.Get("Content-Type"));
    if (!boundary) {
        ReplyError(exchange, {400, "bad_request", "Expected multipart/form-data", nullptr},
                   gate_.RetryAfter());
        return;
    }
    bool newFile = fileId.empty();
    if (!newFile) {
        std::optional<BoxFile> file = tree_.Find(fileId);
        if (!file) {
            ReplyError(exchange, {404, "not_found", "Not Found", nullptr}, gate_.RetryAfter());
            return;
        }
        // The header is compared with the bare decimal sequence, the same text FileMiniJson
        // reports as etag. For a file at sequence 3, "2" gives 412; without the header, no
        // comparison is made.
        std::string ifMatch = exchange.Request().headers.Get("If-Match");
        if (!ifMatch.empty() && ifMatch != std::to_string(file->sequence)) {
            ReplyError(exchange, {412, "precondition_failed", "", nullptr}, gate_.RetryAfter());
            return;
        }
    }

    // The form is declared before the parser, which is given a reference to it, and so outlives
    // it: locals are destroyed in reverse order.
    UploadForm form(tree_.IncomingPath(), options_.maxFileSize);
    MultipartParser parser(*boundary, form);
    char buffer[65536];
    bool parsing = true;
    while (parsing) {
        long got = exchange.Body().Read(buffer, sizeof buffer);
        // A negative count ends the exchange without a reply, whereas zero is the ordinary end of
        // the body and leads on to the checks below.
        if (got < 0) {
            exchange.CutConnection();  // the client is gone
            return;
        }
        if (got == 0) {
            break;
        }
        parsing = parser.Feed(std::string_view(buffer, static_cast<size_t>(got)));
    }
    // Looked at before the parser's own state: a callback that stopped the form has also ended the
    // parsing, and its particular error would otherwise be reported as a malformed body.
    if (form.Problem()) {
        ReplyError(exchange, *form.Problem(), gate_.RetryAfter());
        return;
    }
    // Covers a body the parser refused as well as one that ended before the closing boundary; in
    // the second case the parser may have no error text of its own.
    if (!parsing || !parser.Complete()) {
        std::string why = parser.Error().empty() ? "the body ends early" : parser.Error();
        ReplyError(exchange, {400, "bad_request", "Malformed multipart body: " + why, nullptr},
                   gate_.RetryAfter());
        return;
    }
    if (!form.HaveFile()) {
        ReplyError(exchange, {400, "bad_request", "The file part is missing", nullptr},
                   gate_.RetryAfter());
        return;
    }
    // Name, parent and times start empty and are filled by ReadAttributes. The digest and size are
    // those measured on arrival, not figures claimed by the client.
    NewContent content{form.Incoming(), form.Sha1Hex(), form.Size(), "", "", fileId, "", ""};
    if (auto error = ReadAttributes(form.Attributes(), newFile, content)) {
        ReplyError(exchange, *error, gate_.RetryAfter());
        return;
    }
    // Box clients send the SHA-1 of the content under this name, in hex.
    if (const std::string* digest = exchange.Request().headers.Find("Content-MD5");
        digest != nullptr && HexDecode(*digest) != HexDecode(content.sha1Hex)) {
        ReplyError(exchange,
                   {400, "bad_digest", "The specified content digest does not match", nullptr},
                   gate_.RetryAfter());
        return;
    }
    BoxFile stored;
    StoreResult result = tree_.Store(content, stored);
    if (auto error = StoreError(result, stored)) {
        ReplyError(exchange, *error, gate_.RetryAfter());
        return;
    }
    // Store has renamed the temporary file by now. On the failing paths above this is not reached,
    // and the form's destructor deletes the file.
    form.Keep();
    gate_.Finish(exchange, *token, true);
    ReplyJson(exchange, result == StoreResult::kCreated ? 201 : 200, ListBody(stored));
}

// Answers from the announced name, parent and size alone; no file content is read and nothing is
// stored or reserved, so the later upload goes through its own checks.
void ContentUploads::HandlePreflight(Exchange& exchange, const std::string& fileId) {
    std::optional<std::string> token = gate_.Admit(exchange, false);
    if (!token) {
        return;
    }
    std::optional<Json> body = ReadJsonObject(exchange, kMaxAttributes);
    if (!body) {
        ReplyError(exchange, {400, "bad_request", "Expected a JSON object", nullptr},
                   gate_.RetryAfter());
        return;
    }
    // Size stays 0 when the client does not announce one, and for a new version the folder stays
    // empty because the file id identifies the target.
    UploadTarget target{"", fileId, StringMember(*body, "name"), 0};
    if (fileId.empty()) {
        auto parent = body->find("parent");
        if (target.name.empty() || parent == body->end() || !parent->is_object()) {
            ReplyError(exchange, {400, "bad_request", "'name' and 'parent' are required", nullptr},
                       gate_.RetryAfter());
            return;
        }
        target.folderId = StringMember(*parent, "id");
    }
    if (auto size = body->find("size"); size != body->end()) {
        // The JSON parser stores non-negative integers as unsigned, so this refuses -1, 1.5 and
        // "10" alike.
        if (!size->is_number_unsigned()) {
            ReplyError(exchange, {400, "bad_request", "Invalid value for 'size'", nullptr},
                       gate_.RetryAfter());
            return;
        }
        target.size = size->get<uint64_t>();
    }
    if (auto error = CheckTarget(tree_, options_, target)) {
        ReplyError(exchange, *error, gate_.RetryAfter());
        return;
    }
    ReplyJson(exchange, 200,
              Json{{"upload_url", origin_ + "/api/2.0/files/content"}, {"upload_token", nullptr}});
}

}  // namespace kivo::standin::box
