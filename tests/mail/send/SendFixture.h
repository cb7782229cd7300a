// A system folder with a master and a work database, one prepared mail with
// its body and key file, and the customers chosen for it, for the tests of
// the send engine and the sending program.
#pragma once

#include "mail/send/SendEngine.h"
#include "settings/ShopMaster.h"
#include "tests/support/SmtpPeer.h"
#include "tests/support/TempHome.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tmv::test {

struct TestCustomer {
    std::string member, name, kana, address;
    std::string shop = "0001", terminal = "01";
};

class SendSystem {
public:
    SendSystem();
    std::filesystem::path system() const { return home / "SYS"; }
    std::string dir(const char* name) const { return (system() / name).string() + "/"; }

    // Mail row, body file HN<n>.TXT and the key file of the customers given.
    void addMail(const std::string& number, const std::string& subject, const std::vector<std::string>& body,
                 const std::vector<std::string>& members);
    void addCustomers(const std::vector<TestCustomer>& customers);
    // The shop row with the peer's port.
    void addShop(const std::string& code, const std::string& from, int port, const std::string& auth = "0");

    mail::EngineContext context();
    std::string historyDate(const std::string& mail, const std::string& member);
    std::int64_t counter(const std::string& member); // M1SakEka, -1 for Null
    std::int64_t mailCount(const std::string& mail); // M6PrnKaz
    std::vector<std::string> logLines();             // the month's send log, UTF-8

    TempHome home;
    db::Database master, work;
    std::vector<std::string> notices;
};

mail::SmtpSenderRec senderFor(const SmtpPeer& peer, const std::string& from = "shop@example.jp");

// Shop `code` "本店" sending from `from` through 127.0.0.1:`port`, the
// account shop@example.jp with its password, authentication `auth`.
settings::ShopMstRec testShop(const std::string& code, const std::string& from, int port,
                              const std::string& auth = "0");

} // namespace tmv::test
