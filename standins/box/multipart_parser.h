// multipart/form-data (RFC 7578) read as it arrives, so that a file part can
// go to disk piece by piece.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivo::standin::box {

struct PartHead {
    std::string name;                     // Content-Disposition name
    std::optional<std::string> filename;  // Content-Disposition filename
    std::string contentType;
};

class MultipartParser {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // Each returns false to stop the parse (the listener has its reason).
        virtual bool OnPartBegin(const PartHead& head) = 0;
        virtual bool OnPartData(std::string_view data) = 0;
        virtual bool OnPartEnd() = 0;
    };

    MultipartParser(std::string boundary, Listener& listener);

    // False when the input is malformed (Error() says why) or the listener
    // stopped; the parser takes nothing more after that.
    bool Feed(std::string_view data);
    // True when the closing delimiter has been seen.
    bool Complete() const { return state_ == State::kEpilogue; }
    const std::string& Error() const { return error_; }

private:
    enum class State { kPreamble, kAfterDelimiter, kHeaders, kBody, kEpilogue, kStopped };
    bool Step(bool& progressed);
    bool Fail(std::string why);
    bool ParseHeaders(std::string_view text, PartHead& head);

    const std::string delimiter_;  // CRLF "--" boundary
    Listener& listener_;
    State state_ = State::kPreamble;
    std::string buffer_;
    std::string error_;
};

// The boundary parameter of a multipart/form-data Content-Type, or nullopt.
std::optional<std::string> FormDataBoundary(std::string_view contentType);

}  // namespace kivo::standin::box
