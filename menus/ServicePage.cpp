/*
 * Builds the addresses of the service's pages and the token that some of them carry. The token's
 * parts are joined at fixed widths first and the check letters are computed over that joined text,
 * so order and width both matter. Address building is separate: the caller makes the token
 * beforehand and hands it in, and a setting or account that fails its test yields nullopt rather
 * than a partial result.
 */
#include "menus/ServicePage.h"

#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <cstdio>
#include <random>

namespace tmv::menus {
namespace {

constexpr std::string_view kAlphabet = "0123456789abcdefghijklmnopqrstuvwxyz";

int alphabetIndex(char c) {
    if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    const auto pos = kAlphabet.find(c);
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

// Since 11 and 36 share no factor, no two characters get the same form: '0' (index 0) gives 'h'
// (17), '1' gives 's' (28). The character must have passed validWebAccount; an index of -1 would
// quietly come out as '6'.
char letterForm(char c) {
    return kAlphabet[(alphabetIndex(c) * 11 + 17) % 36];
}

} // namespace

bool validWebAccount(std::string_view account) {
    if (account.empty())
        return false;
    for (char c : account)
        if (alphabetIndex(c) < 0)
            return false;
    return true;
}

std::optional<std::string> makeSilToken(const std::tm& t, int randomFigure, std::string_view account) {
    if (!validWebAccount(account))
        return std::nullopt;
    std::string acc(account.size() >= 8 ? account.substr(account.size() - 8) : account);
    // The cut to eight above keeps this subtraction from wrapping below zero. Padding comes before
    // the letter form, so "12345" becomes "00012345" and each filler ends up as 'h'.
    acc.insert(0, 8 - acc.size(), '0');
    for (char& c : acc)
        c = letterForm(c);

    char date[16], time[16], rnd[16];
    std::snprintf(date, sizeof date, "%04d%02d%02d", (t.tm_year + 1900) % 10000, (t.tm_mon + 1) % 100,
                  t.tm_mday % 100);
    std::snprintf(time, sizeof time, "%02d%02d%02d", t.tm_hour % 100, t.tm_min % 100, t.tm_sec % 100);
    // The double remainder brings a negative figure into range too: -1 becomes 99999, still five
    // digits.
    std::snprintf(rnd, sizeof rnd, "%05d", ((randomFigure % 100000) + 100000) % 100000);

    std::string token;
    token += rnd;
    token += time;
    token += acc.substr(0, 4);
    token += date;
    token += acc.substr(4, 4);
    // With 27 positions and a top index of 35 the sum stays at or below 35 * 378 = 13230, which
    // would be written "aaatow".
    long long sum = 0;
    for (std::size_t i = 0; i < token.size(); ++i)
        sum += static_cast<long long>(i + 1) * alphabetIndex(token[i]);
    long long check = sum % (26LL * 26 * 26 * 26 * 26 * 26);
    std::string letters(6, 'a');
    for (int i = 5; i >= 0; --i) {
        letters[static_cast<std::size_t>(i)] = static_cast<char>('a' + check % 26);
        check /= 26;
    }
    token += letters;
    return token;
}

std::optional<std::string> makeSilToken(std::string_view account) {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    // Seeded once per thread, so concurrent calls share no generator state.
    static thread_local std::mt19937 gen(std::random_device{}());
    std::uniform_int_distribution<int> dist(0, 99999);
    return makeSilToken(local, dist(gen), account);
}

std::optional<std::string> servicePageUrl(std::string_view host, std::string_view path,
                                          std::optional<std::string_view> token) {
    QString base = QString::fromUtf8(host.data(), static_cast<qsizetype>(host.size())).trimmed();
    if (base.isEmpty())
        return std::nullopt;
    if (!base.contains("://"))
        base.prepend("https://"); // a host without a scheme is reached over TLS
    while (base.endsWith('/'))
        base.chop(1);
    QUrl url(base, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != "http" && url.scheme() != "https") ||
        url.hasQuery() || url.hasFragment() || !url.path().isEmpty() || !url.userInfo().isEmpty())
        return std::nullopt;
    url.setPath(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
    if (token) {
        QUrlQuery query;
        query.addQueryItem("sil", QString::fromUtf8(token->data(), static_cast<qsizetype>(token->size())));
        query.addQueryItem("pec", "1");
        url.setQuery(query);
    }
    return url.toString(QUrl::FullyEncoded).toStdString();
}

std::optional<std::string> serviceUrl(std::string_view host, std::string_view pageCode,
                                      std::string_view token) {
    // The token is ignored here; any other code, even an unknown one, gets the menu page with it.
    if (pageCode == kPageFeatures)
        return servicePageUrl(host, "/mhcm_tmv/tq_kinou.htm", std::nullopt);
    return servicePageUrl(host, "/mhcm_tmv/tq_y_menyu01.php", token);
}

} // namespace tmv::menus
