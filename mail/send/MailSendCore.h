// The screen-free parts of the mail sending program TMVL020: its remembered
// screen values (TMVL020.PRM), the test-send values (TMVL020.PR2), the
// hand-over record it writes for a job, and the provider rule of the test
// send. The screens and the program (MailSend.h) call these.
#pragma once

#include "foundation/HandOver.h"
#include "foundation/SysStartUp.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace tmv::mail {

inline constexpr std::string_view kSendProgramCode = "TMVL020";
inline constexpr std::string_view kSendListProgramCode = "TMVL100P";
inline constexpr std::string_view kAutoSenderCode = "TMVL200";
inline constexpr std::string_view kSendPrmName = "TMVL020.PRM";
inline constexpr std::string_view kTestPrmName = "TMVL020.PR2";
// The default provider domain of the test-send refusal (a per-user setting).
inline constexpr std::string_view kDefaultProviderDomain = "@gmail.com";

// Record 1 of TMVL020.PRM (record length 2560, 38 bytes used, CP932,
// blank-padded; the rest of the record is never written).
struct MailSendPrmRec {
    static constexpr std::size_t kRecordLength = 2560;
    std::string mailNo;   // 12
    std::string listMode; // 1
    std::string shop;     // 4
    std::string range;    // 1
    std::string n;        // 4
    std::string from, to; // 4 each
    std::string batch;    // 4
    std::string minutes;  // 4
};
// A missing or short file reads as blanks; texts are trimmed.
MailSendPrmRec readMailSendPrm(const std::filesystem::path& file);
// Each text cut to its field. "" when written, else the reason (Japanese).
std::string writeMailSendPrm(const std::filesystem::path& file, const MailSendPrmRec& values);

// Record 1 of TMVL020.PR2 (record length 2560): target char[1], address char[64].
struct TestSendPrmRec {
    std::string target;  // as stored ("2" the typed address; anything else the shop's)
    std::string address; // trimmed
};
TestSendPrmRec readTestSendPrm(const std::filesystem::path& file);
std::string writeTestSendPrm(const std::filesystem::path& file, const TestSendPrmRec& values);

// What the send screen holds when a job is handed over.
struct SendScreenValues {
    std::string mailNo, range, n, from, to, batch, minutes;
    std::string shopItem; // the chosen shop item, "" when none
    std::string subject;  // the mail's subject, trimmed
};
// Slots 0 to 16 emptied, then filled as the sending program hands a job over
// (code "SOU", "TES", "SCR" or "LPT"; "LPT" becomes "SCR" in debug mode).
void fillSendHandOver(foundation::HandOverRec& record, std::string_view code,
                      const foundation::SysSettings& settings, const SendScreenValues& values);

// True when the test send must be refused for a shop whose account holds the
// provider domain (case counting): to the shop's own address (target other
// than "2"), or to a typed address equal to the account (both trimmed).
bool providerRefusesTest(std::string_view account, std::string_view target, std::string_view address,
                         std::string_view providerDomain);

} // namespace tmv::mail
