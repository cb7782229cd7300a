/*
 * Checks the token and the addresses with which the menus open pages of the delivery service. The
 * token tests pass a fixed time, figure and account to makeSilToken and take the result apart with
 * decode(), which shares no code with it, so layout, substitution and check letters are compared
 * from the reader's side. The address tests give serviceUrl a host setting, a page key and a
 * token, and expect a whole address or, for an unusable host, nullopt.
 */
#include "menus/ServicePage.h"

#include <gtest/gtest.h>

#include <QUrl>
#include <QUrlQuery>
#include <set>

namespace tmv::test {
namespace {

// tm_year counts from 1900 and tm_mon from 0, so month 5 is June and the date reads 20100601.
std::tm moment() {
    std::tm t{};
    t.tm_year = 2010 - 1900;
    t.tm_mon = 5;
    t.tm_mday = 1;
    t.tm_hour = 10;
    t.tm_min = 30;
    t.tm_sec = 5;
    return t;
}

// Reads a token back the way the service does.
struct Decoded {
    std::string date, time, random, account;
    bool checkOk = false;
};

// The 33 characters are 5 of the random figure, 6 of time, 4 of account, 8 of date, 4 more of
// account and 6 check letters.
Decoded decode(const std::string& token) {
    const std::string alphabet = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Undoes the substitution by trying each index j. As 11 and 36 have no common factor, exactly
    // one j fits: '0' is written as index 17, 'h', and 'h' leads back to '0'.
    auto plain = [&](char c) {
        const int i = static_cast<int>(alphabet.find(c));
        for (int j = 0; j < 36; ++j)
            if ((j * 11 + 17) % 36 == i)
                return alphabet[static_cast<std::size_t>(j)];
        return '?';
    };
    Decoded d;
    d.random = token.substr(0, 5);
    d.time = token.substr(5, 6);
    d.date = token.substr(15, 8);
    for (char c : token.substr(11, 4) + token.substr(23, 4))
        d.account += plain(c);
    // Each of the first 27 characters counts by its position from 1. The sum is at most 35 * 378 =
    // 13230, far below 26 to the sixth, so the remainder taken below leaves it unchanged.
    long long sum = 0;
    for (std::size_t i = 0; i < 27; ++i)
        sum += static_cast<long long>(i + 1) * static_cast<long long>(alphabet.find(token[i]));
    long long check = 0;
    for (char c : token.substr(27, 6))
        check = check * 26 + (c - 'a');
    d.checkOk = check == sum % (26LL * 26 * 26 * 26 * 26 * 26);
    return d;
}

TEST(SilToken, CarriesTheTimeTheRandomFigureAndTheAccount) {
    const auto token = menus::makeSilToken(moment(), 4711, "WXab12345678");
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(token->size(), 33u);
    EXPECT_EQ(token->find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos);
    const Decoded d = decode(*token);
    EXPECT_EQ(d.random, "04711");
    EXPECT_EQ(d.date, "20100601");
    EXPECT_EQ(d.time, "103005");
    EXPECT_EQ(d.account, "12345678"); // the last eight characters
    EXPECT_TRUE(d.checkOk);
}

TEST(SilToken, AShortAccountIsFilledAndUpperCaseIsTakenAsLowerCase) {
    // Three characters are filled with zeros in front to make eight.
    EXPECT_EQ(decode(*menus::makeSilToken(moment(), 0, "AB7")).account, "00000ab7");
    EXPECT_FALSE(menus::makeSilToken(moment(), 0, "").has_value());
    EXPECT_FALSE(menus::makeSilToken(moment(), 0, "12-34").has_value());
    EXPECT_FALSE(menus::makeSilToken(moment(), 0, "１２３").has_value());
}

TEST(SilToken, IsMadeAnewAtEveryCall) {
    std::set<std::string> tokens;
    for (int i = 0; i < 20; ++i)
        tokens.insert(*menus::makeSilToken("12345678"));
    // Two calls may draw the same figure within one second, so the test asks only that the twenty
    // tokens are not all equal.
    EXPECT_GT(tokens.size(), 1u);
}

TEST(ServiceUrl, TheWebMenuCarriesTheTokenAndTheFeaturePageNothing) {
    const auto menu = menus::serviceUrl("http://mail.example.jp/", "MU1", "0a1b2c");
    ASSERT_TRUE(menu.has_value());
    EXPECT_EQ(*menu, "http://mail.example.jp/mhcm_tmv/tq_y_menyu01.php?sil=0a1b2c&pec=1");
    EXPECT_EQ(menus::serviceUrl("https://mail.example.jp", "OF2", "0a1b2c"),
              "https://mail.example.jp/mhcm_tmv/tq_kinou.htm");
    // A host without a scheme gets https, while one written with http keeps it.
    EXPECT_EQ(menus::serviceUrl("mail.example.jp", "OF2", ""),
              "https://mail.example.jp/mhcm_tmv/tq_kinou.htm");
}

TEST(ServiceUrl, TheTokenCannotChangeTheAddress) {
    const auto url = menus::serviceUrl("http://mail.example.jp", "MU1", "x&pec=0#frag y");
    ASSERT_TRUE(url.has_value());
    const QUrl parsed(QString::fromStdString(*url));
    EXPECT_EQ(parsed.host(), "mail.example.jp");
    EXPECT_FALSE(parsed.hasFragment());
    const QUrlQuery query(parsed);
    // The reserved characters arrive as part of the sil value, so pec still occurs once with the
    // value 1.
    EXPECT_EQ(query.queryItemValue("sil", QUrl::FullyDecoded), "x&pec=0#frag y");
    EXPECT_EQ(query.allQueryItemValues("pec"), QStringList{"1"});
}

TEST(ServiceUrl, AHostSettingThatIsNoAddressIsRefused) {
    // One trailing slash is accepted further up, but a path, a query, a user name, a blank or
    // another scheme is not.
    for (const char* host : {"", "   ", "ftp://mail.example.jp", "http://", "http://host/path",
                             "http://h?x=1", "http://bad host", "https://u:p@mail.example.jp"})
        EXPECT_FALSE(menus::serviceUrl(host, "MU1", "t").has_value()) << host;
}

} // namespace
} // namespace tmv::test
