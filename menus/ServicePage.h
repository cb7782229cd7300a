// The delivery service's pages opened from the web-sending menu, and the
// account token `sil` that identifies the shop on them.
//
// The token is 33 characters of digits and lower-case letters, made anew at
// every call from the local time, a random figure and the last eight
// characters of the web-send account number. Layout (positions 0-based):
//    0- 4  random figure, 5 digits
//    5-10  time of day HHMMSS
//   11-14  account characters 1-4 in letter form
//   15-22  date YYYYMMDD
//   23-26  account characters 5-8 in letter form
//   27-32  check letters over positions 0-26
// Letter form: a character of "0-9a-z" (upper case taken as lower case) at
// index i of that alphabet is carried as the alphabet's character at
// (i * 11 + 17) mod 36. An account shorter than eight characters is filled
// with "0" on the left. The check is the sum over positions 0-26 of
// (position + 1) * alphabet index, mod 26^6, written as six letters a-z,
// most significant first.
//
// The token is a credential of the shop's account: it is never logged.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace tmv::menus {

// The account part of a token needs an account of letters and digits only.
bool validWebAccount(std::string_view account);

// `SP_MakeSilToken` for a given moment and random figure (0..99999). nullopt
// when the account holds characters other than letters and digits.
std::optional<std::string> makeSilToken(const std::tm& localTime, int randomFigure, std::string_view account);
// The same for now, with a fresh random figure.
std::optional<std::string> makeSilToken(std::string_view account);

// Page codes of the menu items.
inline constexpr std::string_view kPageWebMenu = "MU1";  // "Webメニュー"
inline constexpr std::string_view kPageFeatures = "OF2"; // "機能のご紹介"

// The address of a page below the host setting: the setting's scheme and
// host ("https://host"; a host without a scheme is taken as https), the given
// path and, with a token, the query "sil=<token>&pec=1", escaped. nullopt when
// the setting is empty or more than a scheme and host (a path, query,
// fragment or user part).
std::optional<std::string> servicePageUrl(std::string_view host, std::string_view path,
                                          std::optional<std::string_view> token);

// The full address of a page: the host setting (scheme and host, e.g.
// "https://host"; a host without a scheme is taken as https), the page's path,
// and for every page but "OF2" the query "sil=<token>&pec=1", escaped.
// nullopt when the host setting is empty or not a usable address.
std::optional<std::string> serviceUrl(std::string_view host, std::string_view pageCode,
                                      std::string_view token);

} // namespace tmv::menus
