#include "mail/send/MailSendCore.h"

#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FixedRecord.h"

namespace tmv::mail {
namespace {

std::string trimmed(std::string_view text) {
    return foundation::SP_TrimBlanks(text);
}

void put(records::FixedRecord& record, std::size_t offset, std::size_t width, const std::string& text) {
    record.setText(offset, width, codec::cutBytes(text, width));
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
    records::FixedRecord record(MailSendPrmRec::kRecordLength);
    if (!records::readRecord(file, 1, record))
        record.bytes().assign(MailSendPrmRec::kRecordLength, ' ');
    try {
        put(record, 0, 12, v.mailNo);
        put(record, 12, 1, v.listMode);
        put(record, 13, 4, v.shop);
        put(record, 17, 1, v.range);
        put(record, 18, 4, v.n);
        put(record, 22, 4, v.from);
        put(record, 26, 4, v.to);
        put(record, 30, 4, v.batch);
        put(record, 34, 4, v.minutes);
        records::writeRecord(file, 1, record);
    } catch (const std::exception& e) {
        return std::string(kSendPrmName) + " に書き込めませんでした。\n" + e.what();
    }
    return {};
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
    records::FixedRecord record(MailSendPrmRec::kRecordLength);
    if (!records::readRecord(file, 1, record))
        record.bytes().assign(MailSendPrmRec::kRecordLength, ' ');
    try {
        put(record, 0, 1, v.target);
        put(record, 1, 64, v.address);
        records::writeRecord(file, 1, record);
    } catch (const std::exception& e) {
        return std::string(kTestPrmName) + " に書き込めませんでした。\n" + e.what();
    }
    return {};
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
