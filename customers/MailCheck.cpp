/*
 * Tests e-mail addresses with plain text rules and reports through output parameters. The syntax
 * test works on the first "@" and the domain-case test on the last one, through
 * SP_SplitEmailAtLast. The guess of the mail kind combines the syntax test with a search through
 * the mobile table, and a hit in the table wins.
 */
#include "customers/MailCheck.h"

#include "customers/Chars.h"
#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"

namespace tmv::customers {
namespace {

// The characters of a UTF-8 text, one string each.
std::vector<std::string_view> characters(std::string_view text) {
    // The views point into `text`, so they are valid only as long as it is.
    std::vector<std::string_view> out;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t len = codec::utf8CharLength(text, pos);
        out.push_back(text.substr(pos, len));
        pos += len;
    }
    return out;
}

// Lower case of ASCII and full-width Latin capitals.
std::string lowerCase(std::string_view text) {
    std::string out;
    for (std::string_view c : characters(text)) {
        if (c.size() == 1 && c[0] >= 'A' && c[0] <= 'Z') {
            out += static_cast<char>(c[0] - 'A' + 'a');
        } else if (c.size() == 3 && static_cast<unsigned char>(c[0]) == 0xEF &&
                   static_cast<unsigned char>(c[1]) == 0xBC && static_cast<unsigned char>(c[2]) >= 0xA1 &&
                   static_cast<unsigned char>(c[2]) <= 0xBA) {
            // Ａ (U+FF21) .. Ｚ (U+FF3A) -> ａ (U+FF41) .. ｚ (U+FF5A)
            out += "\xEF\xBD";
            // Full-width capitals end in A1 to BA after EF BC, small letters in 81 to 9A after EF
            // BD. So Ａ (EF BC A1) becomes EF BD 81, and Ｚ (EF BC BA) becomes EF BD 9A.
            out += static_cast<char>(static_cast<unsigned char>(c[2]) - 0xA1 + 0x81);
        } else {
            out += c;
        }
    }
    return out;
}

constexpr std::string_view kForbiddenInLocal[] = {"\\", "(", ")", "<", ">", "[", "]", ",",
                                                  ";",  ":", "'", "&", " ", "|", "/"};

// The mobile mail table: carrier headings and their mail domains.
const std::vector<std::string>& mobileTable() {
    // Built once on the first call. The headings are ordinary entries, so the search in
    // SP_GuessEmailKind compares them too.
    static const std::vector<std::string> table{
        "[NTT DoCoMo]",     "docomo.ne.jp",     "[au / TU-KA]",     "ezweb.ne.jp",      "[SoftbankMobile]",
        "softbank.ne.jp",   "[Vodafone JP]",    "d.vodafone.ne.jp", "h.vodafone.ne.jp", "t.vodafone.ne.jp",
        "c.vodafone.ne.jp", "k.vodafone.ne.jp", "r.vodafone.ne.jp", "n.vodafone.ne.jp", "s.vodafone.ne.jp",
        "q.vodafone.ne.jp", "[J-PHONE]",        "jp-d.ne.jp",       "jp-h.ne.jp",       "jp-t.ne.jp",
        "jp-c.ne.jp",       "jp-k.ne.jp",       "jp-r.ne.jp",       "jp-n.ne.jp",       "jp-s.ne.jp",
        "jp-q.ne.jp",       "[WILLCOM]",        "pdx.ne.jp",        "di.pdx.ne.jp",     "dj.pdx.ne.jp",
        "dk.pdx.ne.jp",     "wm.pdx.ne.jp",     "[EMOBILE]",        "emnet.ne.jp",      "[OTHER]",
        "i.softbank.jp",    "disney.ne.jp",     "ymobile.ne.jp",    "sky.tu-ka.ne.jp",  "ido.ne.jp",
        "uqmobile.jp",
    };
    return table;
}

} // namespace

void SP_ChkEmailSyntax(std::string_view address, std::string& result) {
    // Set first, so that each early return reports "NG". `address` must not be a view of `result`,
    // because this assignment overwrites it.
    result = "NG";
    const std::string t = foundation::SP_TrimBlanks(address);
    if (t.empty() || t.find("..") != std::string::npos)
        return;
    const std::size_t at = t.find('@');
    if (at == std::string::npos || at == 0 || at + 1 == t.size())
        return;
    const std::string_view domain = std::string_view(t).substr(at + 1);
    if (domain.find('.') == std::string_view::npos || domain.find('@') != std::string_view::npos ||
        charCount(domain) < 3)
        return;
    const std::string_view local = std::string_view(t).substr(0, at);
    for (std::string_view bad : kForbiddenInLocal)
        if (local.find(bad) != std::string_view::npos)
            return;
    result = "OK";
}

void SP_GuessEmailKind(std::string_view address, std::string& kind) {
    kind.clear();
    std::string syntax;
    SP_ChkEmailSyntax(address, syntax);
    if (!foundation::plainTrim(address).empty() && syntax == "OK")
        kind = std::string(kMailKindPc);
    // The table is searched even after a failed syntax test. An address at docomo.ne.jp is first
    // given "1" and then "2"; a subdomain of it matches as well, because the entry may stand
    // anywhere in the address.
    for (const std::string& entry : mobileTable()) {
        if (address.find(entry) != std::string_view::npos) {
            kind = std::string(kMailKindMobile);
            return;
        }
    }
}

void SP_MobileDomainList(int& count, std::vector<std::string>& list) {
    // The caller gets a copy, so changing it leaves the table as it is.
    list = mobileTable();
    count = static_cast<int>(list.size());
}

void SP_ChkEmailDomainCase(std::string_view address, std::string& result, std::string& suggestion) {
    std::string local, domain;
    SP_SplitEmailAtLast(address, local, domain);
    const std::string lower = lowerCase(domain);
    if (!domain.empty() && domain != lower) {
        result = "NG";
        suggestion = local + "@" + lower;
        return;
    }
    result = "OK";
}

void SP_SplitEmailAtLast(std::string_view address, std::string& local, std::string& domain) {
    // Both outputs are emptied before the address is read, so neither may be the string that
    // `address` views.
    local.clear();
    domain.clear();
    const std::size_t at = address.rfind('@');
    if (at == std::string_view::npos)
        return;
    local = std::string(address.substr(0, at));
    domain = std::string(address.substr(at + 1));
}

} // namespace tmv::customers
