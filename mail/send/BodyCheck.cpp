/*
 * Decides whether a mail may be sent and gives the reason when it may not. checkMailOf fetches the
 * mail's row and hands the trimmed subject and path to checkMailText, which runs its tests in
 * order and stops at the first that fails. The cheap tests come first: subject, path and file size
 * precede reading, decoding and splitting into lines.
 */
#include "mail/send/BodyCheck.h"

#include "foundation/TextUtil.h"
#include "mail/prepare/MailMaster.h"
#include "platform/codec/Cp932.h"
#include "platform/mail/Message.h"
#include "platform/records/FileOps.h"
#include "platform/records/Permissions.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tmv::mail {
namespace {

// Rounds up, so a body just over the limit does not show as the limit itself: 65,537 bytes give
// 65KB, while 65,536 give 64KB.
std::string kilobytes(std::uintmax_t bytes) {
    return std::to_string((bytes + 1023) / 1024) + "KB";
}

// Lines as the body reader counts them: CR LF, a lone CR or a lone LF ends a
// line, and text after the last line end is a line too.
std::size_t lineCount(std::string_view text) {
    // "a\r\nb" counts 2 and "a\r\n" counts 1, because CR LF is taken as one end and nothing
    // follows it. Empty text counts 0.
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            ++n;
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        }
    }
    if (!text.empty() && text.back() != '\r' && text.back() != '\n')
        ++n;
    return n;
}

// Blanks (half-width, full-width), tabs and NULs only.
bool blankLine(std::string_view line) {
    // Works on UTF-8, where the full-width blank takes three bytes. A line with nothing in it is
    // blank too.
    while (!line.empty()) {
        if (line.front() == ' ' || line.front() == '\t' || line.front() == '\0')
            line.remove_prefix(1);
        else if (line.substr(0, 3) == "\u3000")
            line.remove_prefix(3);
        else
            return false;
    }
    return true;
}

} // namespace

std::string checkMailText(const std::string& subject, std::string_view storedPath, std::string_view elhbDir,
                          MailBodyLines& lines) {
    lines.clear();
    if (subject.empty())
        return "メールの見出しがありません。\rメール準備で見出しを入力してください。";
    if (!smtp::headerSafe(subject))
        return "メールの見出しに改行などの制御文字が含まれているため、送信できません。\r"
               "メール準備で見出しを直してください。";
    const std::filesystem::path file = bodyFileInFolder(storedPath, elhbDir);
    if (file.empty())
        return "メール本文のファイルがありません。\rメール準備で本文を保存してください。";
    // The file itself, walked by handle: a link, a FIFO or a folder at its
    // name is named for what it is, not called missing (and never waited on).
    const int fd = records::openRegular(file, O_RDONLY);
    if (fd < 0) {
        if (errno == ENOENT)
            return "メール本文のファイルがありません。\rメール準備で本文を保存してください。";
        return "メール本文のファイルを読めません。\r" + records::fileErrorText(file, errno);
    }
    struct stat st {};
    // Asking the open descriptor ties the size to the file that was just opened, whatever its name
    // points to later.
    const bool sized = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!sized)
        return "メール本文のファイルを読めません。\r" + file.string();
    const auto size = static_cast<std::uintmax_t>(st.st_size);
    if (size > kMaxBodyBytes)
        return "メール本文が大きすぎるため、送信できません（" + kilobytes(size) + "）。\r送信できる本文は " +
               kilobytes(kMaxBodyBytes) + " までです。";
    const auto bytes = records::readWholeFile(file);
    if (!bytes)
        return "メール本文のファイルを読めません。\r" + file.string();
    // The read goes by path again after the descriptor was closed, so the size is tested a second
    // time on the bytes actually held.
    if (bytes->size() > kMaxBodyBytes) // grown since
        return "メール本文が大きすぎるため、送信できません（" + kilobytes(bytes->size()) + "）。\r送信できる本文は " +
               kilobytes(kMaxBodyBytes) + " までです。";
    std::string text;
    try {
        text = codec::fromCp932(*bytes);
    } catch (const codec::CodecError&) {
        return "メール本文に文字として読めないデータが含まれているため、送信できません。\r"
               "メール準備で本文を作り直してください。";
    }
    const bool control = std::any_of(text.begin(), text.end(), [](char c) {
        // The bytes of a multi-byte UTF-8 character are all 0x80 or above and pass. Without the
        // unsigned cast they could be negative and count as control characters.
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t' && u != '\r' && u != '\n') || u == 0x7F;
    });
    if (control)
        return "メール本文に文字として読めないデータ（制御文字）が含まれているため、送信できません。\r"
               "メール準備で本文を作り直してください。";
    std::string status;
    readMailBody(storedPath, "", elhbDir, lines, status);
    if (status != "OK")
        return "メール本文のファイルを読めません。\r" + file.string();
    // Counted on the whole decoded text, not on the lines that readMailBody delivered.
    if (lineCount(text) > kMailBodyMaxLines) {
        lines.clear();
        return "メール本文が 9,999 行を超えているため、送信できません。";
    }
    // all_of is true for an empty list, so a body without lines is refused here as well.
    if (std::all_of(lines.begin(), lines.end(), blankLine)) {
        lines.clear();
        return "メール本文が空です（空白と改行しかありません）。\rメール準備で本文を入力してください。";
    }
    return {};
}

std::string checkMailOf(db::Database& db, const std::string& mailNo, std::string_view elhbDir, CheckedMail& mail) {
    MailMstRec row;
    if (!findMailMstRec(db, mailNo, row))
        return "該当№のデータはありません。";
    // Number and subject are filled in before the check, so they are set even when a reason comes
    // back. An unknown number leaves `mail` untouched.
    mail.number = row.EmlBan;
    mail.subject = foundation::SP_TrimBlanks(row.KihMem);
    return checkMailText(mail.subject, foundation::SP_TrimBlanks(row.HbnFnm), elhbDir, mail.lines);
}

} // namespace tmv::mail
