// What the sign-in window answers the engine before a load goes on: nothing
// is ever downloaded, and an address that ends the sign-in is never shown.
#include <gtest/gtest.h>

#include <string>

#include "signin_policy.h"

namespace {

using kivo::ui::DecidePolicy;
using kivo::ui::Policy;
using kivo::ui::PolicyQuestion;
using kivo::ui::ShownInline;
using Kind = PolicyQuestion::Kind;

struct Answer {
    const char* what;
    PolicyQuestion question;
    Policy expected;
};

void ExpectAnswers(std::initializer_list<Answer> answers) {
    for (const Answer& a : answers) {
        EXPECT_EQ(DecidePolicy(a.question), a.expected) << a.what;
    }
}

TEST(SignInPolicy, Navigations) {
    ExpectAnswers({
        {"an ordinary page", {.kind = Kind::Navigation}, Policy::Use},
        {"a server's redirect to an ordinary page",
         {.kind = Kind::Navigation, .redirect = true},
         Policy::Use},
        // Whichever frame it was: the main frame's load then fails there.
        {"a server's redirect to an end address",
         {.kind = Kind::Navigation, .endsSignIn = true, .redirect = true},
         Policy::Ignore},
        // The engine cannot say whose it is: the main frame's is stopped as
        // its request starts, and a frame's reply is refused.
        {"a page's own navigation to an end address",
         {.kind = Kind::Navigation, .endsSignIn = true},
         Policy::Use},
        {"another window", {.kind = Kind::NewWindow}, Policy::Ignore},
        {"another window on an end address",
         {.kind = Kind::NewWindow, .endsSignIn = true},
         Policy::Ignore},
    });
}

TEST(SignInPolicy, RepliesAreShownOrRefusedNeverDownloaded) {
    ExpectAnswers({
        {"a page", {.kind = Kind::Response}, Policy::Use},
        {"a page said to be inline",
         {.kind = Kind::Response, .disposition = "inline"},
         Policy::Use},
        {"a type the view cannot show",
         {.kind = Kind::Response, .showable = false},
         Policy::Ignore},
        {"an attachment of a type the view shows",
         {.kind = Kind::Response, .disposition = "attachment; filename=\"invoice.pdf\""},
         Policy::Ignore},
        {"an attachment it cannot show either",
         {.kind = Kind::Response, .showable = false, .disposition = "attachment"},
         Policy::Ignore},
        {"two fields, one an attachment",
         {.kind = Kind::Response, .disposition = "inline, attachment; filename=a.pdf"},
         Policy::Ignore},
        {"the reply of an end address",
         {.kind = Kind::Response, .endsSignIn = true},
         Policy::Ignore},
    });
}

// Any type but "inline" is an attachment (RFC 6266, 4.2).
TEST(SignInPolicy, OnlyInlineDispositionsAreShown) {
    struct Case {
        std::string disposition;
        bool shown;
    };
    const Case cases[] = {
        {"", true},
        {"inline", true},
        {"INLINE", true},
        {" inline ; filename=page.html", true},
        {"\tInline;", true},
        {"attachment", false},
        {"Attachment; filename=invoice.pdf", false},
        {"  attachment  ", false},
        {"attachment;", false},
        {"form-data; name=x", false},
        {"inline-ish", false},
        {"\"inline\"", false},
        {"  ", true},
        {";filename=invoice.pdf", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShownInline(c.disposition), c.shown) << '"' << c.disposition << '"';
    }
}

}  // namespace
