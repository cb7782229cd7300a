/*
 * Checks four judgements on mail addresses: whether the syntax holds, whether the address is a
 * mobile one, whether the domain has capitals, and where it is split into local part and domain.
 * They work independently of each other, so an address refused by one can still get an answer from
 * another. The last test ties the list of mobile domains to the mobile check, which has to
 * recognise each domain in that list. Results are strings written through reference arguments, so
 * the tests preset some of them to see whether they were touched.
 */
#include "customers/MailCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tmv::customers {
namespace {

// The kind does not depend on the syntax being right: "2" marks a mobile domain even in a
// malformed address, "1" another well-formed address, and "" a malformed one without a mobile
// domain.
struct AddressCase {
    const char* address;
    const char* syntax; // SP_ChkEmailSyntax
    const char* kind;   // SP_GuessEmailKind
};

class AddressTable : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressTable, SyntaxAndKind) {
    const AddressCase& c = GetParam();
    // The preset "x" shows that the kind is really cleared for malformed addresses; an untouched
    // "x" would fail the rows expecting "".
    std::string syntax, kind = "x";
    SP_ChkEmailSyntax(c.address, syntax);
    SP_GuessEmailKind(c.address, kind);
    EXPECT_EQ(syntax, c.syntax) << c.address;
    EXPECT_EQ(kind, c.kind) << c.address;
}

// The part after "@" needs at least three characters and a dot among them: "b.c" passes, "b." is
// too short, and "bcd" has no dot. Two dots in a row are refused, while single ones at either end
// of a part pass. Blanks around the address, half or full width, are dropped first, so an address
// of blanks counts as empty.
INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressTable,
    ::testing::Values(AddressCase{"taro@example.com", "OK", "1"}, AddressCase{"", "NG", ""},
                      AddressCase{"   ", "NG", ""},
                      AddressCase{"　taro@example.com 　", "OK", "1"}, // blanks around it are trimmed
                      AddressCase{"a@b.c", "OK", "1"},                 // a three-character domain
                      AddressCase{"a@b.", "NG", ""},                   // two characters
                      AddressCase{"a@bcd", "NG", ""},                  // no dot in the domain
                      AddressCase{"a@b@c.jp", "NG", ""},               // a second "@"
                      AddressCase{"@example.com", "NG", ""}, AddressCase{"taro@", "NG", ""},
                      AddressCase{"taro.example.com", "NG", ""}, AddressCase{"ta..ro@example.com", "NG", ""},
                      AddressCase{"ta ro@example.com", "NG", ""}, // blank in the local part
                      AddressCase{"ta,ro@example.com", "NG", ""}, AddressCase{"ta/ro@example.com", "NG", ""},
                      AddressCase{"taro@ex ample,com/x.jp", "OK", "1"}, // the same characters after "@" pass
                      AddressCase{".taro.@.example.", "OK", "1"},       // dots at the ends are no error
                      AddressCase{"たろう@例え.jp", "OK", "1"},         // non-ASCII is accepted
                      AddressCase{"taro@docomo.ne.jp", "OK", "2"}, AddressCase{"taro@ezweb.ne.jp", "OK", "2"},
                      AddressCase{"docomo.ne.jp@example.com", "OK", "2"}, // found anywhere
                      AddressCase{"TARO@DOCOMO.NE.JP", "OK", "1"},        // the test is case-sensitive
                      AddressCase{"ta ro@docomo.ne.jp", "NG", "2"}));     // malformed but mobile

// The same character is tried on both sides of the "@", because the ban covers the local part
// alone.
TEST(MailCheck, EveryForbiddenCharacterOfTheLocalPart) {
    for (const char* c : {"\\", "(", ")", "<", ">", "[", "]", ",", ";", ":", "'", "&", " ", "|", "/"}) {
        std::string result;
        SP_ChkEmailSyntax(std::string("ta") + c + "ro@example.com", result);
        EXPECT_EQ(result, "NG") << c;
        // Reuses the string that holds "NG" from the call before, so the check has to write "OK"
        // and not just leave the result alone.
        SP_ChkEmailSyntax(std::string("taro@exa") + c + "mple.com", result);
        EXPECT_EQ(result, "OK") << c;
    }
}

// "NG" here means that the domain holds capitals, and the suggestion lowers those only; Taro keeps
// its T. The syntax is not judged: a second "@" is accepted, and a text without "@" or without a
// domain is "OK".
TEST(MailCheck, CapitalsInTheDomain) {
    struct Case {
        const char* address;
        const char* result;
        const char* suggestion;
    };
    for (const Case& c : {Case{"Taro@Example.COM", "NG", "Taro@example.com"},
                          Case{"TARO@DOCOMO.NE.JP", "NG", "TARO@docomo.ne.jp"},
                          Case{"a@b@Ex.JP", "NG", "a@b@ex.jp"}, // split at the last "@"
                          Case{"a@ＥＸ.jp", "NG", "a@ｅｘ.jp"}, // full-width capitals
                          Case{"Taro@example.com", "OK", "kept"}, Case{"NoDomain", "OK", "kept"},
                          Case{"Taro@", "OK", "kept"}}) {
        // An "OK" must leave the caller's suggestion as it was, which the preset makes visible.
        std::string result, suggestion = "kept";
        SP_ChkEmailDomainCase(c.address, result, suggestion);
        EXPECT_EQ(result, c.result) << c.address;
        EXPECT_EQ(suggestion, c.suggestion) << c.address;
    }
}

TEST(MailCheck, SplitAtTheLastAt) {
    struct Case {
        const char* address;
        const char* local;
        const char* domain;
    };
    for (const Case& c : {Case{"taro@example.com", "taro", "example.com"}, Case{"a@b@c.jp", "a@b", "c.jp"},
                          Case{"taro@", "taro", ""}, Case{"@x.jp", "", "x.jp"}, Case{"taro", "", ""}}) {
        // Without an "@" both parts come back empty, taro not being taken as a local part; the
        // presets prove that they were cleared.
        std::string local = "x", domain = "x";
        SP_SplitEmailAtLast(c.address, local, domain);
        EXPECT_EQ(local, c.local) << c.address;
        EXPECT_EQ(domain, c.domain) << c.address;
    }
}

// The 41 entries are 8 headings plus 1 + 1 + 1 + 9 + 9 + 5 + 1 + 6 = 33 domains, so a change to
// the table means changing both the total and the group sizes here.
TEST(MailCheck, MobileTableHasEightCarrierGroups) {
    int count = 0;
    std::vector<std::string> list;
    SP_MobileDomainList(count, list);
    ASSERT_EQ(count, 41);
    // Stops the test on a wrong size, since the loop below indexes the list without checking its
    // bounds.
    ASSERT_EQ(list.size(), 41u);
    // Headings in their order, each followed by its carrier's domains.
    const std::vector<std::pair<std::string, int>> groups{
        {"[NTT DoCoMo]", 1}, {"[au / TU-KA]", 1}, {"[SoftbankMobile]", 1}, {"[Vodafone JP]", 9},
        {"[J-PHONE]", 9},    {"[WILLCOM]", 5},    {"[EMOBILE]", 1},        {"[OTHER]", 6}};
    // Index of the current heading. It moves on by the group's domains plus one, giving 0, 2, 4,
    // 6, 16, 26, 32 and 34; the last group then ends at index 40.
    std::size_t at = 0;
    for (const auto& [heading, domains] : groups) {
        ASSERT_EQ(list[at], heading);
        for (int i = 1; i <= domains; ++i) {
            const std::string& d = list[at + static_cast<std::size_t>(i)];
            EXPECT_EQ(d.find('@'), std::string::npos) << d;
            EXPECT_NE(d.find('.'), std::string::npos) << d;
            // The mobile check is case-sensitive, so a capital in the table would miss the usual
            // lower-case address.
            for (char ch : d)
                EXPECT_FALSE(ch >= 'A' && ch <= 'Z') << d;
            std::string kind;
            SP_GuessEmailKind("someone@" + d, kind);
            EXPECT_EQ(kind, "2") << d;
        }
        at += static_cast<std::size_t>(domains) + 1;
    }
}

} // namespace
} // namespace tmv::customers
