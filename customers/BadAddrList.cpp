/*
 * Looks an e-mail address up in the loaded error lines and turns the user's answer to the warning
 * into a result text. Both warnings take the same path: loadOnce fills the shared list, a search
 * runs over it in memory, and warnListed asks the user and may call the drop it was given. A drop
 * goes through dropLines, which works on the shared list first and on the file second.
 */
#include "customers/BadAddrList.h"

#include "customers/MailCheck.h"
#include "foundation/AddrErr.h"
#include "foundation/AddrErrForm.h"
#include "foundation/Dates.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "platform/records/FileOps.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <limits>

namespace tmv::customers {
namespace {

namespace fs = std::filesystem;
using foundation::MailErrLine;

bool& listLoaded() {
    static bool loaded = false;
    return loaded;
}

void loadOnce(const fs::path& elogDir) {
    if (listLoaded())
        return;
    // The flag is set after the load, so a load that throws is tried again at the next warning. It
    // does not record the folder: a second elogDir in the same run keeps using the lines of the
    // first until addrErrCheckReset.
    foundation::SP_AddrErrLoad(elogDir);
    listLoaded() = true;
}

std::string domainOfLine(std::string_view text) {
    std::string local, domain;
    SP_SplitEmailAtLast(foundation::mailErrAddressOf(text), local, domain);
    return domain;
}

// The comparison is exact and case-sensitive; the address is taken apart only for a "DE" line.
bool isDomainErrorOf(std::string_view text, std::string_view domain) {
    return foundation::parseMailErrCheckLine(text).kind == "DE" && domainOfLine(text) == domain;
}

bool isAddressErrorOf(std::string_view text, std::string_view address) {
    return foundation::parseMailErrCheckLine(text).kind == "AE" &&
           foundation::mailErrAddressOf(text) == address;
}

// "YYYY/MM/DD  HH:MM" of a time stamp "YYYYMMDDHHMMSS".
std::string failureTime(std::string_view stamp) {
    const std::string date(stamp.substr(0, std::min<std::size_t>(8, stamp.size())));
    const std::string time(stamp.size() > 8 ? stamp.substr(8, 4) : std::string_view());
    const double hm = foundation::numericValue(time);
    // The stamp 20240305143000 gives the time "1430" and so "14:30". A time of "0000" counts as no
    // time and, like a stamp too short to hold four time digits, becomes five blanks, so the text
    // keeps its width.
    const std::string hhmm =
        hm == 0 || time.size() < 4 ? std::string(5, ' ') : time.substr(0, 2) + ":" + time.substr(2, 2);
    return foundation::SP_FmtDateSlash(date) + "  " + hhmm;
}

// Takes out of the loaded list, and then out of the file, every line that
// `drop` names. The file is read again whole under the lock, so that lines
// other programs added meanwhile, and lines past those a warning reads, stay.
bool dropLines(const fs::path& elogDir, const std::function<bool(std::string_view)>& drop) {
    // The loaded list loses the lines before the lock is tried, so a false answer speaks of the
    // file alone: this run no longer finds them either way.
    auto& loaded = foundation::addrErrLoadedLines();
    loaded.erase(
        std::remove_if(loaded.begin(), loaded.end(), [&](const MailErrLine& l) { return drop(l.text); }),
        loaded.end());

    // Held until the function returns, so reading, filtering and replacing form one step for
    // programs that take the same lock.
    foundation::MailErrCheckLock lock(elogDir);
    if (!lock.locked())
        return false;
    const fs::path file = foundation::mailErrCheckFile(elogDir);
    // Read without a line limit because the file is replaced by exactly the lines kept from here;
    // a line not read would be lost.
    auto content = foundation::readMailErrCheckFile(file, std::numeric_limits<std::size_t>::max());
    if (content.state == foundation::MailErrFileContent::State::Missing)
        return true; // nothing listed any more: nothing to drop, and no file is made
    if (content.state != foundation::MailErrFileContent::State::Read)
        return false;
    const std::size_t before = content.lines.size();
    content.lines.erase(std::remove_if(content.lines.begin(), content.lines.end(),
                                       [&](const MailErrLine& l) { return drop(l.text); }),
                        content.lines.end());
    if (content.lines.size() == before)
        return true;
    try {
        records::replaceFileAtomically(file, foundation::encodeMailErrCheckFile(content.lines));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace

// The first match wins. Both outcomes write all four texts, so nothing from an earlier search
// stays in the caller's strings.
void SP_AddrErrFindDomain(std::string_view domain, std::string& found, std::string& time,
                          std::string& memberNo, std::string& shop) {
    for (const MailErrLine& line : foundation::addrErrLoadedLines()) {
        if (!isDomainErrorOf(line.text, domain))
            continue;
        const auto parsed = foundation::parseMailErrCheckLine(line.text);
        found = "ARI";
        time = parsed.time;
        memberNo = parsed.memberNo;
        shop = parsed.shop;
        return;
    }
    found = "NAS";
    time.clear();
    memberNo.clear();
    shop.clear();
}

bool dropDomainErrors(const fs::path& elogDir, std::string_view domain) {
    // A copy, so that the predicate does not depend on the caller's storage, which may be a line
    // of the very list that dropLines erases from.
    const std::string d(domain);
    return dropLines(elogDir, [&d](std::string_view text) { return isDomainErrorOf(text, d); });
}

bool dropAddressErrors(const fs::path& elogDir, std::string_view address) {
    const std::string a(address);
    return dropLines(elogDir, [&a](std::string_view text) { return isAddressErrorOf(text, a); });
}

namespace {

// The warning of a listed line: "NG" when the user wants to correct the
// address; otherwise "OK", and with the third choice the listed lines are
// dropped (`drop`).
void warnListed(std::string_view address, std::string_view kindText, std::string_view time,
                const std::function<void()>& drop, std::string& result) {
    const int choice =
        foundation::SP_ShowAddrErrWarning(std::string(address), std::string(kindText), failureTime(time));
    if (choice == 1) {
        result = "NG";
        return;
    }
    result = "OK";
    // The result stays "OK" even when the file could not be rewritten: the lambdas of both
    // warnings discard the answer of the drop.
    if (choice == 3)
        drop();
}

} // namespace

void SP_AddrErrWarnDomain(const fs::path& elogDir, std::string_view address, std::string& result) {
    if (foundation::plainTrim(address).empty())
        return;
    loadOnce(elogDir);
    std::string local, domain;
    SP_SplitEmailAtLast(address, local, domain);
    std::string found, time, memberNo, shop;
    SP_AddrErrFindDomain(domain, found, time, memberNo, shop);
    if (found != "ARI") {
        result = "OK";
        return;
    }
    warnListed(address, kAddrErrDomainText, time, [&] { dropDomainErrors(elogDir, domain); }, result);
}

void SP_AddrErrWarnAddr(const fs::path& elogDir, std::string_view address, std::string& result) {
    if (foundation::plainTrim(address).empty())
        return;
    loadOnce(elogDir);
    std::string found, kind, time, memberNo, shop;
    foundation::SP_AddrErrFind(address, found, kind, time, memberNo, shop);
    if (found != "ARI") {
        result = "OK";
        return;
    }
    warnListed(address, kAddrErrAddressText, time, [&] { dropAddressErrors(elogDir, address); }, result);
}

void SP_AddrErrWarnDomain(std::string_view address, std::string& result) {
    SP_AddrErrWarnDomain(foundation::Sys().paths.ElogDir, address, result);
}

void SP_AddrErrWarnAddr(std::string_view address, std::string& result) {
    SP_AddrErrWarnAddr(foundation::Sys().paths.ElogDir, address, result);
}

void addrErrCheckReset() {
    // Clears the flag alone; the lines already loaded stay in memory until the next loadOnce.
    listLoaded() = false;
}

} // namespace tmv::customers
