/*
 * Splits a multipart/form-data body that arrives in pieces of any size, and reports each part to a
 * listener as a beginning, its data and an end. Feed appends to buffer_ and repeats Step, which
 * moves state_ from the preamble through delimiter, headers and body, and back to the next
 * delimiter until the closing one. Bytes that cannot be judged yet wait in buffer_ for the next
 * Feed. Malformed input or a refusal by the listener stops the parser for good. FormDataBoundary
 * extracts the boundary that the constructor takes.
 */
#include "multipart_parser.h"

#include "http_message.h"

namespace kivo::standin::box {
namespace {

// Measured without the empty line that ends the headers.
constexpr size_t kMaxPartHeaders = 16384;

// Reads the parameters of a Content-Disposition value (quoted strings with
// backslash escapes, or tokens).
bool DispositionParameters(std::string_view value, PartHead& head) {
    size_t semicolon = value.find(';');
    if (!EqualsNoCase(TrimBlanks(value.substr(0, semicolon)), "form-data")) {
        return false;
    }
    // Without parameters nothing is left and the loop does not run; ParseHeaders then refuses the
    // part for its missing name.
    value.remove_prefix(semicolon == std::string_view::npos ? value.size() : semicolon + 1);
    while (!value.empty()) {
        value = TrimBlanks(value);
        size_t equals = value.find('=');
        if (equals == std::string_view::npos) {
            return false;
        }
        std::string name(TrimBlanks(value.substr(0, equals)));
        value.remove_prefix(equals + 1);
        value = TrimBlanks(value);
        std::string parsed;
        if (!value.empty() && value.front() == '"') {
            // Starts behind the opening quote. A backslash makes the next character literal, so
            // "a\"b" yields a"b, and a semicolon inside the quotes belongs to the value. Reaching
            // the end without a closing quote is an error.
            size_t i = 1;
            for (; i < value.size() && value[i] != '"'; ++i) {
                if (value[i] == '\\' && i + 1 < value.size()) {
                    ++i;
                }
                parsed.push_back(value[i]);
            }
            if (i >= value.size()) {
                return false;
            }
            value.remove_prefix(i + 1);
        } else {
            // The semicolon is left in place, so that the check below handles both forms alike.
            size_t end = value.find(';');
            parsed = std::string(TrimBlanks(value.substr(0, end)));
            value.remove_prefix(end == std::string_view::npos ? value.size() : end);
        }
        value = TrimBlanks(value);
        if (!value.empty()) {
            if (value.front() != ';') {
                return false;
            }
            value.remove_prefix(1);
        }
        // Other parameters are read and dropped; a repeated one replaces the earlier value.
        if (EqualsNoCase(name, "name")) {
            head.name = parsed;
        } else if (EqualsNoCase(name, "filename")) {
            head.filename = parsed;
        }
    }
    return true;
}

}  // namespace

MultipartParser::MultipartParser(std::string boundary, Listener& listener)
    // The first delimiter may open the body without a line break before it;
    // a virtual CRLF in front lets one search find every delimiter.
    : delimiter_("\r\n--" + boundary), listener_(listener), buffer_("\r\n") {}

// Returns false so that callers can return its result directly. A stop asked for by the listener
// does not pass through here and leaves error_ as it was.
bool MultipartParser::Fail(std::string why) {
    error_ = std::move(why);
    state_ = State::kStopped;
    return false;
}

// Expects the header lines without the empty line after them, so the last one has no line break
// and takes the npos branch. Headers other than the two below need a colon but are otherwise
// ignored.
bool MultipartParser::ParseHeaders(std::string_view text, PartHead& head) {
    bool disposition = false;
    while (!text.empty()) {
        size_t end = text.find("\r\n");
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            return Fail("malformed part header");
        }
        std::string_view name = TrimBlanks(line.substr(0, colon));
        std::string_view value = TrimBlanks(line.substr(colon + 1));
        if (EqualsNoCase(name, "Content-Disposition")) {
            if (!DispositionParameters(value, head)) {
                return Fail("malformed Content-Disposition");
            }
            disposition = true;
        } else if (EqualsNoCase(name, "Content-Type")) {
            head.contentType = value;
        }
    }
    if (!disposition || head.name.empty()) {
        return Fail("a part without a form-data name");
    }
    return true;
}

// Does one step of the work. False means stopped; true with progressed set asks for another call,
// and true without it means that more bytes are needed.
bool MultipartParser::Step(bool& progressed) {
    progressed = false;
    switch (state_) {
        case State::kPreamble: {
            size_t found = buffer_.find(delimiter_);
            if (found == std::string::npos) {
                // Keep what could be the start of a delimiter.
                if (buffer_.size() >= delimiter_.size()) {
                    // All but the last delimiter length minus one bytes can go. With a 5-byte
                    // delimiter and 10 bytes held, 6 are erased and 4 stay.
                    buffer_.erase(0, buffer_.size() - delimiter_.size() + 1);
                }
                return true;
            }
            buffer_.erase(0, found + delimiter_.size());
            state_ = State::kAfterDelimiter;
            progressed = true;
            return true;
        }
        case State::kAfterDelimiter: {
            size_t i = 0;
            while (i < buffer_.size() && (buffer_[i] == ' ' || buffer_[i] == '\t')) {
                ++i;
            }
            // Two characters past the blanks are needed to tell the closing -- from a line break.
            if (buffer_.size() < i + 2) {
                return true;
            }
            if (buffer_.compare(i, 2, "--") == 0) {
                buffer_.clear();
                state_ = State::kEpilogue;
            } else if (buffer_.compare(i, 2, "\r\n") == 0) {
                buffer_.erase(0, i + 2);
                state_ = State::kHeaders;
            } else {
                return Fail("malformed delimiter line");
            }
            progressed = true;
            return true;
        }
        case State::kHeaders: {
            PartHead head;
            // A line break right at the start is already the empty line, so the part has no
            // headers, and ParseHeaders refuses it for want of a name.
            size_t end = buffer_.starts_with("\r\n") ? 0 : buffer_.find("\r\n\r\n");
            // The same limit however the bytes arrive: in one piece, or in
            // pieces with the empty line still to come (up to three of its
            // bytes may be here already).
            if (end == std::string::npos) {
                // Headers of exactly 16384 bytes with three bytes of the ending make 16387 and may
                // still wait for the fourth.
                return buffer_.size() <= kMaxPartHeaders + 3 || Fail("part headers too long");
            }
            if (end > kMaxPartHeaders) {
                return Fail("part headers too long");
            }
            if (!ParseHeaders(std::string_view(buffer_).substr(0, end), head)) {
                return false;
            }
            buffer_.erase(0, end == 0 ? 2 : end + 4);
            state_ = State::kBody;
            progressed = true;
            if (!listener_.OnPartBegin(head)) {
                state_ = State::kStopped;
                return false;
            }
            return true;
        }
        case State::kBody: {
            size_t found = buffer_.find(delimiter_);
            // Counts the bytes that surely belong to the part. With a 5-byte delimiter and 12
            // bytes without a match, 8 are passed on and 4 held back, as they may begin a
            // delimiter. An empty part gives 0 and gets no data call.
            size_t safe = found != std::string::npos ? found
                          : buffer_.size() >= delimiter_.size()
                              ? buffer_.size() - delimiter_.size() + 1
                              : 0;
            if (safe > 0) {
                // The view points into buffer_, whose bytes are erased on the next line, so the
                // listener must use or copy them before it returns.
                bool accepted = listener_.OnPartData(std::string_view(buffer_).substr(0, safe));
                buffer_.erase(0, safe);
                progressed = true;
                if (!accepted) {
                    state_ = State::kStopped;
                    return false;
                }
            }
            if (found != std::string::npos) {
                // The data before it is gone, so the delimiter now stands at the front.
                buffer_.erase(0, delimiter_.size());
                state_ = State::kAfterDelimiter;
                progressed = true;
                if (!listener_.OnPartEnd()) {
                    state_ = State::kStopped;
                    return false;
                }
            }
            return true;
        }
        case State::kEpilogue:
            buffer_.clear();
            return true;
        case State::kStopped:
            return false;
    }
    return false;
}

bool MultipartParser::Feed(std::string_view data) {
    // Tested before the append, so that a stopped parser gathers no more bytes.
    if (state_ == State::kStopped) {
        return false;
    }
    buffer_.append(data);
    bool progressed = true;
    // One piece may hold several parts, so steps repeat until one has to wait for more input.
    while (progressed) {
        if (!Step(progressed)) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> FormDataBoundary(std::string_view contentType) {
    if (MediaType(contentType) != "multipart/form-data") {
        return std::nullopt;
    }
    std::optional<std::string> boundary = MediaTypeParameter(contentType, "boundary");
    // RFC 2046 allows at most 70 characters. An empty boundary would leave a delimiter of a line
    // break and two dashes, which ordinary content can contain.
    if (!boundary || boundary->empty() || boundary->size() > 70) {
        return std::nullopt;
    }
    return boundary;
}

}  // namespace kivo::standin::box
