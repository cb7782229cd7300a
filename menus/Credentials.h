// Checks of the login and of the maintenance password dialog `IDCHK`.
//
// The maintenance master word is a setting (UserSettings::masterWord); it is
// a password like any other: it is compared without regard to case, it
// matches only a typed password (never a typed ID), and an empty master
// word matches nothing.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tmv::menus {

// Leading and trailing half-width blanks removed.
std::string trimHalfBlanks(std::string_view text);
// ASCII and full-width Latin letters in upper case; everything else as is.
std::string upperCase(std::string_view utf8);
// Equal without regard to case.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// True when the typed password (already trimmed) is the master word.
bool isMasterWord(std::string_view password, std::string_view masterWord);

// The check of `IDCHK`: the entry (trimmed of half-width blanks here) is
// accepted when it is the master word, or when `storedMatches` says it equals
// the maintenance password of the settings exactly (case distinguished; an
// empty stored password matches nothing). An empty entry is never accepted.
bool maintPasswordAccepted(std::string_view entry, const std::function<bool(std::string_view)>& storedMatches,
                           std::string_view masterWord);

} // namespace tmv::menus
