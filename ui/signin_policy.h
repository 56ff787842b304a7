// What the sign-in window answers when the web engine asks whether to go on
// with a load, with neither the engine nor the window in sight.
//
// Every byte a page sends is hostile. The window never downloads (a reply
// the view would not show is refused, never saved), and only the main
// frame's going to an address that ends the sign-in may end it. The engine
// cannot tell the main frame's navigations from a frame's when it asks, so
// whose it was is learnt later (SignInLoad): a server's redirect there is
// refused and the main frame's load then fails at that address; any other
// navigation there goes ahead, the main frame's is stopped as its request
// starts, and what the address answers is never shown in any frame.
#pragma once

#include <string_view>

namespace kivo::ui {

struct PolicyQuestion {
    enum class Kind {
        Navigation,  // in the main frame or any other
        NewWindow,   // a page asks for another window
        Response,    // a page's reply has come, before it is shown
    };
    Kind kind = Kind::Navigation;
    bool endsSignIn = false;  // the address ends the sign-in
    // Navigation: the server's redirect of a load under way.
    bool redirect = false;
    // Response: the view can show its type.
    bool showable = true;
    // Response: its Content-Disposition, every such field joined by ", ".
    std::string_view disposition{};
};

enum class Policy { Use, Ignore };

Policy DecidePolicy(const PolicyQuestion& question);

// Whether a reply with this Content-Disposition may be shown: none, or one
// whose type is "inline". Any other type, or none before its parameters, is
// handled as "attachment" (RFC 6266, 4.2), which the engine would download.
bool ShownInline(std::string_view disposition);

}  // namespace kivo::ui
