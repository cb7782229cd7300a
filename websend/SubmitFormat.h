// The submission mails to the delivery service: plain-text bodies of tagged
// lines, CR LF after every line. A mail is the header (the prepared mail and
// the send options) followed by at most 500 recipient records; a submission
// of more records repeats the whole header in every mail.
//
// Header:  "0:"<account key> "1:"<mail number> "2:"<records of the whole
//          submission> "3:"<YYYY/MM/DD HH:MM:SS> "4:全て" "5:"<sender>
//          "6:DUMMY" "7:"<subject> "8:"<nnn>":"<body line> ... "X:"<special
//          day 0/1/2> "G:"<day offset -99..+99> "9:"
// Record:  "S:" then the used fields among "A:" name, "B:" family name (with
//          its full-width blank), "C:" reading, "D:" family reading, "K:"
//          member number, "L:" shop-terminal-member, "E:" address; "Y:" the
//          birth date (birthday sending) or "Z:" the first-visit date
//          (first-visit sending); "@:".
//
// Placeholders are the one table of mail/prepare/Placeholders.h: every
// written form is folded into the full-width capital form before anything
// is sent; A, B, C, D and K are sent only when the folded subject or body
// uses them, L and E always.
//
// Cleaning: every double quote, apostrophe and control character of a line
// (names, addresses, subject and body alike) becomes a half-width blank, so
// no value can split a tagged line or forge a record.
#pragma once

#include "extraction/CustMstRec.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::websend {

inline constexpr std::size_t kRecordsPerMail = 500;
// A header has room for 7 fixed lines, the body lines and 3 closing lines.
inline constexpr std::size_t kHeaderMaxLines = 5000;
inline constexpr std::size_t kMaxBodyLines = kHeaderMaxLines - 10;

// Used-field flags in the order A, B, C, D, K, L, E.
using FieldFlags = std::array<bool, 7>;

struct FoldedMail {
    std::string subject;
    std::vector<std::string> body;
    FieldFlags used{};
};
// Folds every written form of a placeholder into its canonical form.
std::string foldMarks(std::string_view text);
// SP_WebSendFoldMarks: the folded body and subject and the used-field flags.
FoldedMail foldMail(std::string_view subject, const std::vector<std::string>& body);

// A line as it goes to the service: quotes, apostrophes and control
// characters replaced by half-width blanks.
std::string cleanLine(std::string_view line);

// The subject of a mail row as it is submitted: trimmed, cleaned, trimmed
// again (a subject of nothing but tabs is blank).
std::string submittedSubject(std::string_view stored);

// The send options of the screen.
struct SubmitOptions {
    std::string dateYmd;   // "YYYYMMDD"
    std::string hour;      // "00".."23"
    std::string minute;    // "00", "15", "30", "45"
    int specialDay = 0;    // 0 none, 1 birthday, 2 first-visit date
    std::string dayOffset; // "-99".."+99" as shown
    std::string sender;    // the sender address as typed
};

struct HeaderValues {
    std::string accountKey; // last eight characters of the account number
    std::string mailNo;     // M6EmlBan as stored
    long recordCount = 0;   // records of the whole submission
    SubmitOptions options;
    const FoldedMail* mail = nullptr;
};
// SP_WebSendBuildHeader: the header lines (not cleaned yet).
std::vector<std::string> headerLines(const HeaderValues& values);

// The values of a record's fields.
struct RecordValues {
    std::string a, b, c, d, k, l, e;
};
RecordValues recordValues(const extraction::CustMstRec& customer);
// SP_WebSendPutRecipient's record lines (not cleaned yet).
std::vector<std::string> recordLines(const extraction::CustMstRec& customer, const FieldFlags& used,
                                     int specialDay);

// The text of one mail: the header lines and the records' lines, each line
// cleaned and ended by CR LF.
std::string mailText(const std::vector<std::string>& header,
                     const std::vector<const std::vector<std::string>*>& records);

// "ネットで送信(<account number>)".
std::string submissionSubject(std::string_view accountNo);

} // namespace tmv::websend
