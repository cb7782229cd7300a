#include "tests/mail/send/SendFixture.h"

#include "extraction/KeyFile.h"
#include "extraction/MasterSchema.h"
#include "mail/prepare/MailBody.h"
#include "mail/prepare/MailMaster.h"
#include "platform/codec/Cp932.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tmv::test {
namespace fs = std::filesystem;

SendSystem::SendSystem() {
    for (const char* d : {"DATA", "ELHB", "ELDT", "ELOG", "LOCAL"})
        fs::create_directories(system() / d);
    master = db::Database::open(system() / "DATA" / "TMV_MST.MDB", db::Database::Mode::ReadWriteCreate);
    extraction::createMasterSchema(master);
    work = db::Database::open(system() / "LOCAL" / "TMV_TRN.MDB", db::Database::Mode::ReadWriteCreate);
    work.attach(system() / "DATA" / "TMV_MST.MDB", "master");
}

void SendSystem::addMail(const std::string& number, const std::string& subject,
                         const std::vector<std::string>& body, const std::vector<std::string>& members) {
    mail::MailMstRec rec;
    rec.EmlBan = number;
    rec.KihMem = subject;
    rec.HbnFnm = dir("ELHB") + mail::mailBodyFileName(number);
    mail::SP_StoreMailMstRec(master, rec, mail::StoreMode::Add);
    std::string status;
    mail::SP_WriteMailBody(rec.HbnFnm, body, status);
    ASSERT_EQ(status, "OK");
    extraction::ExtractKeyFileWriter writer([] { return std::string("20260101000000"); });
    for (const auto& m : members)
        writer.add(m);
    writer.save(dir("ELDT") + "EM" + number + ".DAT");
}

void SendSystem::addCustomers(const std::vector<TestCustomer>& customers) {
    for (const auto& c : customers)
        master.execute(
            "INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhNamZ, M1KhNamH, M1EmaAdr, M1MisBan, M1KikBan)"
            " VALUES (?, ?, ?, ?, ?, ?)",
            {c.member, c.name, c.kana, c.address, c.shop, c.terminal});
}

void SendSystem::addShop(const std::string& code, const std::string& from, int port,
                         const std::string& auth) {
    settings::storeShopMstRec(master, testShop(code, from, port, auth));
}

mail::EngineContext SendSystem::context() {
    mail::EngineContext ctx{master, work, dir("ELHB"), dir("ELDT"), dir("ELOG"), "TMVL020",
                            {},     {},   {},          {},          {},          {}, false};
    ctx.extras.connectTimeoutMs = 2000;
    ctx.extras.messageTimeoutMs = 5000;
    ctx.notify = [this](const std::string& text) { notices.push_back(text); };
    ctx.localDir = dir("LOCAL");
    return ctx;
}

std::string SendSystem::historyDate(const std::string& mail, const std::string& member) {
    const auto v = master.scalar(
        "SELECT MCPrnYMD FROM \"MC_お客様メール履歴\" WHERE MCEmlBan = ? AND MCKaiBan = ?", {mail, member});
    return v ? std::get<std::string>(*v) : std::string("none");
}

std::int64_t SendSystem::counter(const std::string& member) {
    const auto v = master.scalar("SELECT M1SakEka FROM \"M1_お客様マスタ\" WHERE M1KaiBan = ?", {member});
    return v && std::holds_alternative<std::int64_t>(*v) ? std::get<std::int64_t>(*v) : -1;
}

std::int64_t SendSystem::mailCount(const std::string& mail) {
    const auto v = master.scalar("SELECT M6PrnKaz FROM \"M6_メールマスタ\" WHERE M6EmlBan = ?", {mail});
    return v && std::holds_alternative<std::int64_t>(*v) ? std::get<std::int64_t>(*v) : -1;
}

std::vector<std::string> SendSystem::logLines() {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(system() / "ELOG"))
        if (entry.path().filename().string().rfind("ELG", 0) == 0)
            out = mail::readMonthLog(entry.path()).lines;
    return out;
}

settings::ShopMstRec testShop(const std::string& code, const std::string& from, int port,
                              const std::string& auth) {
    settings::ShopMstRec shop;
    shop.M3ShpCod = code;
    shop.M3ShpNam = "本店";
    shop.M3EmaAdr = from;
    shop.M3EmaSMP = "127.0.0.1";
    shop.M3EmaPOP = "shop@example.jp";
    shop.M3EmaPsw = "peer-secret";
    shop.M3SMTP2008 = auth;
    shop.M3PORT2008 = std::to_string(port);
    return shop;
}

mail::SmtpSenderRec senderFor(const SmtpPeer& peer, const std::string& from) {
    mail::SmtpSenderRec s;
    s.from = from;
    s.server = "127.0.0.1";
    s.port = peer.port();
    s.auth = "0";
    return s;
}

} // namespace tmv::test
