// The check of a mail's subject and body that every sending program makes
// once, before its first message (TMVL020, TMVL200 and WBXL020): a mail whose
// body cannot be read as text, is too large, holds nothing but blanks, or
// whose subject is blank or would break the message header is not sent, and
// the user is told why.
//
// The body file is sized before it is read, so a huge file costs no memory;
// it must be CP932 text (tab, CR and LF the only control characters) of at
// most kMaxBodyBytes bytes and at most 9,999 lines, with at least one line
// that is not blank. Nothing is written.
#pragma once

#include "mail/prepare/MailBody.h"
#include "platform/db/Database.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tmv::mail {

// The largest body the senders take (twice what the body editor holds).
inline constexpr std::uintmax_t kMaxBodyBytes = 64 * 1024;

// The subject and the body lines of a mail that passed the check.
struct CheckedMail {
    std::string number, subject; // the subject trimmed
    MailBodyLines lines;
};

// Checks the trimmed subject and the body file (stored path, read from the
// body folder). "" when the mail may be sent (`lines` then holds the body),
// else the reason for the user.
std::string checkMailText(const std::string& subject, std::string_view storedPath, std::string_view elhbDir,
                          MailBodyLines& lines);

// The same for the row of M6_メールマスタ of the mail number.
std::string checkMailOf(db::Database& db, const std::string& mailNo, std::string_view elhbDir, CheckedMail& mail);

} // namespace tmv::mail
