/*
 * Turns the state of one submission mail into a small text note, replaces that note on disk, and
 * reads it back under strict checks. inFlightContent and readInFlight mirror each other, so a key
 * or column changed in one must be changed in the other; both take the stage names from
 * kStageTexts. Reading fills a local InFlightMail and hands it over only after the last check, so
 * the caller's object stays untouched unless the answer is Found.
 */
#include "websend/InFlight.h"

#include "foundation/SettingsFile.h"
#include "mail/send/SendLock.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>
#include <utility>

#include <pwd.h>
#include <unistd.h>

namespace tmv::websend {
namespace fs = std::filesystem;

namespace {

// The reader compares the whole first line with this text, so changing it makes notes already on
// disk unreadable.
constexpr std::string_view kSignature = "WBXL020 IN-FLIGHT 1";

// A value on one line of its own: control characters (tabs included) as blanks.
std::string oneLine(std::string_view value) {
    // A tab or line break left in a value would add a column or start a new line, and the reader
    // would then refuse the note.
    return logSafe(value);
}

// Digits only, so signs and blanks are refused. The limit of nine digits keeps std::stol from
// overflowing even a 32-bit long: the largest value is 999999999. `value` is left alone on
// failure.
bool wholeNumber(const std::string& text, long& value) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stol(text);
    return true;
}

// Keeps empty fields, which the check for exactly four columns relies on: "OK", tab, "12", tab,
// tab gives "OK", "12", "" and "". A line without tabs gives one part.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return parts;
        start = tab + 1;
    }
}

// Used in both directions, for writing and reading. A new stage needs an entry here, or stageText
// writes it as "sending".
constexpr std::pair<InFlightMail::Stage, std::string_view> kStageTexts[] = {
    {InFlightMail::Stage::Sending, "sending"}, {InFlightMail::Stage::Accepted, "accepted"},
    {InFlightMail::Stage::Recorded, "recorded"}, {InFlightMail::Stage::Logged, "logged"},
    {InFlightMail::Stage::Counting, "counting"}, {InFlightMail::Stage::Counted, "counted"}};

// "<device>:<inode>" of a staged settings file.
bool fileIdentity(const std::string& text, std::uint64_t& device, std::uint64_t& inode) {
    const auto colon = text.find(':');
    // Exactly one colon with digits on both sides. 41 characters is the longest possible pair: two
    // 64-bit numbers of 20 digits and the colon.
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size() || text.size() > 41 ||
        text.find_first_not_of("0123456789:") != std::string::npos || text.find(':', colon + 1) != std::string::npos)
        return false;
    // Twenty digits can still exceed 64 bits, and std::stoull then throws. For "2049:77" the
    // device becomes 2049 and the inode 77.
    try {
        device = std::stoull(text.substr(0, colon));
        inode = std::stoull(text.substr(colon + 1));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

std::string_view stageText(InFlightMail::Stage stage) {
    for (const auto& [s, text] : kStageTexts)
        if (s == stage)
            return text;
    return "sending";
}

} // namespace

fs::path inFlightNoteFile(const fs::path& eldtDir, const std::string& mailNo) {
    return eldtDir / ("WB" + mail::mailNoFileTag(mailNo) + ".SND");
}

std::string thisPcName() {
    // Zero-filled with the last byte held back from gethostname, so the name is terminated even
    // when it is cut.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || !host[0])
        return "?";
    return host;
}

std::string thisUserName() {
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // getpwuid_r also returns 0 when the user has no entry, leaving `found` null, so both are
    // tested. The name points into `buffer` and is copied into the returned string before that
    // goes away.
    if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return std::to_string(::geteuid());
}

std::string inFlightContent(const InFlightMail& m) {
    std::ostringstream out;
    out << kSignature << "\r\n";
    out << "stage=" << stageText(m.stage) << "\r\n";
    out << "mail=" << oneLine(m.mailNo) << "\r\n";
    out << "index=" << m.mailIndex << "\r\n";
    out << "records=" << m.records << "\r\n";
    out << "planned=" << m.planned << "\r\n";
    out << "last=" << (m.last ? 1 : 0) << "\r\n";
    out << "restart=" << (m.restartCount ? 1 : 0) << "\r\n";
    out << "month=" << oneLine(m.month) << "\r\n";
    out << "time=" << oneLine(m.startedAt) << "\r\n";
    // Left out when empty; the reader turns an absent key into the same empty string.
    if (!m.pc.empty())
        out << "pc=" << oneLine(m.pc) << "\r\n";
    if (!m.user.empty())
        out << "user=" << oneLine(m.user) << "\r\n";
    if (!m.recordAt.empty())
        out << "recordat=" << oneLine(m.recordAt) << "\r\n";
    if (!m.countFile.empty()) {
        out << "countfile=" << oneLine(m.countFile) << "\r\n";
        // Inode 0 means that no identity is known yet. The line depends on "countfile=" because
        // the reader refuses an identity without a name.
        if (m.countInode != 0)
            out << "countid=" << m.countDevice << ':' << m.countInode << "\r\n";
    }
    // Ends the keys; the reader takes what follows as log entries.
    out << "\r\n";
    for (const auto& e : m.entries)
        out << oneLine(e.status) << '\t' << oneLine(e.memberNo) << '\t' << oneLine(e.address) << '\t'
            << oneLine(e.fourth) << "\r\n";
    // Values come from the master database, which holds CP932 text only.
    return codec::toCp932(out.str());
}

bool writeInFlight(const fs::path& file, const InFlightMail& mail, std::string* error) {
    try {
        // The content is built before the file is touched, so an exception from the conversion
        // leaves an existing note as it was and also ends as false.
        records::replaceFileAtomically(file, inFlightContent(mail));
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return false;
    }
}

InFlightRead readInFlight(const fs::path& file, InFlightMail& mail, std::string* error) {
    auto fail = [&](std::string why) {
        if (error)
            *error = std::move(why) + ": " + file.string();
        return InFlightRead::Unreadable;
    };
    const records::FileRead read = records::readRegularFile(file);
    if (read.status == records::FileRead::Status::Missing)
        return InFlightRead::None;
    if (!read.ok()) {
        if (error)
            *error = records::readProblemText(file, read);
        return InFlightRead::Unreadable;
    }
    std::istringstream in(codec::fromCp932Lossy(read.bytes));
    std::string line;
    auto next = [&] {
        if (!std::getline(in, line))
            return false;
        // Lines ending in LF alone are accepted too.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return true;
    };
    if (!next() || line != kSignature)
        return fail("送信中の記録ではありません");
    std::map<std::string, std::string> values;
    // Splits at the first "=", so a value may contain more of them. Key order is free, and the
    // last of repeated keys wins.
    while (next() && !line.empty()) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            return fail("送信中の記録が壊れています");
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    InFlightMail m;
    long last = 0, restart = 0;
    // operator[] yields "" for an absent key: harmless for the optional texts, while a missing
    // number fails in wholeNumber.
    m.mailNo = values["mail"];
    m.month = values["month"];
    m.startedAt = values["time"];
    m.pc = values["pc"];
    m.user = values["user"];
    m.recordAt = values["recordat"];
    if (!m.recordAt.empty() &&
        (m.recordAt.size() != 14 || m.recordAt.find_first_not_of("0123456789") != std::string::npos))
        return fail("送信中の記録が壊れています");
    if (m.mailNo.empty() || !wholeNumber(values["index"], m.mailIndex) ||
        !wholeNumber(values["records"], m.records) || !wholeNumber(values["planned"], m.planned) ||
        !wholeNumber(values["last"], last) || !wholeNumber(values["restart"], restart))
        return fail("送信中の記録が壊れています");
    const std::string stage = values["stage"];
    bool known = false;
    for (const auto& [s, text] : kStageTexts)
        if (stage == text) {
            m.stage = s;
            known = true;
        }
    if (!known)
        return fail("送信中の記録が壊れています");
    m.last = last == 1;
    m.restartCount = restart == 1;
    // Only a name of the staged settings files: a changed note never makes
    // the check look at, or remove, any other file.
    if (const auto named = values.find("countfile"); named != values.end()) {
        if (!foundation::isStagedSettingsName(named->second))
            return fail("送信中の記録が壊れています");
        m.countFile = named->second;
    }
    // Checked after "countfile" because it needs m.countFile. find() is used here so that a key
    // present with an empty value is refused, not treated as absent.
    if (const auto id = values.find("countid"); id != values.end())
        if (m.countFile.empty() || !fileIdentity(id->second, m.countDevice, m.countInode))
            return fail("送信中の記録が壊れています");
    // In this stage the outcome is judged by the staged file's identity, so a note without one
    // cannot be resolved. A caller must set countInode before writing it.
    if (m.stage == InFlightMail::Stage::Counting && m.countInode == 0)
        return fail("送信中の記録が壊れています");
    while (next()) {
        if (line.empty())
            continue;
        const auto parts = splitTabs(line);
        if (parts.size() != 4 || (parts[0] != "OK" && parts[0] != "TY"))
            return fail("送信中の記録が壊れています");
        m.entries.push_back({parts[0], parts[1], parts[2], parts[3]});
    }
    // Only "OK" lines count towards `records`: with records=3, three "OK" and two "TY" lines pass,
    // but two "OK" lines do not.
    long ok = 0;
    for (const auto& e : m.entries)
        ok += e.status == "OK" ? 1 : 0;
    if (ok != m.records) // a file cut short: never record a part of a mail
        return fail("送信中の記録が壊れています");
    mail = std::move(m);
    return InFlightRead::Found;
}

bool removeInFlight(const fs::path& file, std::string* error) {
    const int failed = records::removeFile(file);
    if (failed != 0 && error)
        *error = records::fileErrorText(file, failed);
    return failed == 0;
}

} // namespace tmv::websend
