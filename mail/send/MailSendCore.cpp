/*
 * Stores the send screen's values and the test-send values in fixed-width parameter records, fills
 * the record that hands a job over, and decides when a test send is refused. One field table per
 * record serves both reading and writing, so a value is read from the bytes it was written to. No
 * state is kept between calls.
 */
#include "mail/send/MailSendCore.h"

#include "foundation/TextUtil.h"
#include "mail/send/PrmFields.h"
#include "platform/codec/Cp932.h"

namespace tmv::mail {
namespace {

// Offset, width and member: the fields lie end to end, so the last, at 34 with 4 bytes, ends at
// byte 38. Moving one changes how files already saved are read.
constexpr PrmField<MailSendPrmRec> kSendFields[] = {
    {0, 12, &MailSendPrmRec::mailNo}, {12, 1, &MailSendPrmRec::listMode}, {13, 4, &MailSendPrmRec::shop},
    {17, 1, &MailSendPrmRec::range},  {18, 4, &MailSendPrmRec::n},        {22, 4, &MailSendPrmRec::from},
    {26, 4, &MailSendPrmRec::to},     {30, 4, &MailSendPrmRec::batch},    {34, 4, &MailSendPrmRec::minutes},
};

constexpr PrmField<TestSendPrmRec> kTestFields[] = {
    {0, 1, &TestSendPrmRec::target, false},
    {1, 64, &TestSendPrmRec::address},
};

} // namespace

MailSendPrmRec readMailSendPrm(const std::filesystem::path& file) {
    MailSendPrmRec v;
    readPrmFields(file, MailSendPrmRec::kRecordLength, kSendFields, v);
    return v;
}

std::string writeMailSendPrm(const std::filesystem::path& file, const MailSendPrmRec& v) {
    return writePrmFields(file, MailSendPrmRec::kRecordLength, kSendPrmName, kSendFields, v);
}

TestSendPrmRec readTestSendPrm(const std::filesystem::path& file) {
    TestSendPrmRec v;
    readPrmFields(file, MailSendPrmRec::kRecordLength, kTestFields, v);
    return v;
}

std::string writeTestSendPrm(const std::filesystem::path& file, const TestSendPrmRec& v) {
    return writePrmFields(file, MailSendPrmRec::kRecordLength, kTestPrmName, kTestFields, v);
}

void fillSendHandOver(foundation::HandOverRec& record, std::string_view code,
                      const foundation::SysSettings& settings, const SendScreenValues& v) {
    // Has to run before the slots are filled. It empties slots 0 to 16, so 17 and 24 are cleared
    // by hand below.
    foundation::SP_ClearHandOver(record);
    record.slot[0] = std::string(kSendProgramCode);
    record.slot[1] = code == "LPT" && settings.debugFlag == 1 ? std::string("SCR") : std::string(code);
    record.slot[2] = "OUT";
    record.slot[3] = settings.outputFile;
    record.slot[4] = v.mailNo;
    record.slot[5] = v.mailNo;
    record.slot[11] = v.range;
    record.slot[12] = v.n;
    record.slot[13] = v.from;
    record.slot[14] = v.to;
    for (std::size_t i = 15; i <= 17; ++i)
        record.slot[i].clear();
    record.slot[18] = v.batch;
    record.slot[19] = v.minutes;
    record.slot[20] = v.subject;
    // Cuts by bytes: "0012 Main" gives "0012", and an empty item gives an empty slot.
    record.slot[21] = v.shopItem.substr(0, 4);
    record.slot[22] = v.shopItem;
    record.slot[23] = "0";
    record.slot[24].clear();
}

bool providerRefusesTest(std::string_view account, std::string_view target, std::string_view address,
                         std::string_view providerDomain) {
    // An empty domain switches the rule off; without this test, find would match any account.
    if (providerDomain.empty() || std::string_view(account).find(providerDomain) == std::string_view::npos)
        return false;
    // A blank target counts as the shop's own address and is refused here too.
    if (target != "2")
        return true;
    return foundation::SP_TrimBlanks(address) == foundation::SP_TrimBlanks(account);
}

} // namespace tmv::mail
