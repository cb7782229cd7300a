/*
 * Holds one constant table that pairs a print program's code with its settings and its report
 * function, and answers lookups from it. The start routine takes a code, finds the entry and hands
 * settings and function to the skeleton, which runs the job. Both halves come from the same entry,
 * so they cannot disagree.
 */
#include "reports/Reports.h"

#include <array>

namespace tmv::reports {

namespace {

struct Entry {
    PrintProgram program;
    std::string (*module)(ReportRun&);
};

// The array size must equal the number of entries: a larger size would add entries with an empty
// code and a null function, which a lookup of "" would find.
const std::array<Entry, 12> kPrograms = {{
    {{"TMVP410P", "お客様内容を印刷しています。", 1, Variant::Plain, true}, &SP_PrintCustContents},
    {{"TMVP400P", "お客様一覧を印刷しています。", 2, Variant::Plain, true}, &SP_PrintCustList},
    {{"TMVP510P", "お客様ＤＭ履歴を印刷しています。", 1, Variant::Plain, true}, &SP_PrintDmHistory},
    {{"TMVP520P", "お客様メール履歴を印刷しています。", 1, Variant::Plain, true}, &SP_PrintMailHistory},
    {{"TMVA010P", "お客様情報を印刷しています。", 1, Variant::Plain, true}, &SP_PrintCustRange},
    {{"TMVE010P", "店情報を印刷しています。", 1, Variant::Plain, false}, &SP_PrintShopList},
    {{"TMVD100P", "ＤＭ対象者一覧表を印刷しています。", 2, Variant::AnswerWait, false}, &SP_DmTargetList},
    {{"TMVL100P", "メール対象者一覧表を印刷しています。", 2, Variant::AnswerWait, false}, &SP_MailTargetList},
    {{"TMVD010P", "DM情報を印刷しています。", 1, Variant::Answer, false}, &SP_DmContentsList},
    {{"TMVL010P", "メール情報を印刷しています。", 1, Variant::Answer, false}, &SP_MailContentsList},
    {{"TMVP170P", "ＤＭ発送履歴を印刷しています。", 2, Variant::AnswerWait, false}, &SP_PrintDmSendHistory},
    {{"TMVP270P", "メール発送履歴を印刷しています。", 2, Variant::AnswerWait, false}, &SP_PrintMailSendHistory},
}};

const Entry* find(std::string_view code) {
    for (const Entry& e : kPrograms)
        if (e.program.code == code)
            return &e;
    return nullptr;
}

} // namespace

const PrintProgram* printProgram(std::string_view code) {
    const Entry* e = find(code);
    return e ? &e->program : nullptr;
}

ReportModule reportModule(std::string_view code) {
    const Entry* e = find(code);
    if (!e)
        return {};
    return e->module;
}

int printProgramMain(std::string_view code) {
    const PrintProgram* program = printProgram(code);
    if (!program)
        return 1;
    // Does not return, so a known code needs no return value here.
    runPrintProgram(*program, reportModule(code));
}

} // namespace tmv::reports
