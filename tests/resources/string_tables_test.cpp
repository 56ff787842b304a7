// Invariants every string table keeps, in all languages of both deliverables.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "box_resources.h"
#include "evernote_resources.h"
#include "generalfns.h"
#include "languages.h"
#include "resource_table.h"

using namespace kivo::res;

namespace {

// One product's string table with what the tests expect of it: the service name its texts carry
// and the exact set of ids it holds. The label is used in failure output.
struct Deliverable {
    const char* label;
    const ResourceTable* table;
    std::u16string service;
    std::set<int> ids;
};

// Both ends are included: 115 to 139 gives 25 ids.
std::set<int> IdRange(int from, int to) {
    std::set<int> ids;
    for (int id = from; id <= to; ++id) {
        ids.insert(id);
    }
    return ids;
}

std::set<int> EvernoteIds() {
    std::set<int> ids = IdRange(115, 139);
    for (int id : {101, 103, 104, 105, 106, 107, 108, 140}) {
        ids.insert(id);
    }
    return ids;
}

// Starts from the Evernote set, so an id added there is expected here too unless it is erased.
// With 33 ids there and three taken out, 30 remain.
std::set<int> BoxIds() {
    std::set<int> ids = EvernoteIds();
    for (int id : {132, 138, 139}) {
        ids.erase(id);
    }
    return ids;
}

// Built on first use and kept until the program ends, so the tests can hold pointers to it.
const Deliverable& Evernote() {
    static const Deliverable d{"Evernote", &kEvernoteResources, u"Evernote", EvernoteIds()};
    return d;
}
const Deliverable& Box() {
    static const Deliverable d{"Box", &kBoxResources, u"Box", BoxIds()};
    return d;
}

constexpr char16_t kRlm = u'\u200f';

// A missing string comes back as a fixed marker that is not empty, so back() stays defined on it.
// Two missing strings compare equal; that an id is there at all is settled by
// CarryExactlyTheirIds.
std::u16string Text(const Deliverable& d, int id, LangId lang) {
    return FindString(*d.table, id, lang).value_or(u"<missing>");
}

std::string Utf8(const std::u16string& s) {
    return generalfns::Utf16ToUtf8(s);
}

// The search goes on one character past the start of each hit, so overlapping hits count too.
std::size_t Count(const std::u16string& text, std::u16string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::u16string::npos;
         at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

class StringTables : public testing::TestWithParam<LangId> {};

}  // namespace

TEST_P(StringTables, CarryExactlyTheirIds) {
    const LangId lang = GetParam();
    for (const Deliverable* d : {&Evernote(), &Box()}) {
        // The span runs wider than the known ids, 101 to 140, so that a stray string close by on
        // either side shows up as well as a gap.
        for (int id = 90; id < 150; ++id) {
            bool present = FindString(*d->table, id, lang).has_value();
            EXPECT_EQ(present, d->ids.count(id) == 1) << d->label << " " << lang << " id " << id;
        }
    }
}

TEST_P(StringTables, KeepTheFormatAndMarkRules) {
    const LangId lang = GetParam();
    const bool arabic = lang == 1025;
    for (const Deliverable* d : {&Evernote(), &Box()}) {
        SCOPED_TRACE(std::string(d->label) + " " + std::to_string(lang));
        // Arabic texts carry a right-to-left mark straight after the service name; the title and
        // the start of string 108 must both have it.
        const std::u16string name = arabic ? d->service + kRlm : d->service;
        EXPECT_EQ(Text(*d, 101, lang), name);

        const std::u16string progress = Text(*d, 129, lang);
        EXPECT_EQ(Count(progress, u"%d"), 2u) << Utf8(progress);
        // With two %d and no other percent sign, the format takes exactly the two ints given to
        // snprintf below, and a translation that brings in another conversion fails here.
        EXPECT_EQ(Count(progress, u"%"), 2u) << Utf8(progress);
        std::string format = Utf8(progress);
        char formatted[512];
        std::snprintf(formatted, sizeof formatted, format.c_str(), 3, 7);
        std::string result(formatted);
        ASSERT_NE(result.find('3'), std::string::npos);
        // The 3 passed first must come out before the 7, so a translation may not put the total
        // ahead of the current number.
        EXPECT_LT(result.find('3'), result.find('7')) << result;

        EXPECT_EQ(Text(*d, 116, lang).back(), u' ');
        // The unreadable file's message names the file exactly once.
        EXPECT_EQ(Count(Text(*d, 140, lang), u"%s"), 1u) << Utf8(Text(*d, 140, lang));
        EXPECT_EQ(Count(Text(*d, 140, lang), u"%"), 1u) << Utf8(Text(*d, 140, lang));
        EXPECT_TRUE(Text(*d, 108, lang).starts_with(u"\"" + name)) << Utf8(Text(*d, 108, lang));
        if (arabic) {
            EXPECT_EQ(Count(progress, u"%d\u200f"), 2u);
            EXPECT_NE(Text(*d, 106, lang).find(d->service + kRlm), std::u16string::npos);
        }
        for (int id : d->ids) {
            std::u16string text = Text(*d, id, lang);
            EXPECT_FALSE(text.empty()) << id;
            EXPECT_EQ(text.find(u'\n'), std::u16string::npos) << id;
            EXPECT_EQ(text.find(u'\''), std::u16string::npos)
                << id;  // typographic apostrophes only
        }
    }
}

TEST_P(StringTables, SharedTextsAreTheSameInBothDeliverables) {
    const LangId lang = GetParam();
    for (int id : {103, 105, 107, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127,
                   128, 129, 140}) {
        EXPECT_EQ(Text(Evernote(), id, lang), Text(Box(), id, lang)) << lang << " id " << id;
    }
    // The same English message under each deliverable's own number.
    EXPECT_EQ(Text(Evernote(), 139, lang), Text(Box(), 130, lang));
    EXPECT_EQ(Text(Evernote(), 136, lang), Text(Box(), 131, lang));
    EXPECT_EQ(Text(Evernote(), 131, lang), Text(Box(), 135, lang));
}

// Each TEST_P above runs once for every resource language.
INSTANTIATE_TEST_SUITE_P(AllLanguages, StringTables, testing::ValuesIn(kResourceLanguages));

TEST(StringTables, EnglishTexts) {
    EXPECT_EQ(Text(Evernote(), 107, kEnglishUS), u"Upload failed.");
    EXPECT_EQ(Text(Box(), 115, kEnglishUS), u"All the files uploaded successfully.");
    EXPECT_EQ(Text(Evernote(), 104, kEnglishUS),
              u"Failed to get the temporary token so couldn\u2019t show the sign-in page");
    EXPECT_EQ(Text(Box(), 106, kEnglishUS),
              u"Failed to get the Access Token so couldn\u2019t handle Box storage.");
    EXPECT_EQ(Text(Evernote(), 116, kEnglishUS), u"Processing file: ");
    char formatted[64];
    std::snprintf(formatted, sizeof formatted, Utf8(Text(Box(), 129, kEnglishUS)).c_str(), 3, 7);
    EXPECT_STREQ(formatted, "Uploading 3 / 7");
}

TEST(StringTables, EvernoteTemporaryTokenTextHasNoFinalStop) {
    for (LangId lang : kResourceLanguages) {
        std::u16string text = Text(Evernote(), 104, lang);
        // Both the Latin full stop and the ideographic one of Chinese and Japanese count as a
        // final stop.
        EXPECT_NE(text.back(), u'.') << lang;
        EXPECT_NE(text.back(), u'\u3002') << lang;
    }
}

TEST(StringTables, UnknownLanguageHasNoTable) {
    // ResourceLanguageFor maps 2057 to 1033, but FindString does not fall back by itself, so the
    // language has to be resolved before the lookup.
    EXPECT_FALSE(FindString(kBoxResources, 101, 2057).has_value());
}
