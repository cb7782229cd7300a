// The screen-free steps of the mail preparation: the checks of F12, saving a
// mail, copying a mail number, the remembered values and the print hand-over.
#include "mail/prepare/MailPrepCore.h"

#include "extraction/DmMaster.h"
#include "extraction/ExtractCondRec.h"
#include "extraction/MasterSchema.h"
#include "platform/codec/Cp932.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tmv::mail {
namespace {

namespace fs = std::filesystem;

// Takes the values of a mail edit through checking, saving, copying and the print hand-over.
// goodValues passes the checks, and the tests change single fields of it to reach one outcome at a
// time. saveMail and copyMail work on a SaveContext with the master database, the body folder, a
// source of new numbers and a callback that hears of them. A mail is a database row plus an HN
// body file, and copyMail also writes an EM condition file, so the tests look at the status
// together with the row and the files. A refused save has to leave what was stored as it was.
MailEditValues goodValues() {
    MailEditValues v;
    v.mode = std::string(kModeAdd);
    v.date = 20250401;
    v.subject = "  春のご案内  ";
    v.body = "★Ａ★様\r\nいつもありがとうございます。   \r\n";
    v.planned = "1,200";
    v.conditionsOpened = true;
    return v;
}

// Every case starts from fresh goodValues. Cases that break two rules at once pin down the order
// of the checks, because only the first message is returned.
TEST(MailEditChecks, FirstFailingCheckAnswersWithItsMessageAndFocus) {
    const std::string path = "/srv/ELHB/HN00000.TXT";
    struct Case {
        const char* what;
        std::function<void(MailEditValues&)> change;
        std::string message; // "" = passes
        // Left at Unchanged by the passing cases and by the one for unopened conditions, whose
        // message moves the focus to no field.
        EditFocus focus = EditFocus::Unchanged;
    };
    // One line more than the 9,999 a body may have.
    std::string lines10000;
    for (int i = 0; i < 10000; ++i)
        lines10000 += "x\r\n";
    // The analysis marker is refused only at the start of a subject. In the body case 髙 and ①
    // pass, since CP932 holds both, and 𠮷 on the second line is the character reported.
    const std::vector<Case> cases = {
        {"all good", [](MailEditValues&) {}, ""},
        {"no date",
         [](MailEditValues& v) {
             // The subject is emptied as well, so the answer about the date shows that the date is
             // checked before it.
             v.date = 0;
             v.subject = "";
         },
         "省略できません。", EditFocus::Date},
        {"blank subject", [](MailEditValues& v) { v.subject = "　  "; }, "見出しを入力してください",
         EditFocus::Subject},
        {"blank body", [](MailEditValues& v) { v.body = " \r\n　\r\n"; }, "本文を入力してください",
         EditFocus::Body},
        {"negative count before the random check",
         [](MailEditValues& v) {
             // Random is on too, yet the message about the sign has to win over the one about a
             // missing count.
             v.planned = "-5";
             v.random = true;
         },
         "数字以外は指定できません(マイナスも指定できません)", EditFocus::Planned},
        {"random without count",
         [](MailEditValues& v) {
             // A random choice needs a count above zero; the same empty field passes further down,
             // where random is off.
             v.planned = "";
             v.random = true;
         },
         "送信予定数を設定してください", EditFocus::Planned},
        {"random with zero",
         [](MailEditValues& v) {
             v.planned = "0";
             v.random = true;
         },
         "送信予定数を設定してください", EditFocus::Planned},
        {"keep all with empty count", [](MailEditValues& v) { v.planned = ""; }, ""},
        {"new mail without conditions", [](MailEditValues& v) { v.conditionsOpened = false; },
         "抽出条件を１度は確認してください"},
        {"changed mail without conditions",
         [](MailEditValues& v) {
             // Only a new mail demands that the conditions were opened; a changed one may be saved
             // without.
             v.conditionsOpened = false;
             v.mode = std::string(kModeModify);
         },
         ""},
        {"analysis marker first", [](MailEditValues& v) { v.subject = "分析セット：春"; },
         "分析セット：という文字は使用できません", EditFocus::Subject},
        {"analysis marker later", [](MailEditValues& v) { v.subject = "春の分析セット：結果"; }, ""},
        {"subject CP932 cannot hold", [](MailEditValues& v) { v.subject = "春😀"; },
         "見出しに保存できない文字「😀」があります。\n別の文字に置き換えてください。", EditFocus::Subject},
        {"body CP932 cannot hold", [](MailEditValues& v) { v.body = "髙橋様 ①\r\n𠮷野家\r\n"; },
         "本文に保存できない文字「𠮷」があります。\n別の文字に置き換えてください。", EditFocus::Body},
        {"body of 10,000 lines", [&](MailEditValues& v) { v.body = lines10000; },
         "本文が 10,000 行あります。\n本文は 9,999 行までです。", EditFocus::Body},
    };
    for (const Case& c : cases) {
        MailEditValues v = goodValues();
        c.change(v);
        const EditCheck check = validateMailEdit(v, path);
        EXPECT_EQ(check.result, c.message.empty() ? "OK" : "NG") << c.what;
        EXPECT_EQ(check.message, c.message) << c.what;
        EXPECT_EQ(check.focus, c.focus) << c.what;
    }
    // The input is good and only the path is at fault: 1 + 180 + 17 = 198 characters, too long for
    // a place that is stored in the mail's row.
    const std::string wide = "/" + std::string(180, 'a') + "/ELHB/HN00000.TXT";
    const EditCheck tooWide = validateMailEdit(goodValues(), wide);
    EXPECT_EQ(tooWide.result, "NG");
    EXPECT_NE(tooWide.message.find("本文ファイルの場所が長すぎて"), std::string::npos);
}

TEST(MailEditChecks, PlannedCountDropsThousandsSeparators) {
    // Text that is no number gives 0 just like an empty field, so the result alone cannot tell the
    // two apart; validateMailEdit has to reject bad input first.
    EXPECT_EQ(plannedCount("1,200"), 1200);
    EXPECT_EQ(plannedCount(""), 0);
    EXPECT_EQ(plannedCount("abc"), 0);
}

// Gives each test a new master database, a folder for bodies and one for conditions. As the number
// series is new as well, the first number drawn is 00001.
class MailSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        master = db::Database::open(home / "TMV_MST.MDB", db::Database::Mode::ReadWriteCreate);
        extraction::createMasterSchema(master);
        elhb = (home / "ELHB").string() + "/";
        elfr = (home / "ELFR").string() + "/";
        fs::create_directories(elhb);
        fs::create_directories(elfr);
    }
    SaveContext context() {
        // The braces fill the context in order: database, body folder, number source,
        // announcement. Both lambdas hold this, so a context must not outlive its test.
        return {master, elhb, [this] { return extraction::allocHatBan(master, kMailNumberSeries); },
                [this](const std::string& n) { announced.push_back(n); }};
    }
    // COUNT gives a row even for an empty table, so there is a value to dereference.
    long rows() { return std::get<std::int64_t>(*master.scalar("SELECT COUNT(*) FROM \"M6_メールマスタ\"")); }

    test::TempHome home;
    db::Database master;
    std::string elhb, elfr;
    std::vector<std::string> announced;
};

TEST_F(MailSaveTest, ANewMailGetsTheNextNumberItsBodyAndItsRow) {
    // The empty last argument is the loaded row, which a new mail does not have.
    const SaveOutcome saved = saveMail(context(), goodValues(), {});
    ASSERT_EQ(saved.status, SaveStatus::Saved);
    EXPECT_EQ(saved.number, "00001");
    EXPECT_EQ(announced, std::vector<std::string>{"00001"});
    MailMstRec row;
    ASSERT_TRUE(findMailMstRec(master, "00001", row));
    // Shows the conversions from screen to row: "1,200" becomes 1200, the subject loses the blanks
    // at both ends, random off becomes TyuOvf "1", and the send fields stay empty or 0.
    MailMstRec expected;
    expected.EmlBan = "00001";
    expected.KihYot = "20250401";
    expected.KihMem = "春のご案内";
    expected.HbnFnm = elhb + "HN00001.TXT";
    expected.TyuYts = 1200;
    expected.TyuOvf = "1";
    EXPECT_EQ(row, expected);
    // Trailing blanks of each line are not saved; no empty last line is added.
    EXPECT_EQ(test::readFile(elhb + "HN00001.TXT"),
              codec::toCp932("★Ａ★様\r\nいつもありがとうございます。\r\n"));
    EXPECT_EQ(saveMail(context(), goodValues(), {}).number, "00002");
}

TEST_F(MailSaveTest, AChangeKeepsTheSendDataAndAVanishedRowStopsTheSave) {
    ASSERT_EQ(saveMail(context(), goodValues(), {}).status, SaveStatus::Saved);
    // Plays a send made after the first save. There is no WHERE because the table holds a single
    // row.
    master.execute("UPDATE \"M6_メールマスタ\" SET M6PrnYMD='20250405', M6PrnHMS='093000', M6PrnKaz=812");
    MailMstRec sent;
    ASSERT_TRUE(findMailMstRec(master, "00001", sent));
    MailEditValues v = goodValues();
    v.mode = std::string(kModeModify);
    v.number = "00001";
    // The last line has no line end here, but the saved file gets CR LF after it.
    v.body = "abc\r\nd";
    v.random = true;
    ASSERT_EQ(saveMail(context(), v, sent).status, SaveStatus::Saved);
    MailMstRec row;
    ASSERT_TRUE(findMailMstRec(master, "00001", row));
    EXPECT_EQ(row.PrnYMD, "20250405");
    EXPECT_EQ(row.PrnHMS, "093000");
    EXPECT_EQ(row.PrnKaz, 812);
    EXPECT_EQ(row.TyuOvf, "2");
    EXPECT_EQ(test::readFile(elhb + "HN00001.TXT"), "abc\r\nd\r\n");

    deleteMailMstRec(master, "00001");
    // The row that sent describes is gone, and the save must not bring it back as a new one. The
    // list of announced numbers stays at one entry because a change keeps its number.
    EXPECT_EQ(saveMail(context(), v, sent).status, SaveStatus::RowGone);
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(announced.size() == 1);
}

// Between the screen's reading of a mail and its F12: a send on another PC
// stays recorded, a change of the mail on another PC stops the save.
TEST_F(MailSaveTest, AChangeSavesOnlyOverTheMailAsTheScreenReadItAndKeepsASendMeanwhile) {
    ASSERT_EQ(saveMail(context(), goodValues(), {}).status, SaveStatus::Saved);
    MailMstRec loaded;
    ASSERT_TRUE(findMailMstRec(master, "00001", loaded));
    // Only send columns change after loaded was read. They do not count as a conflict, and the
    // save must keep the values in the database, not the empty ones in loaded.
    master.execute("UPDATE \"M6_メールマスタ\" SET M6PrnYMD='20250410', M6PrnHMS='101500', M6PrnKaz=30");
    MailEditValues v = goodValues();
    v.mode = std::string(kModeModify);
    v.number = "00001";
    v.subject = "夏のご案内";
    ASSERT_EQ(saveMail(context(), v, loaded).status, SaveStatus::Saved);
    MailMstRec row;
    ASSERT_TRUE(findMailMstRec(master, "00001", row));
    EXPECT_EQ(row.KihMem, "夏のご案内");
    EXPECT_EQ(row.PrnYMD, "20250410");
    EXPECT_EQ(row.PrnHMS, "101500");
    EXPECT_EQ(row.PrnKaz, 30);

    // The own save has changed the subject, so the comparison needs the current row as its base;
    // with the old one the clerk's own change would look like another PC's.
    loaded = row;
    master.execute("UPDATE \"M6_メールマスタ\" SET M6KihMem='他のＰＣの見出し', M6TyuYts=5");
    const std::string body = test::readFile(elhb + "HN00001.TXT");
    v.subject = "秋のご案内";
    v.body = "別の本文\r\n";
    // Subject and body both differ from what is stored, so a body written before the conflict was
    // noticed would show up in the file.
    const SaveOutcome refused = saveMail(context(), v, loaded);
    EXPECT_EQ(refused.status, SaveStatus::ChangedMeanwhile);
    EXPECT_EQ(refused.message, "メール番号 00001 は、この画面で開いた後に他のパソコンで変更されています。\n"
                               "変更された項目：見出し、送信予定数\n"
                               "上書きしないよう、保存を中止しました。入力した内容は画面に残っています。\n"
                               "もう一度保存すると、この内容で上書きします。");
    ASSERT_TRUE(findMailMstRec(master, "00001", row));
    // The refusal hands back the row as it now stands, which serves as the base for the second
    // attempt.
    EXPECT_EQ(refused.stored, row);
    EXPECT_EQ(row.KihMem, "他のＰＣの見出し");
    EXPECT_EQ(test::readFile(elhb + "HN00001.TXT"), body);

    // Told, the clerk saves again over the row as it is now.
    ASSERT_EQ(saveMail(context(), v, refused.stored).status, SaveStatus::Saved);
    ASSERT_TRUE(findMailMstRec(master, "00001", row));
    EXPECT_EQ(row.KihMem, "秋のご案内");
    EXPECT_EQ(row.TyuYts, 1200);
    EXPECT_EQ(test::readFile(elhb + "HN00001.TXT"), codec::toCp932("別の本文\r\n"));
}

TEST_F(MailSaveTest, AnUnchangedMailIsNotRewrittenButAChangeIs) {
    ASSERT_EQ(saveMail(context(), goodValues(), {}).status, SaveStatus::Saved);
    MailMstRec stored;
    ASSERT_TRUE(findMailMstRec(master, "00001", stored));
    const fs::path body = elhb + "HN00001.TXT";
    // Comparing bytes cannot show whether a file was rewritten with the same content. A new inode
    // number can, as a rewrite puts a new file in the old one's place.
    auto inode = [](const fs::path& f) {
        struct stat st {};
        ::stat(f.c_str(), &st);
        return st.st_ino;
    };
    const auto before = inode(body);
    MailEditValues v = goodValues();
    v.mode = std::string(kModeModify);
    v.number = "00001";
    // The values still carry the blanks that saving strips, for example those after the second
    // body line. They must be compared in their saved form, or this save would rewrite the file.
    ASSERT_EQ(saveMail(context(), v, stored).status, SaveStatus::Saved);
    EXPECT_EQ(inode(body), before);
    v.body += "追記";
    // stored still fits as the base, since only the body differs and the row has stayed the same.
    ASSERT_EQ(saveMail(context(), v, stored).status, SaveStatus::Saved);
    EXPECT_NE(inode(body), before);
    EXPECT_NE(test::readFile(body).find(codec::toCp932("追記")), std::string::npos);

    extraction::ExtractCondRec cond;
    extraction::clearExtractCond(cond, extraction::Purpose::EL);
    const fs::path file = elfr + "EM00001.SYS";
    // The answer is true for new or changed conditions and false when the file already holds the
    // same ones.
    EXPECT_TRUE(storeConditions(file, cond));
    EXPECT_FALSE(storeConditions(file, cond));
    cond[extraction::slot::kSexMode] = "3";
    EXPECT_TRUE(storeConditions(file, cond));
    extraction::ExtractCondRec read;
    ASSERT_TRUE(extraction::readExtractCond(file, read, extraction::Purpose::EL));
    EXPECT_EQ(read, cond);
}

TEST_F(MailSaveTest, ANumberAlreadyTakenIsAClashThatWritesNothing) {
    MailMstRec other;
    other.EmlBan = "00001";
    other.KihMem = "他のＰＣのメール";
    // Stored without drawing from the series, so the series still gives out 00001 and runs into
    // this row.
    SP_StoreMailMstRec(master, other, StoreMode::Add);
    const SaveOutcome clash = saveMail(context(), goodValues(), {});
    EXPECT_EQ(clash.status, SaveStatus::NumberClash);
    EXPECT_EQ(clash.message, "発番エラー");
    EXPECT_EQ(clash.number, "00001");
    // The clash also has to leave the body folder untouched, or a file would lie there under
    // another mail's number.
    EXPECT_FALSE(fs::exists(elhb + "HN00001.TXT"));
    MailMstRec row;
    ASSERT_TRUE(findMailMstRec(master, "00001", row));
    EXPECT_EQ(row, other);
    EXPECT_EQ(saveMail(context(), goodValues(), {}).number, "00002"); // the next F12 takes the next number
}

TEST_F(MailSaveTest, ABodyThatCannotBeWrittenLeavesNoRow) {
    fs::create_directories(elhb + "HN00001.TXT"); // a folder in the way of the body file
    const SaveOutcome failed = saveMail(context(), goodValues(), {});
    EXPECT_EQ(failed.status, SaveStatus::BodyFailed);
    EXPECT_NE(failed.message.find("書き込めません"), std::string::npos);
    // Neither the failed body nor a row without a body may remain.
    EXPECT_EQ(rows(), 0);

    // A change whose body fails keeps the old row and the old body.
    fs::remove(elhb + "HN00001.TXT");
    // The failed save has used up 00001, so this mail gets 00002.
    ASSERT_EQ(saveMail(context(), goodValues(), {}).number, "00002");
    const std::string oldBody = test::readFile(elhb + "HN00002.TXT");
    MailMstRec before;
    ASSERT_TRUE(findMailMstRec(master, "00002", before));
    // The owner may still read and enter the folder but not create files in it. The mode is
    // restored right after the call, before any check can end the test early.
    fs::permissions(elhb, fs::perms::owner_read | fs::perms::owner_exec);
    MailEditValues v = goodValues();
    v.mode = std::string(kModeModify);
    v.number = "00002";
    v.subject = "変更後";
    const SaveOutcome denied = saveMail(context(), v, before);
    fs::permissions(elhb, fs::perms::owner_all);
    // Root writes regardless of the folder's mode, so the refusal is expected only for other
    // users.
    if (::geteuid() != 0) {
        EXPECT_EQ(denied.status, SaveStatus::BodyFailed);
        MailMstRec after;
        ASSERT_TRUE(findMailMstRec(master, "00002", after));
        EXPECT_EQ(after, before);
        EXPECT_EQ(test::readFile(elhb + "HN00002.TXT"), oldBody);
    }
}

TEST_F(MailSaveTest, ACopyTakesContentConditionsAndBodyButNoSendDataOrKeys) {
    MailMstRec source;
    source.EmlBan = "00007";
    source.KihYot = "20250501";
    source.KihMem = "母の日";
    // This path leads nowhere here; copyMail has to find the body by its file name in elhb and
    // give the new row a path in that folder.
    source.HbnFnm = "E:/old/place/ELHB/HN00007.TXT"; // written on another PC
    source.TyuYts = 300;
    source.TyuOvf = "2";
    source.PrnYMD = "20250502";
    source.PrnHMS = "120000";
    source.PrnKaz = 299;
    SP_StoreMailMstRec(master, source, StoreMode::Add);
    // Line one ends in two blanks and line three in a full-width one. The copy drops both but
    // keeps the empty line between them.
    test::writeFile(elhb + "HN00007.TXT", codec::toCp932("一行目  \r\n\r\n三行目　\r\n"));
    extraction::ExtractCondRec cond;
    extraction::clearExtractCond(cond, extraction::Purpose::EL);
    cond.slots[extraction::slot::kSexMode] = "3";
    cond.slots[extraction::slot::kSex] = "2";
    extraction::writeExtractCond(elfr + "EM00007.SYS", cond);

    // 00007 was stored without the series, so the copies start at 00001. The second pass shows
    // that the first one left the source usable.
    for (const char* expectedNumber : {"00001", "00002"}) {
        const CopyOutcome copied = copyMail(context(), "00007", elfr);
        ASSERT_EQ(copied.status, SaveStatus::Saved);
        EXPECT_EQ(copied.number, expectedNumber);
        MailMstRec row;
        ASSERT_TRUE(findMailMstRec(master, copied.number, row));
        // Starts as the whole source record, so the lines below are the complete list of what a
        // copy may change.
        MailMstRec expected = source;
        expected.EmlBan = copied.number;
        expected.PrnYMD = expected.PrnHMS = "";
        expected.PrnKaz = 0;
        expected.HbnFnm = elhb + "HN" + copied.number + ".TXT";
        EXPECT_EQ(row, expected);
        EXPECT_EQ(test::readFile(expected.HbnFnm), codec::toCp932("一行目\r\n\r\n三行目\r\n"));
        extraction::ExtractCondRec copiedCond;
        ASSERT_TRUE(extraction::readExtractCond(elfr + "EM" + copied.number + ".SYS", copiedCond,
                                                extraction::Purpose::EL));
        EXPECT_TRUE(extraction::sameExtractCond(cond, copiedCond));
    }
    EXPECT_FALSE(fs::exists(home / "ELDT"));

    // Without conditions or body the copy gets the defaults and an empty body.
    MailMstRec bare;
    // Has nothing but its number, and neither an HN file nor an EM file is made for it.
    bare.EmlBan = "00008";
    SP_StoreMailMstRec(master, bare, StoreMode::Add);
    const CopyOutcome plain = copyMail(context(), "00008", elfr);
    ASSERT_EQ(plain.status, SaveStatus::Saved);
    EXPECT_EQ(test::readFile(elhb + "HN" + plain.number + ".TXT"), "");
    // The copy's condition file has to exist even though the source had none, and to match what
    // clearExtractCond sets up for EL.
    extraction::ExtractCondRec defaults, read;
    extraction::clearExtractCond(defaults, extraction::Purpose::EL);
    ASSERT_TRUE(
        extraction::readExtractCond(elfr + "EM" + plain.number + ".SYS", read, extraction::Purpose::EL));
    EXPECT_TRUE(extraction::sameExtractCond(defaults, read));

    EXPECT_EQ(copyMail(context(), "00099", elfr).status, SaveStatus::RowGone);
}

TEST(MailPrepPrm, RoundTripWithBlankPaddingAndAMissingFile) {
    test::TempHome home;
    const fs::path file = home / "TMVL010.PRM";
    // A missing file reads as blank values, and reading does not create it.
    EXPECT_EQ(readPrepPrm(file).mailNo, "");
    EXPECT_FALSE(fs::exists(file));
    // An empty return text means success; the second value becomes listMode.
    ASSERT_EQ(writePrepPrm(file, {"00012", "2"}), "");
    const std::string bytes = test::readFile(file);
    ASSERT_EQ(bytes.size(), PrepNoPrmRec::kRecordLength);
    // The number is padded with seven blanks to twelve characters, so listMode stands at the
    // thirteenth; reading strips the padding again.
    EXPECT_EQ(bytes.substr(0, 13), "00012       2");
    const PrepNoPrmRec read = readPrepPrm(file);
    EXPECT_EQ(read.mailNo, "00012");
    EXPECT_EQ(read.listMode, "2");
}

TEST(MailPrintHandOver, CarriesTheNumberTwiceAndTheSettingsDevice) {
    foundation::HandOverRec record;
    // Slot 8 has to be emptied by the fill, while slot 20 has to keep what it held, so the record
    // is neither wiped whole nor left with old values where the fill clears them.
    record.slot[8] = "old";
    record.slot[20] = "kept";
    foundation::SysSettings settings;
    settings.outputDevice = "SCR";
    settings.outputFile = "/tmp/out.txt";
    // The argument says LPT and the setting SCR, and slot 1 becomes SCR.
    fillMailPrintHandOver(record, "LPT", settings, "00012");
    EXPECT_EQ(record.slot[0], "TMVL010");
    EXPECT_EQ(record.slot[1], "SCR");
    EXPECT_EQ(record.slot[2], "OUT");
    EXPECT_EQ(record.slot[3], "/tmp/out.txt");
    EXPECT_EQ(record.slot[4], "00012");
    EXPECT_EQ(record.slot[5], "00012");
    EXPECT_EQ(record.slot[8], "");
    EXPECT_EQ(record.slot[20], "kept");
    settings.outputDevice = "LPT";
    // Now the two are swapped and slot 1 is SCR again, so SCR from either side is enough.
    fillMailPrintHandOver(record, "SCR", settings, "00012");
    EXPECT_EQ(record.slot[1], "SCR");
}

} // namespace
} // namespace tmv::mail
