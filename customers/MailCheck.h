// The e-mail address tests of the suite: syntax, the guess of the mail kind
// (PC or mobile), capitals in the domain and the split at the last "@".
// Pure functions of their arguments; positions and lengths count characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tmv::customers {

// Mail kinds of the customer field M1EmaSbt.
inline constexpr std::string_view kMailKindPc = "1";
inline constexpr std::string_view kMailKindMobile = "2";

// result = "OK" or "NG". The address is trimmed of half-width and full-width
// blanks first; it must hold an "@" with text before it, the text after the
// first "@" must hold a "." and no other "@" and be 3 characters or longer,
// the text before it none of \ ( ) < > [ ] , ; : ' & blank | /, and the whole
// address no "..".
void SP_ChkEmailSyntax(std::string_view address, std::string& result);

// kind = "1" for an address that passes the syntax test, "2" when any entry
// of the mobile table occurs in it (case-sensitive, whatever the syntax test
// said), else "".
void SP_GuessEmailKind(std::string_view address, std::string& kind);

// The mobile mail table: 8 carrier headings in square brackets, each followed
// by its mail domains (41 entries in all). count = 41.
void SP_MobileDomainList(int& count, std::vector<std::string>& list);

// "NG" and suggestion = local part, "@", domain in lower case when the text
// after the last "@" holds capitals; else "OK" and the suggestion untouched.
void SP_ChkEmailDomainCase(std::string_view address, std::string& result, std::string& suggestion);

// local = the characters before the last "@", domain = those after it; both
// empty when there is no "@".
void SP_SplitEmailAtLast(std::string_view address, std::string& local, std::string& domain);

} // namespace tmv::customers
