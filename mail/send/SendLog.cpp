#include "mail/send/SendLog.h"

#include "foundation/AddrErr.h"
#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"
#include "platform/records/Permissions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tmv::mail {
namespace {

std::tm localTime(std::time_t when) {
    std::tm t{};
    localtime_r(&when, &t);
    return t;
}

// CP932 bytes of a UTF-8 text, "?" for each character CP932 cannot hold.
std::string toCp932Replacing(std::string_view utf8) {
    if (auto direct = codec::tryToCp932(utf8))
        return *direct;
    std::string out;
    for (std::size_t pos = 0; pos < utf8.size();) {
        const std::size_t n = std::max<std::size_t>(1, codec::utf8CharLength(utf8, pos));
        const auto piece = codec::tryToCp932(utf8.substr(pos, n));
        out += piece ? *piece : std::string("?");
        pos += n;
    }
    return out;
}

// A value of a log line: control characters blanked, then trimmed.
std::string plain(std::string_view text) {
    return foundation::plainTrim(foundation::SP_LineSafe(text));
}

} // namespace

std::string logTimeText(std::time_t when) {
    const std::tm t = localTime(when);
    char buf[80]; // room for any int the fields can hold
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

std::string logMonthText(std::time_t when) {
    const std::tm t = localTime(when);
    char buf[32]; // room for any int the fields can hold
    std::snprintf(buf, sizeof buf, "%04d%02d", t.tm_year + 1900, t.tm_mon + 1);
    return buf;
}

std::filesystem::path monthLogPath(const std::filesystem::path& elogDir, std::string_view prefix,
                                   std::string_view month) {
    return elogDir / (std::string(prefix) + std::string(month) + ".TXT");
}

std::string mailLogStatus(std::string_view kind) {
    if (kind == "OK")
        return codec::padBytes("ST-OK", 20);
    if (kind == "DE")
        return codec::padBytes("ST-DE ドメインエラー", 20);
    if (kind == "AE")
        return codec::padBytes("ST-AE アドレス不備", 20);
    if (kind == "TY")
        return codec::padBytes("ST-TY 重複メール", 20);
    if (kind == "NG")
        return codec::padBytes("ST-NG 未送信", 20);
    return "";
}

std::string formatMailLogLine(long sequence, std::string_view time, std::string_view kind,
                              std::string_view memberNo, std::string_view shop, std::string_view address) {
    char seq[24];
    std::snprintf(seq, sizeof seq, "%05ld", sequence);
    std::string line = seq;
    line += ",";
    line += time;
    line += " ,";
    line += mailLogStatus(kind);
    line += " ,";
    line += foundation::SP_LineSafe(memberNo);
    line += " ,";
    line += plain(shop);
    line += ",";
    line += plain(address);
    return line;
}

std::vector<std::string> mailLogHeader(std::string_view time, std::string_view mailText,
                                       std::string_view conditionText, std::string_view senderText) {
    return {"", "※リンナＶ１：Ｅメールログ：" + foundation::SP_LineSafe(time),
            "　メール番号：" + foundation::SP_LineSafe(mailText),
            "　条　　　件：" + foundation::SP_LineSafe(conditionText),
            "　差　出　人：" + foundation::SP_LineSafe(senderText)};
}

// ---- MonthlyLog ----------------------------------------------------------------------

MonthlyLog::~MonthlyLog() {
    close();
}

bool MonthlyLog::open(const std::filesystem::path& elogDir, std::string_view prefix, std::time_t now,
                      std::string* error) {
    close();
    path_ = monthLogPath(elogDir, prefix, logMonthText(now));
    auto fail = [&](const std::filesystem::path& what, int code) {
        if (error)
            *error = std::to_string(code) + " " + records::fileErrorText(what, code);
        return false;
    };
    try {
        records::makeFolders(elogDir);
    } catch (const std::filesystem::filesystem_error& e) {
        return fail(elogDir, e.code().value());
    }
    // The folder is opened once, refusing a link in its place, and the file
    // is opened under it, refusing a link in the file's place: no one who can
    // write into the shared ELOG folder can point this user's log elsewhere.
    const int dir = records::openFolder(elogDir);
    if (dir < 0)
        return fail(elogDir, errno);
    fd_ = records::openOrCreateAt(dir, path_.filename().string(), O_WRONLY | O_APPEND | O_NONBLOCK);
    int code = errno;
    // A second name of the file (a hard link someone made to a file of this
    // user), or a file of another user outside the folder's group, never takes
    // the lines.
    if (fd_ >= 0 && (code = records::appendOnlyRefusal(dir, fd_)) != 0)
        close();
    ::close(dir);
    if (fd_ < 0)
        return fail(path_, code);
    return true;
}

bool MonthlyLog::append(const std::vector<std::string>& lines, std::string* error) {
    if (fd_ < 0) {
        if (error)
            *error = "ログファイルが開かれていません";
        return false;
    }
    std::string bytes;
    for (const auto& line : lines) {
        bytes += toCp932Replacing(line);
        bytes += "\r\n";
    }
    if (::flock(fd_, LOCK_EX) != 0) {
        if (error)
            *error = std::to_string(errno) + " " + records::systemMessage(errno);
        return false;
    }
    const bool ok = records::writeAll(fd_, bytes);
    if (!ok && error)
        *error = std::to_string(errno) + " " + records::systemMessage(errno);
    ::flock(fd_, LOCK_UN);
    return ok;
}

void MonthlyLog::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// ---- MailSendLog ----------------------------------------------------------------------

MailSendLog::MailSendLog(std::filesystem::path elogDir, std::function<std::time_t()> now)
    : elogDir_(std::move(elogDir)), now_(now ? std::move(now) : [] { return std::time(nullptr); }) {}

bool MailSendLog::open(std::string* error) {
    sequence_ = 0;
    if (!log_.open(elogDir_, kMailLogPrefix, now_(), error))
        return false;
    foundation::SP_AddrErrLoad(elogDir_);
    return true;
}

bool MailSendLog::writeHeader(std::string_view mailText, std::string_view conditionText,
                              std::string_view senderText, std::string* error) {
    return log_.append(mailLogHeader(logTimeText(now_()), mailText, conditionText, senderText), error);
}

bool MailSendLog::writeLine(std::string_view kind, std::string_view memberNo, std::string_view address,
                            std::string_view shop, bool queueBad, std::string* error) {
    ++sequence_;
    const bool ok = log_.append(
        {formatMailLogLine(sequence_, logTimeText(now_()), kind, memberNo, shop, address)}, error);
    if (queueBad && (kind == "DE" || kind == "AE"))
        foundation::SP_AddrErrQueue(kind, foundation::SP_LineSafe(memberNo), plain(shop), plain(address));
    return ok;
}

bool MailSendLog::writeNote(std::string_view label, std::string_view text, std::string* error) {
    // A run of line breaks (a blank line of a message box) becomes one blank.
    std::string flat;
    for (char c : text) {
        const bool lineBreak = c == '\n' || c == '\r';
        if (!lineBreak)
            flat += c;
        else if (flat.empty() || flat.back() != ' ')
            flat += ' ';
    }
    return log_.append({"　" + foundation::SP_LineSafe(label) + "：" + foundation::SP_LineSafe(flat)}, error);
}

void MailSendLog::closeMerge() {
    log_.close();
    foundation::SP_AddrErrFlush(elogDir_);
}

// ---- reading ---------------------------------------------------------------------------

MonthLogContent readMonthLog(const std::filesystem::path& file, std::size_t maxLines) {
    MonthLogContent content;
    // Never through a link, never more than the head that can hold the lines
    // kept (a month's log lines are about a hundred bytes).
    const std::size_t head = std::min<std::size_t>(records::kMaxReadBytes, maxLines * std::size_t(512));
    records::FileRead read = records::readRegularFileHead(file, head);
    if (!read.ok())
        return content;
    const std::string bytes = std::move(read.bytes);
    content.found = true;
    // Only the part up to the end of the last line kept is decoded. CP932
    // second bytes are never CR or LF, so lines can be cut before decoding.
    std::size_t end = 0, count = 0;
    while (end < bytes.size() && count < maxLines) {
        const auto lf = bytes.find('\n', end);
        end = lf == std::string::npos ? bytes.size() : lf + 1;
        ++count;
    }
    const std::string text = codec::fromCp932Lossy(std::string_view(bytes).substr(0, end));
    content.lines.reserve(count);
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto lf = text.find('\n', pos);
        std::size_t stop = lf == std::string::npos ? text.size() : lf;
        std::size_t cut = stop;
        if (cut > pos && text[cut - 1] == '\r')
            --cut;
        content.lines.emplace_back(text, pos, cut - pos);
        pos = lf == std::string::npos ? text.size() : lf + 1;
    }
    return content;
}

} // namespace tmv::mail
