// The report modules of the print programs and the table of the programs.
//
// Each module is called once by the skeleton (PrintJob.h) between the page
// writer's open and its close, prints its pages through the ReportRun, and
// stops at the first "BR" (the user broke off) or "NG" of the writer.
//
//   TMVA010P  customer cards of a member-number range (slots 4, 5)
//   TMVE010P  shop information of a shop-code range (slots 4, 5); the
//             password shows only as asterisks of its length
//   TMVP410P  conditions page and one card per extracted customer
//   TMVP400P  customer list, one to four rows per customer (slots 15 to 17)
//   TMVP510P  a customer's DM history, TMVP520P its mail history
//   TMVD100P  customers of a DM number, TMVL100P of a mail number, by the
//             selection mode of slot 11
//   TMVD010P  contents of the DM numbers of a range (slots 4, 5): data, memo,
//             conditions or the analysis set's external data; TMVL010P the
//             same for mail numbers, with the body
//   TMVP170P  DM sending history with totals, TMVP270P mail sending history
//
// The customer reports read the customers that the report dialog extracted
// (TMVP010.KEY) and its conditions (TMVP010.KQX) in the local folder, sorted by
// slot 6 (1 to 14; any other value sorts by member number) in the order of
// slot 7. Queries bind every value from the hand-over record and the rows.
#pragma once

#include "extraction/CondDescribe.h"
#include "extraction/CustMstRec.h"
#include "reports/PrintJob.h"

#include <string>
#include <vector>

namespace tmv::reports {

// The programs, by code; nullptr for a code that is not one of them.
const PrintProgram* printProgram(std::string_view code);
// The report module of a program.
ReportModule reportModule(std::string_view code);

// The condition lines of a description (group, item, mode and value, each
// followed by a blank; classification rows list their chosen items as
// "NN:name ").
std::vector<std::string> SP_ExtractCondToLines(const extraction::CondDescRows& rows,
                                               const extraction::ClassNames& names);

// The customer card of `rec` from the line after run.lineCounter on; "OK",
// "BR" or "NG".
std::string SP_PrintCustCard(ReportRun& run, const extraction::CustMstRec& rec);
// The card's classification text of group g (1 to 4) for the code, "" when
// the code is 0 or empty; a code without a named item gives the group's name
// alone.
std::string classGroupText(const extraction::ClassNames& names, int group, std::string_view code);

// The customer list's first row, and the DM target list's and the mail target
// list's customer line (for the width checks of tests and tools).
std::string custListFirstRow(std::int64_t seq, const extraction::CustMstRec& rec);
std::string dmTargetLine(std::int64_t seq, const extraction::CustMstRec& rec);
std::string mailTargetLine(std::int64_t seq, const extraction::CustMstRec& rec);

std::string SP_PrintCustRange(ReportRun& run);    // TMVA010P
std::string SP_PrintShopList(ReportRun& run);     // TMVE010P
std::string SP_PrintCustContents(ReportRun& run); // TMVP410P
std::string SP_PrintCustList(ReportRun& run);     // TMVP400P
std::string SP_PrintDmHistory(ReportRun& run);    // TMVP510P
std::string SP_PrintMailHistory(ReportRun& run);  // TMVP520P
std::string SP_DmTargetList(ReportRun& run);      // TMVD100P
std::string SP_MailTargetList(ReportRun& run);    // TMVL100P
std::string SP_DmContentsList(ReportRun& run);       // TMVD010P
std::string SP_MailContentsList(ReportRun& run);     // TMVL010P
std::string SP_PrintDmSendHistory(ReportRun& run);   // TMVP170P
std::string SP_PrintMailSendHistory(ReportRun& run); // TMVP270P

} // namespace tmv::reports

namespace tmv::reports {
// The start routine of the print program `code` (one of the table); never
// returns for a code of the table.
int printProgramMain(std::string_view code);
} // namespace tmv::reports
