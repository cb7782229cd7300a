#include "mail/send/MailSendCore.h"

#include "foundation/TextUtil.h"
#include "mail/prepare/PrmFile.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FixedRecord.h"

namespace tmv::mail {
namespace {

std::string trimmed(std::string_view text) {
    return foundation::SP_TrimBlanks(text);
}

} // namespace

MailSendPrmRec readMailSendPrm(const std::filesystem::path& file) {
    MailSendPrmRec v;
    records::FixedRecord record(MailSendPrmRec::kRecordLength);
    if (!records::readRecord(file, 1, record))
        return v;
    v.mailNo = trimmed(record.text(0, 12));
    v.listMode = trimmed(record.text(12, 1));
    v.shop = trimmed(record.text(13, 4));
    v.range = trimmed(record.text(17, 1));
    v.n = trimmed(record.text(18, 4));
    v.from = trimmed(record.text(22, 4));
    v.to = trimmed(record.text(26, 4));
    v.batch = trimmed(record.text(30, 4));
    v.minutes = trimmed(record.text(34, 4));
    return v;
}

std::string writeMailSendPrm(const std::filesystem::path& file, const MailSendPrmRec& v) {
    const auto fill = [&](records::FixedRecord& record) {
        putCut(record, 0, 12, v.mailNo);
        putCut(record, 12, 1, v.listMode);
        putCut(record, 13, 4, v.shop);
        putCut(record, 17, 1, v.range);
        putCut(record, 18, 4, v.n);
        putCut(record, 22, 4, v.from);
        putCut(record, 26, 4, v.to);
        putCut(record, 30, 4, v.batch);
        putCut(record, 34, 4, v.minutes);
    };
    return writePrmRecord(file, MailSendPrmRec::kRecordLength, kSendPrmName, fill);
}

TestSendPrmRec readTestSendPrm(const std::filesystem::path& file) {
    TestSendPrmRec v;
    records::FixedRecord record(MailSendPrmRec::kRecordLength);
    if (!records::readRecord(file, 1, record))
        return v;
    v.target = record.text(0, 1);
    v.address = trimmed(record.text(1, 64));
    return v;
}

std::string writeTestSendPrm(const std::filesystem::path& file, const TestSendPrmRec& v) {
    const auto fill = [&](records::FixedRecord& record) {
        putCut(record, 0, 1, v.target);
        putCut(record, 1, 64, v.address);
    };
    return writePrmRecord(file, MailSendPrmRec::kRecordLength, kTestPrmName, fill);
}

void fillSendHandOver(foundation::HandOverRec& record, std::string_view code,
                      const foundation::SysSettings& settings, const SendScreenValues& v) {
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
    record.slot[21] = v.shopItem.substr(0, 4);
    record.slot[22] = v.shopItem;
    record.slot[23] = "0";
    record.slot[24].clear();
}

bool providerRefusesTest(std::string_view account, std::string_view target, std::string_view address,
                         std::string_view providerDomain) {
    if (providerDomain.empty() || std::string_view(account).find(providerDomain) == std::string_view::npos)
        return false;
    if (target != "2")
        return true;
    return trimmed(address) == trimmed(account);
}

} // namespace tmv::mail
