// What the road tests of the senders share (TimedRoadTest, SendKillTest,
// SendBreakTest): the chosen customers,
// customer numbers, the shop row on the loopback peer, the mail row with its
// body, the hand-over of the sending program to the tray sender, the
// remembered values of a send to everyone not yet sent, and the test clock of
// the programs started afterwards.
#pragma once

#include "extraction/KeyFile.h"
#include "foundation/HandOver.h"
#include "mail/prepare/MailBody.h"
#include "mail/prepare/MailMaster.h"
#include "mail/send/MailSendCore.h"
#include "platform/db/Database.h"
#include "settings/ShopMaster.h"
#include "tests/launcher/Fixture.h"
#include "tests/mail/send/SendFixture.h"
#include "tests/support/SmtpPeer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tmv::test::sendroad {

// Member number i, seven digits.
inline std::string member(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "%07d", i);
    return text;
}

// A peer on a port the shop row can hold (four digits).
inline SmtpPeerOptions lowPort() {
    SmtpPeerOptions o;
    o.lowPort = true;
    return o;
}

// Shop 0001 "本店", sending without login through 127.0.0.1:`port`.
inline void addShop(db::Database& master, int port) {
    settings::storeShopMstRec(master, testShop("0001", "shop@example.jp", port));
}

// The mail row `number` with its body file in <system>/ELHB.
inline void addMailRow(db::Database& master, const std::filesystem::path& system, const std::string& number,
                       const std::string& subject, const std::vector<std::string>& body) {
    mail::MailMstRec rec;
    rec.EmlBan = number;
    rec.KihMem = subject;
    rec.HbnFnm = (system / "ELHB" / mail::mailBodyFileName(number)).string();
    mail::SP_StoreMailMstRec(master, rec, mail::StoreMode::Add);
    std::string status;
    mail::SP_WriteMailBody(rec.HbnFnm, body, status);
}

// The hand-over of the sending program to the tray sender: mail 00007 from
// shop 0001, `batch` customers every `minutes` minutes.
inline foundation::HandOverRec trayJob(const std::string& batch, const std::string& minutes) {
    foundation::HandOverRec job;
    job.slot[4] = "00007";
    job.slot[18] = batch;
    job.slot[19] = minutes;
    job.slot[21] = "0001";
    job.slot[23] = "0";
    return job;
}

// TMVL020.PRM for mail 00007 from shop 0001 to every customer not yet sent;
// "" when written.
inline std::string writeSendToRestPrm(const std::filesystem::path& file) {
    mail::MailSendPrmRec prm;
    prm.mailNo = "00007";
    prm.listMode = "1";
    prm.shop = "0001";
    prm.range = "2";
    return mail::writeMailSendPrm(file, prm);
}

// The clock of every program started from now on: `start` ("YYYY/MM/DD
// hh:mm:ss") at this moment, running `speed` times as fast.
inline void setProgramClock(const char* start, double speed) {
    setenv("TMV_TEST_CLOCK_START", start, 1);
    char anchor[64];
    std::snprintf(anchor, sizeof anchor, "%.3f",
                  std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
    setenv("TMV_TEST_CLOCK_ANCHOR", anchor, 1);
    setenv("TMV_TEST_CLOCK_SPEED", std::to_string(speed).c_str(), 1);
}

// `count` customers (member numbers 1…count, shop 0001, terminal 01) with the
// addresses `address` answers, all of them chosen for mail 00007 (its key
// file in <system>/ELDT), in one transaction.
inline void addChosenCustomers(db::Database& master, const std::filesystem::path& system, int count,
                               const std::function<std::string(int)>& address) {
    db::Transaction tx(master);
    extraction::ExtractKeyFileWriter keys([] { return std::string("20261201000000"); });
    for (int i = 1; i <= count; ++i) {
        master.execute("INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhNamZ, M1EmaAdr, M1MisBan, M1KikBan)"
                       " VALUES (?, ?, ?, '0001', '01')",
                       {member(i), "客" + std::to_string(i), address(i)});
        keys.add(member(i));
    }
    tx.commit();
    keys.save(system / "ELDT" / "EM00007.DAT");
}

// Forgets the test clock and ends every sender the test may have left running.
inline void endSendersAndClock(const InstalledHome& pc) {
    for (const char* name : {"TMV_TEST_CLOCK_START", "TMV_TEST_CLOCK_ANCHOR", "TMV_TEST_CLOCK_SPEED",
                             "TMV_TEST_CLOCK_ANCHOR_FILE", "TMV_DRIVE_TMVL020"})
        unsetenv(name);
    for (const char* code : {"TMVL020", "TMVL040", "TMVL200"})
        while (const int pid = runningProgram(pc.programs() / code))
            endProgram(pid);
}

// The clock of every program started from now on, held at `start` until
// releaseProgramClock(`anchorFile`), then running `speed` times as fast: a
// test lets the chain reach the state it looks at before the clock moves,
// however slowly the programs start.
inline void holdProgramClock(const char* start, double speed, const std::filesystem::path& anchorFile) {
    setProgramClock(start, speed);
    std::filesystem::remove(anchorFile);
    setenv("TMV_TEST_CLOCK_ANCHOR_FILE", anchorFile.c_str(), 1);
}

// Starts the held clock at this moment for every program that shares it: the
// anchor is written beside the file and renamed into place, so that no
// program reads half of it.
inline void releaseProgramClock(const std::filesystem::path& anchorFile) {
    char anchor[64];
    std::snprintf(anchor, sizeof anchor, "%.3f\n",
                  std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
    const std::filesystem::path part = anchorFile.string() + ".part";
    if (std::FILE* out = std::fopen(part.c_str(), "w")) {
        std::fputs(anchor, out);
        std::fclose(out);
    }
    std::filesystem::rename(part, anchorFile);
}

} // namespace tmv::test::sendroad
