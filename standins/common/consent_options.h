// How both stand-ins' consent pages end, as set by --auto-approve and --deny.
#pragma once

namespace kivo::standin {

struct ConsentOptions {
    bool autoApprove = false;  // the page decides at once, as if Allow had been pressed
    bool deny = false;         // every consent ends in refusal
};

}  // namespace kivo::standin
