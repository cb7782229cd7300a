#include "websend/Submission.h"

#include "extraction/ExtractCondRec.h"
#include "extraction/ExtractError.h"
#include "extraction/KeyFile.h"
#include "extraction/MasterSchema.h"
#include "foundation/SettingsFile.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "mail/prepare/MailBody.h"
#include "mail/prepare/MailMaster.h"
#include "mail/send/SendLock.h"
#include "mail/send/SendLog.h"
#include "platform/codec/Cp932.h"
#include "platform/mail/Message.h"
#include "platform/records/FileOps.h"
#include "websend/WebLogs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include <unistd.h>

namespace tmv::websend {
namespace {

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string stamp(std::time_t when, const char* format) {
    std::tm t{};
    localtime_r(&when, &t);
    char buf[32];
    std::strftime(buf, sizeof buf, format, &t);
    return buf;
}

std::string keyFileOf(const std::string& eldtDir, const std::string& mailNo) {
    return eldtDir + "EM" + mailNo + ".DAT";
}

// CP932 bytes, "?" for what CP932 cannot hold (the database only keeps
// CP932 text, so this stays theoretical).
std::string cp932Lines(const std::vector<std::string>& lines, std::size_t maxLines) {
    std::string out;
    std::size_t n = 0;
    for (const auto& line : lines) {
        if (n++ >= maxLines)
            break;
        if (auto b = codec::tryToCp932(line))
            out += *b;
        else
            for (std::size_t pos = 0; pos < line.size();) {
                const std::size_t len = std::max<std::size_t>(1, codec::utf8CharLength(line, pos));
                const auto piece = codec::tryToCp932(std::string_view(line).substr(pos, len));
                out += piece ? *piece : std::string("?");
                pos += len;
            }
        out += "\r\n";
    }
    return out;
}

struct Record {
    std::string member, address, shop;
    std::vector<std::string> lines;
    std::vector<std::size_t> dups; // indexes into the duplicate list
};

} // namespace

std::string formatCount(long value) {
    const bool negative = value < 0;
    std::string digits = std::to_string(negative ? -value : value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return negative ? "-" + out : out;
}

long monthCountNow(const std::filesystem::path& settingsFile, const std::string& month) {
    const auto record = foundation::readSettingsRecord(settingsFile);
    if (!record)
        return -1;
    if (record->webSendMonth() != month)
        return 0;
    return std::max(0L, static_cast<long>(foundation::SP_ToLongSafe(record->webSendCount())));
}

// ---- checks --------------------------------------------------------------

CheckResult webSendChecks(db::Database& master, const CheckPaths& paths, const CheckInput& in) {
    CheckResult r;
    auto fail = [&](std::string message, ui::Icon icon, CheckResult::Focus focus = CheckResult::Focus::None) {
        r.result = "NG";
        r.message = std::move(message);
        r.icon = icon;
        r.focus = focus;
        return r;
    };
    const std::string mailNo = foundation::SP_TrimBlanks(in.mailNo);
    long n = 0;
    if (allDigits(mailNo)) {
        try {
            n = static_cast<long>(extraction::countExtractKeys(keyFileOf(paths.eldtDir, mailNo)));
        } catch (const std::exception&) {
            return fail("対象者のファイルが読めません\r" + keyFileOf(paths.eldtDir, mailNo),
                        ui::Icon::Critical);
        }
    }
    const std::string tai = "メール準備で対象件数を絞り込んでください。";
    if (n > kPerSendLimit) {
        r.result = "NG";
        r.notice = true;
        r.lblMsg = "Webで送信で、１回に送信できる件数は " + formatCount(kPerSendLimit) + " 件までです。";
        r.lblNowKen = "このメール番号のメール数 " + formatCount(n) + " 件";
        r.lblTai = tai;
        return r;
    }
    const long m = std::max(0L, in.monthCount);
    if (m + n > kPerMonthLimit) {
        r.result = "NG";
        r.notice = true;
        r.lblMsg = "Webで送信で、１月に送信できる件数は " + formatCount(kPerMonthLimit) + " 件までです。";
        r.lblNowKen = "今月の送信済み数 " + formatCount(m) + " 件 このメール番号の件数 " + formatCount(n) +
                      " 件 合計 " + formatCount(m + n) + " 件でオーバします。";
        r.lblTai = tai;
        return r;
    }
    if (n == 0)
        return fail("まだメールの準備がなされていません(対象件数が０です）", ui::Icon::Critical);
    if (in.specialDay == 1 || in.specialDay == 2) {
        extraction::ExtractCondRec cond;
        try {
            extraction::readExtractCond(paths.elfrDir + "EM" + mailNo + ".SYS", cond,
                                        extraction::Purpose::EL);
        } catch (const std::exception&) {
            cond = {};
        }
        if (in.specialDay == 1 && cond[extraction::slot::kBirthDateMode] != "3")
            return fail("誕生日指定の場合は、\rメール準備の抽出条件設定で\r年齢情報：生年月日　指定（かつ）\r"
                        "としたものしか送信できません。\r",
                        ui::Icon::Critical);
        if (in.specialDay == 2 && cond[extraction::slot::kFirstVisitMode] != "3")
            return fail(
                "来店日指定の場合は、\rメール準備の抽出条件設定で\r基本情報：初回来店日　指定（かつ）\r"
                "としたものしか送信できません。\r",
                ui::Icon::Critical);
    }
    mail::MailMstRec row;
    if (!mail::findMailMstRec(master, mailNo, row))
        return fail("該当№のデータはありません。", ui::Icon::None, CheckResult::Focus::MailNo);
    if (in.mode == "SOU") {
        if (!foundation::SP_TrimBlanks(row.PrnYMD).empty()) {
            const std::string d = row.PrnYMD + std::string(8, ' '), t = row.PrnHMS + std::string(6, ' ');
            return fail("既に配信依頼済みです。\r配信依頼日時:" + d.substr(0, 4) + "/" + d.substr(4, 2) +
                            "/" + d.substr(6, 2) + " " + t.substr(0, 2) + ":" + t.substr(2, 2) + " ",
                        ui::Icon::None, CheckResult::Focus::MailNo);
        }
        mail::MailBodyLines body;
        std::string status;
        mail::readMailBody(foundation::SP_TrimBlanks(row.HbnFnm), "", paths.elhbDir, body, status);
        if (body.size() > kMaxBodyLines)
            return fail("メール本文が " + formatCount(static_cast<long>(kMaxBodyLines)) +
                            " 行を超えているため、Webで送信できません。\r本文を短くしてください。",
                        ui::Icon::Critical, CheckResult::Focus::MailNo);
    }
    const std::string date = foundation::SP_TrimBlanks(in.dateYmd);
    if (date.empty() || foundation::SP_ToLongSafe(date) == 0)
        return fail("年月日を指定してください", ui::Icon::Critical, CheckResult::Focus::Date);
    if (foundation::SP_TrimBlanks(in.hour).empty())
        return fail("指定してください", ui::Icon::Critical, CheckResult::Focus::Hour);
    if (foundation::SP_TrimBlanks(in.minute).empty())
        return fail("指定してください", ui::Icon::Critical, CheckResult::Focus::Minute);
    return r;
}

// ---- pipeline ------------------------------------------------------------

std::string conditionText(const std::string& dateText, const SubmitOptions& o) {
    std::string text = "送信日時　" + dateText + " " + o.hour + "時" + o.minute + "分頃 ";
    if (o.specialDay == 1)
        text += "誕生日指定 " + o.dayOffset + "日前に送信";
    else if (o.specialDay == 2)
        text += "来店日指定 " + o.dayOffset + "日前に送信";
    else
        text += "特定日指定なし";
    return text;
}

smtp::ServerSettings submitServer(const ServiceSettings& service) {
    smtp::ServerSettings s;
    s.server = service.smtp.host;
    s.port = service.smtp.port;
    s.auth = smtp::AuthKind::LoginTls;
    s.account = service.smtp.user;
    s.password = service.smtp.password;
    s.caFile = service.caFile;
    s.implicitTlsPorts.clear();
    if (service.smtp.tls == TlsMode::Implicit)
        s.implicitTlsPorts.push_back(service.smtp.port);
    s.connectTimeout = std::chrono::seconds(service.connectTimeoutSeconds);
    s.messageTimeout = std::chrono::seconds(service.replyTimeoutSeconds);
    return s;
}

namespace {

std::string sendFailureMessage(const smtp::SendResult& r) {
    std::string text = "この処理はインターネット通信を行います。\r";
    const bool offline = r.failure == smtp::Failure::Resolve || r.failure == smtp::Failure::Connect ||
                         r.failure == smtp::Failure::Timeout;
    if (r.refusedForNow())
        // A 4xx at any step: the service refuses for now.
        text += "配信サービスが今は受け付けませんでした（一時的な拒否）。\rしばらくしてからもう一度送信してください。";
    else
        text += offline ? "インターネットが接続されていません" : r.text;
    if (r.replyCode)
        text += "\r（サーバーの応答：" + smtp::replySummary(r) + "）";
    return text;
}

class Recorder {
public:
    Recorder(SubmitContext& ctx, const std::string& mailNo) : ctx_(ctx), mailNo_(mailNo) {
        const std::string mc = db::quoteIdentifier(extraction::kCustomerMailHistTable);
        exists_ = std::make_unique<db::Statement>(
            ctx.master.prepare("SELECT 1 FROM " + mc + " WHERE MCEmlBan = ? AND MCKaiBan = ?"));
        update_ = std::make_unique<db::Statement>(ctx.master.prepare(
            "UPDATE " + mc + " SET MCPrnYMD = ?, MCPrnHMS = ? WHERE MCEmlBan = ? AND MCKaiBan = ?"));
        insert_ = std::make_unique<db::Statement>(ctx.master.prepare(
            "INSERT INTO " + mc + " (MCEmlBan, MCKaiBan, MCPrnYMD, MCPrnHMS) VALUES (?, ?, ?, ?)"));
        customer_ = std::make_unique<db::Statement>(ctx.master.prepare(
            "UPDATE " + db::quoteIdentifier(extraction::kCustomerMasterTable) +
            " SET M1SakSfb = ?, M1SakEka = CASE WHEN ? = 1 THEN MIN(COALESCE(M1SakEka, 0) + 1, 32767)"
            " ELSE M1SakEka END WHERE M1KaiBan = ?"));
    }

    // SP_WebSendStampHistory for one member.
    void stampMember(const std::string& member, const std::string& ymd, const std::string& hms) {
        exists_->reset();
        exists_->bind(1, mailNo_).bind(2, member);
        const bool exists = exists_->step();
        exists_->reset();
        db::Statement& write = exists ? *update_ : *insert_;
        write.reset();
        if (exists)
            write.bind(1, ymd).bind(2, hms).bind(3, mailNo_).bind(4, member);
        else
            write.bind(1, mailNo_).bind(2, member).bind(3, ymd).bind(4, hms);
        write.step();
        write.reset();
        customer_->reset();
        customer_->bind(1, ymd).bind(2, std::int64_t(exists ? 0 : 1)).bind(3, member);
        customer_->step();
        customer_->reset();
    }

private:
    SubmitContext& ctx_;
    std::string mailNo_;
    std::unique_ptr<db::Statement> exists_, update_, insert_, customer_;
};

// The master's part of an accepted mail, in one transaction: the history
// rows and customer stamps of its records and of the duplicates set aside
// for them, its share of the mail row's count, and, for the submission's last
// mail, the mail row's date (so every batch was accepted). Throws on failure
// (nothing is then written).
void recordInMaster(SubmitContext& ctx, const InFlightMail& m, std::time_t when) {
    std::string ymd = stamp(when, "%Y%m%d"), hms = stamp(when, "%H%M%S");
    if (m.recordAt.size() == 14) {
        ymd = m.recordAt.substr(0, 8);
        hms = m.recordAt.substr(8);
    }
    Recorder recorder(ctx, m.mailNo);
    const std::string mailTable = db::quoteIdentifier(extraction::kMailMasterTable);
    db::Transaction tx(ctx.master);
    for (const auto& e : m.entries)
        recorder.stampMember(e.memberNo, ymd, hms);
    ctx.master.execute("UPDATE " + mailTable +
                           " SET M6PrnKaz = MIN(CASE WHEN ? = 1 THEN 0 ELSE COALESCE(M6PrnKaz, 0) END + ?,"
                           " 2147483647) WHERE M6EmlBan = ?",
                       {std::int64_t(m.restartCount ? 1 : 0), std::int64_t(m.records), m.mailNo});
    if (m.last)
        ctx.master.execute("UPDATE " + mailTable + " SET M6PrnYMD = ?, M6PrnHMS = ? WHERE M6EmlBan = ?",
                           {ymd, hms, m.mailNo});
    tx.commit();
}

// True when the master holds this accepted mail: every record has the
// history row its recording writes, dated with the note's own stamp (a note
// of an older build, without one: any dated row). Asked only of a mail whose
// acceptance is known; rows of the same mail number written by any other run
// are never taken as this mail's acceptance.
bool recordedInMaster(SubmitContext& ctx, const InFlightMail& m) {
    const bool own = m.recordAt.size() == 14;
    auto dated = ctx.master.prepare(
        "SELECT 1 FROM " + db::quoteIdentifier(extraction::kCustomerMailHistTable) +
        " WHERE MCEmlBan = ? AND MCKaiBan = ? AND " +
        (own ? std::string("MCPrnYMD = ? AND MCPrnHMS = ?") : std::string("TRIM(COALESCE(MCPrnYMD, '')) <> ''")));
    for (const auto& e : m.entries) {
        if (e.status != "OK")
            continue;
        dated.reset();
        dated.bind(1, m.mailNo).bind(2, e.memberNo);
        if (own)
            dated.bind(3, m.recordAt.substr(0, 8)).bind(4, m.recordAt.substr(8));
        if (!dated.step())
            return false;
    }
    return true;
}

// The acceptance (the service's answer, or the user's) noted with the stamp
// its history rows get, before they are written.
void noteAccepted(const std::filesystem::path& file, InFlightMail& m, std::time_t when) {
    if (m.recordAt.size() != 14)
        m.recordAt = stamp(when, "%Y%m%d%H%M%S");
    m.stage = InFlightMail::Stage::Accepted;
    writeInFlight(file, m);
}

// The in-flight file moved on to a later stage; a failure leaves the earlier
// one, which the next check also resolves soundly (at worst by asking).
void advance(const std::filesystem::path& file, InFlightMail& m, InFlightMail::Stage stage) {
    m.stage = stage;
    writeInFlight(file, m);
}

#if TMV_TEST_HOOKS
// The tests end the program at one point of the month count's write, as a
// kill there would: TMV_TEST_WBXL020_END_AT = "staged" (the new settings file
// made, the note not yet naming it), "noted" (the note names it, not yet
// renamed), "renamed" (counted, the note not yet saying so) or "counted" (the
// note says counted, not yet removed).
void endForTestAt(const char* point) {
    if (const char* at = std::getenv("TMV_TEST_WBXL020_END_AT"); at && std::strcmp(at, point) == 0)
        ::_exit(9);
}
#else
void endForTestAt(const char*) {}
#endif

// The month count of a mail the master holds, added once whatever run ended
// where. The count lives in the settings file, which other programs and PCs
// add to at any time, and the note in the local folder: two files never
// change at once, so the count's write is made identifiable instead. Its new
// settings file is made beside the old one under a name the note announced
// (stage "logged"), the note then records its identity (stage "counting"),
// and only then is it renamed over the settings file; the rename is the count.
// On the way back: at "counting", a staged file still there means not
// counted (it goes, and the count is made afresh), none means counted. The
// note goes back to "logged" before a staged file is removed, so a note that
// says "counting" never outlives its file unrenamed. A note that cannot be
// written does not stop the count (the mails are then counted, at worst twice
// after a later kill); a count that fails is a warning and is not tried again.
void countOnce(SubmitContext& ctx, const std::filesystem::path& file, InFlightMail& m,
               std::vector<std::string>& warnings) {
    if (m.stage == InFlightMail::Stage::Counting) {
        const foundation::StagedSettings staged{m.countFile, m.countDevice, m.countInode};
        switch (foundation::stagedSettingsState(ctx.settingsFile, staged)) {
        case foundation::StagedSettingsState::Gone:
            return; // renamed into place: counted
        case foundation::StagedSettingsState::Unknown:
            warnings.push_back("今月の送信数を記録したかどうか確認できませんでした\r" + ctx.settingsFile.string());
            return; // never counted twice
        case foundation::StagedSettingsState::Staged:
            break;
        }
        // The note must stop naming it as staged before it goes; if the note
        // cannot be written, the next check finds the same and counts then.
        InFlightMail back = m;
        back.stage = InFlightMail::Stage::Logged;
        back.countDevice = back.countInode = 0;
        std::string error;
        if (!writeInFlight(file, back, &error)) {
            warnings.push_back("今月の送信数を記録できませんでした\r" + error);
            return;
        }
        m = std::move(back);
    }
    if (m.countFile.empty()) {
        m.countFile = foundation::newStagedSettingsName();
        advance(file, m, InFlightMail::Stage::Logged);
    }
    // Never renamed (the note never said "counting" for it): a left-over of an ended run.
    foundation::removeStagedSettings(ctx.settingsFile, m.countFile);
    std::string error;
    const bool counted = foundation::addWebSendCountStaged(
        ctx.settingsFile, m.month, m.records, m.countFile,
        [&](const foundation::StagedSettings& staged) {
            endForTestAt("staged");
            m.countDevice = staged.device;
            m.countInode = staged.inode;
            advance(file, m, InFlightMail::Stage::Counting);
            endForTestAt("noted");
        },
        nullptr, &error);
    if (!counted)
        warnings.push_back("今月の送信数を記録できませんでした\r" + error);
    else
        endForTestAt("renamed");
}

// The log lines and the month count (when the mail's month is still the
// month now) of a mail the master holds, each noted in the in-flight file as
// soon as it is done, so that a run ended in between (killed, a power cut)
// is completed without writing either twice: the note says what is done, and
// for the count whether its write took place (countOnce). Problems as
// warnings; a step that failed is not tried again.
void countAndLog(SubmitContext& ctx, WebLog& log, const std::filesystem::path& file, InFlightMail& m,
                 std::time_t now, std::vector<std::string>& warnings) {
    std::string error;
    const bool countsNow = m.month == stamp(now, "%Y%m");
    if (m.stage < InFlightMail::Stage::Logged) {
        if (!log.writeEntries(m.entries, &error))
            warnings.push_back(writeFailureMessage(error));
        if (countsNow && m.countFile.empty())
            m.countFile = foundation::newStagedSettingsName(); // announced with the log's note
        advance(file, m, InFlightMail::Stage::Logged);
    }
    if (m.stage < InFlightMail::Stage::Counted) {
        if (countsNow)
            countOnce(ctx, file, m, warnings);
        m.stage = InFlightMail::Stage::Counted;
        // Once the note no longer names it, a staged file left by a failed
        // rename (or a count given up) goes.
        if (writeInFlight(file, m) && !m.countFile.empty())
            foundation::removeStagedSettings(ctx.settingsFile, m.countFile);
    }
    endForTestAt("counted");
}

constexpr const char* kBusyMessage =
    "ほかの「Webで送信」の画面が送信中です。\r送信が終わってからやり直してください。";

// One submission (or check of the mail in flight) at a time for the user.
std::unique_ptr<records::FileLock> submissionLock(const SubmitContext& ctx) {
    auto lock = std::make_unique<records::FileLock>(std::filesystem::path(ctx.localDir) / "WBXL020.LCK",
                                                    records::FileLock::Mode::Exclusive, false);
    if (!lock->locked())
        return nullptr;
    return lock;
}

// The shop-wide claim of the mail number that every sender of the shop takes
// (ELDT/EM<n>.LCK of the system folder, mail/send/SendLock.h): while one PC
// submits a mail or records it, a second PC is told which PC does and sends
// nothing. nullptr with `refusal` set when another holds it or the claim file
// cannot be made.
std::unique_ptr<mail::MailSendLock> mailClaim(const SubmitContext& ctx, const std::string& mailNo,
                                              std::string& refusal) {
    return mail::MailSendLock::acquire(std::filesystem::path(ctx.eldtDir), mailNo, "WBXL020", refusal);
}

std::string choiceTitle(const InFlightMail& m, const std::string& what) {
    return "Webで送信:送信確認：メール番号 " + m.mailNo + " 第" + std::to_string(m.mailIndex) + "便 " +
           formatCount(m.records) + "件 (" + m.startedAt + " 送信) " + what;
}

} // namespace

std::filesystem::path inFlightFile(const SubmitContext& ctx, const std::string& mailNo) {
    return inFlightNoteFile(std::filesystem::path(ctx.eldtDir), mailNo);
}

std::filesystem::path localInFlightFile(const SubmitContext& ctx) {
    return std::filesystem::path(ctx.localDir) / std::string(kInFlightName);
}

namespace {

std::string unreadableNoteMessage(const std::string& error) {
    return "前回送信したメールの記録が読めないため、送信できません。\r" + error +
           "\r配信サービスの結果のページで前回の送信を確かめてから、このファイルを削除してください。";
}

// Who left a note, for the user: "ＰＣ「A」（利用者 u）".
std::string noteOwner(const InFlightMail& m) {
    if (m.pc.empty())
        return "このＰＣ";
    return "ＰＣ「" + m.pc + "」" + (m.user.empty() ? std::string() : "（利用者 " + m.user + "）");
}

std::string pendingNoteMessage(const InFlightMail& m) {
    return "メール番号 " + m.mailNo + " の第" + std::to_string(m.mailIndex) + "便（" + formatCount(m.records) +
           " 件）は、" + noteOwner(m) + "からの送信が配信サービスに届いたかどうか確認できていません。\r"
           "確認が済むまで、このメール番号は送信できません。\rもう一度「F12:Webで送信」を押すと確認します。";
}

// A note an older build left in the local folder moves beside the mail's
// claim (under it), so that every PC sees it from now on. False with
// `out` set when it cannot.
bool moveLocalNote(SubmitContext& ctx, InFlightCheck& out, std::string& mailNo) {
    const auto local = localInFlightFile(ctx);
    InFlightMail m;
    std::string error;
    switch (readInFlight(local, m, &error)) {
    case InFlightRead::None:
        return true;
    case InFlightRead::Unreadable:
        out.state = InFlightState::Unreadable;
        out.message = unreadableNoteMessage(error);
        return false;
    case InFlightRead::Found:
        break;
    }
    std::string refusal;
    const auto claim = mailClaim(ctx, m.mailNo, refusal);
    if (!claim) {
        out.state = InFlightState::Unreadable;
        out.message = refusal;
        return false;
    }
    const auto shared = inFlightFile(ctx, m.mailNo);
    InFlightMail there;
    if (readInFlight(shared, there) != InFlightRead::None) {
        out.state = InFlightState::Unreadable;
        out.message = "メール番号 " + m.mailNo + " の送信中の記録が２つあるため、送信できません。\r" +
                      local.string() + "\r" + shared.string() +
                      "\r配信サービスの結果のページで送信を確かめてから、どちらかのファイルを削除してください。";
        return false;
    }
    if (m.pc.empty())
        m.pc = thisPcName();
    if (m.user.empty())
        m.user = thisUserName();
    if (!writeInFlight(shared, m, &error)) {
        out.state = InFlightState::Unreadable;
        out.message = "送信中の記録を移せませんでした\r" + error;
        return false;
    }
    if (!removeInFlight(local, &error)) {
        // Two notes of one mail: the local one would be moved again onto
        // the settled one's place, so the shared one goes back.
        removeInFlight(shared);
        out.state = InFlightState::Unreadable;
        out.message = "送信中の記録を移せませんでした\r" + error;
        return false;
    }
    mailNo = m.mailNo; // asked about first, as before
    return true;
}

} // namespace

InFlightCheck checkInFlight(SubmitContext& ctx, const std::string& asked) {
    InFlightCheck out;
    std::string error;
    const auto lock = submissionLock(ctx);
    if (!lock) {
        out.state = InFlightState::Unreadable;
        out.message = kBusyMessage;
        return out;
    }
    std::string mailNo = foundation::SP_TrimBlanks(asked);
    if (!moveLocalNote(ctx, out, mailNo))
        return out;
    if (mailNo.empty())
        return out;
    const auto file = inFlightFile(ctx, mailNo);
    // Read under the claim: a note is written, moved on and removed only by
    // its holder.
    std::string refusal;
    const auto claim = mailClaim(ctx, mailNo, refusal);
    if (!claim) {
        out.state = InFlightState::Unreadable;
        out.message = refusal;
        return out;
    }
    switch (readInFlight(file, out.mail, &error)) {
    case InFlightRead::None:
        return out;
    case InFlightRead::Unreadable:
        out.state = InFlightState::Unreadable;
        out.message = unreadableNoteMessage(error);
        return out;
    case InFlightRead::Found:
        break;
    }
    InFlightMail& m = out.mail;
    if (m.mailNo != mailNo) {
        out.state = InFlightState::Unreadable;
        out.message = unreadableNoteMessage("メール番号が違います: " + file.string());
        return out;
    }
    // Only the acceptance of this mail itself (the service's answer noted,
    // or the user's) makes it sent: a mail still marked sending is in doubt
    // whatever rows of its mail number the master holds.
    if (m.stage == InFlightMail::Stage::Sending) {
        out.state = InFlightState::InDoubt;
        return out;
    }
    if (m.stage == InFlightMail::Stage::Accepted && recordedInMaster(ctx, m))
        m.stage = InFlightMail::Stage::Recorded; // ended between the recording and its note
    // Accepted: finish what the ended run left undone.
    const std::time_t now = ctx.now ? ctx.now() : std::time(nullptr);
    if (m.stage == InFlightMail::Stage::Accepted) {
        try {
            recordInMaster(ctx, m, now);
        } catch (const std::exception& e) {
            out.state = InFlightState::Unreadable;
            out.message = "配信依頼済みのメールを記録できませんでした。\r" + std::string(e.what());
            return out;
        }
        advance(file, m, InFlightMail::Stage::Recorded);
    }
    if (m.stage < InFlightMail::Stage::Counted) {
        WebLog log(WebLog::Kind::WebSend, ctx.elogDir, ctx.now);
        if (log.open(&error)) {
            if (m.stage < InFlightMail::Stage::Logged &&
                !log.writeHeaderTitled(choiceTitle(m, "配信依頼済みを記録"), &error))
                out.warnings.push_back(writeFailureMessage(error));
            countAndLog(ctx, log, file, m, now, out.warnings);
            log.closeMerge();
        } else {
            out.warnings.push_back(openFailureMessage(error));
        }
    }
    if (!removeInFlight(file, &error))
        out.warnings.push_back("送信中の記録を消せませんでした\r" + error);
    out.state = InFlightState::Completed;
    return out;
}

ResolveOutcome resolveInDoubt(SubmitContext& ctx, const InFlightMail& mail, InDoubtChoice choice) {
    ResolveOutcome out;
    const auto file = inFlightFile(ctx, mail.mailNo);
    const std::time_t now = ctx.now ? ctx.now() : std::time(nullptr);
    InFlightMail m = mail;
    std::string error;
    const auto lock = submissionLock(ctx);
    if (!lock) {
        out.message = kBusyMessage;
        return out;
    }
    const auto claim = mailClaim(ctx, m.mailNo, error);
    if (!claim) {
        out.message = error;
        return out;
    }
    // The note as it stands now: another PC may have settled it meanwhile.
    {
        InFlightMail current;
        switch (readInFlight(file, current, &error)) {
        case InFlightRead::None:
            out.message = "このメールは、ほかのＰＣですでに確認が済んでいます。";
            return out;
        case InFlightRead::Unreadable:
            out.message = unreadableNoteMessage(error);
            return out;
        case InFlightRead::Found:
            if (current.stage != InFlightMail::Stage::Sending || current.mailIndex != m.mailIndex ||
                current.startedAt != m.startedAt) {
                out.message = "このメールは、ほかのＰＣですでに確認が済んでいます。";
                return out;
            }
            m = std::move(current);
            break;
        }
    }
    if (choice == InDoubtChoice::CountAsSent) {
        // The user's answer is this mail's acceptance: noted before the
        // recording, so a run ended after it completes without asking again.
        noteAccepted(file, m, now);
        try {
            recordInMaster(ctx, m, now);
        } catch (const std::exception& e) {
            out.message = "送信済みとして記録できませんでした。\r" + std::string(e.what());
            return out;
        }
        advance(file, m, InFlightMail::Stage::Recorded);
    }
    WebLog log(WebLog::Kind::WebSend, ctx.elogDir, ctx.now);
    if (log.open(&error)) {
        const bool sent = choice == InDoubtChoice::CountAsSent;
        if (!log.writeHeaderTitled(
                choiceTitle(m, sent ? "利用者の選択: 送信済みとして記録" : "利用者の選択: もう一度送信する"),
                &error))
            out.warnings.push_back(writeFailureMessage(error));
        if (sent)
            countAndLog(ctx, log, file, m, now, out.warnings);
        log.closeMerge();
    } else {
        out.warnings.push_back(openFailureMessage(error));
    }
    if (!removeInFlight(file, &error)) {
        out.message = "送信中の記録を消せませんでした\r" + error;
        return out;
    }
    out.ok = true;
    return out;
}

SubmitOutcome runSubmission(SubmitContext& ctx, const SubmitRequest& request) {
    SubmitOutcome out;
    auto now = [&] { return ctx.now ? ctx.now() : std::time(nullptr); };
    auto progress = [&](int step, long pos, long total) {
        if (ctx.progress)
            ctx.progress(step, pos, total);
        if (ctx.idle)
            ctx.idle();
    };
    auto stop = [&](std::string message) {
        out.end = SubmitEnd::Stopped;
        out.message = std::move(message);
        return out;
    };
    progress(1, 0, 0);

    if (const std::string missing = missingSubmitSettings(ctx.service); !missing.empty())
        return stop(missing);
    const auto lock = submissionLock(ctx);
    if (!lock)
        return stop(kBusyMessage);
    {
        InFlightMail pending;
        if (readInFlight(localInFlightFile(ctx), pending) != InFlightRead::None)
            return stop("前回送信したメールの確認が済んでいないため、送信できません。\rもう一度「F12:"
                        "Webで送信」を押してください。");
    }

    // Step 1: the mail row, the body and the placeholders.
    const std::string mailNo = foundation::SP_TrimBlanks(request.mailNo);
    mail::MailMstRec row;
    if (!allDigits(mailNo) || !mail::findMailMstRec(ctx.work, mailNo, row))
        return stop("条件にあてはまるデータはありませんでした");
    // Held to the end of the run: the recipients are collected, sent and
    // recorded by this PC alone.
    std::string refusal;
    const auto claim = mailClaim(ctx, row.EmlBan, refusal);
    if (!claim)
        return stop(refusal);
    // A mail of this number in doubt, left by any PC, is settled first.
    {
        InFlightMail pending;
        std::string noteError;
        switch (readInFlight(inFlightFile(ctx, row.EmlBan), pending, &noteError)) {
        case InFlightRead::None:
            break;
        case InFlightRead::Unreadable:
            return stop(unreadableNoteMessage(noteError));
        case InFlightRead::Found:
            return stop(pendingNoteMessage(pending));
        }
    }
    const std::string key = accountKey(ctx.service.accountNo);
    const std::filesystem::path workFile = ctx.localDir + key + ".$$$";
    const std::filesystem::path submitFile = ctx.localDir + key + ".TXT";
    mail::MailBodyLines body;
    std::string status;
    mail::readMailBody(foundation::SP_TrimBlanks(row.HbnFnm), "", ctx.elhbDir, body, status);
    const std::string subject = submittedSubject(row.KihMem);
    if (status != "OK" || body.empty() || subject.empty() || body.size() > kMaxBodyLines) {
        try {
            records::replaceFileAtomically(workFile, "");
        } catch (...) {
        }
        return stop("メール本文かタイトルにエラーがあります");
    }
    const FoldedMail folded = foldMail(subject, body);

    // Step 2: the recipients.
    const extraction::WorkKeyTable tables{kWorkTableBase};
    const long total = static_cast<long>(tables.build(ctx.work, keyFileOf(ctx.eldtDir, row.EmlBan)));
    progress(2, 0, total);
    std::vector<Record> records;
    std::unordered_map<std::string, std::size_t> seen;
    long skipped = 0;
    {
        auto rows = ctx.work.prepare("SELECT * FROM " + db::quoteIdentifier(tables.resultTable()) +
                                     " ORDER BY M1KaiBan DESC");
        const extraction::CustMstLoader loader(rows);
        auto sent = ctx.work.prepare("SELECT MCPrnYMD FROM " +
                                     db::quoteIdentifier(extraction::kCustomerMailHistTable) +
                                     " WHERE MCEmlBan = ? AND MCKaiBan = ?");
        extraction::CustMstRec customer;
        long position = 0;
        while (rows.step()) {
            progress(2, ++position, total);
            loader.load(rows, customer);
            sent.reset();
            sent.bind(1, row.EmlBan).bind(2, customer.M1KaiBan);
            bool already = false;
            while (sent.step())
                already = already || !foundation::SP_TrimBlanks(sent.text(0)).empty();
            sent.reset();
            if (already) {
                ++skipped;
                continue;
            }
            const std::string address = foundation::SP_TrimBlanks(customer.M1EmaAdr);
            if (const auto hit = seen.find(address); hit != seen.end()) {
                records[hit->second].dups.push_back(out.duplicates.size());
                out.duplicates.push_back(
                    {address, customer.M1KaiBan, foundation::SP_TrimBlanks(customer.M1KhNamZ)});
                continue;
            }
            seen.emplace(address, records.size());
            Record rec;
            rec.member = customer.M1KaiBan;
            rec.address = address;
            rec.shop = customer.M1MisBan;
            rec.lines = recordLines(customer, folded.used, request.options.specialDay);
            records.push_back(std::move(rec));
        }
    }
    out.planned = static_cast<long>(records.size());

    // The work file and the submission file.
    {
        std::vector<std::string> lines;
        for (const auto& rec : records)
            for (const auto& line : rec.lines)
                lines.push_back(cleanLine(line));
        try {
            records::replaceFileAtomically(workFile, cp932Lines(lines, lines.size()));
            records::replaceFileAtomically(submitFile, cp932Lines(lines, 60000));
        } catch (const std::exception& e) {
            return stop(std::string("作業ファイルが書き込めません\r") + e.what());
        }
    }
    if (records.empty())
        return stop("未送信のメールデータはありませんでした");

    // The log block.
    WebLog log(WebLog::Kind::WebSend, ctx.elogDir, ctx.now);
    std::string error;
    if (!log.open(&error)) {
        out.end = SubmitEnd::LogFailed;
        out.message = openFailureMessage(error);
        return out;
    }
    bool logWarned = false;
    auto logWarn = [&](const std::string& e) {
        if (!logWarned)
            out.warnings.push_back(writeFailureMessage(e));
        logWarned = true;
    };
    if (!log.writeHeaderWeb(request.mailNo + " " + request.memo,
                            conditionText(request.dateText, request.options),
                            foundation::plainTrim(request.options.sender) + " ", &error))
        logWarn(error);

    // Step 3: the mails, each noted just before its end goes out and
    // recorded as soon as the service accepted it.
    HeaderValues hv;
    hv.accountKey = key;
    hv.mailNo = row.EmlBan;
    hv.recordCount = out.planned;
    hv.options = request.options;
    hv.mail = &folded;
    const std::vector<std::string> header = headerLines(hv);
    smtp::Session session(submitServer(ctx.service));
    if (ctx.idle)
        session.setIdleHook(ctx.idle);
    const std::filesystem::path flightFile = inFlightFile(ctx, row.EmlBan);
    const std::string pcName = thisPcName(), userName = thisUserName();
    bool failed = false;
    for (std::size_t first = 0; first < records.size(); first += kRecordsPerMail) {
        const std::size_t last = std::min(records.size(), first + kRecordsPerMail);
        std::vector<const std::vector<std::string>*> batch;
        for (std::size_t i = first; i < last; ++i)
            batch.push_back(&records[i].lines);
        InFlightMail flight;
        flight.mailNo = row.EmlBan;
        flight.pc = pcName;
        flight.user = userName;
        flight.mailIndex = out.mailsSent + 1;
        flight.records = static_cast<long>(last - first);
        flight.planned = out.planned;
        flight.last = last == records.size();
        flight.restartCount = first == 0 && skipped == 0;
        for (std::size_t i = first; i < last; ++i)
            flight.entries.push_back({"OK", records[i].member, records[i].address, records[i].shop});
        for (std::size_t i = first; i < last; ++i)
            for (std::size_t d : records[i].dups)
                flight.entries.push_back(
                    {"TY", out.duplicates[d].memberNo, out.duplicates[d].address, out.duplicates[d].name});
        smtp::OutgoingMessage message{ctx.service.serviceAddress, ctx.service.serviceAddress,
                                      submissionSubject(ctx.service.accountNo), mailText(header, batch)};
        std::string buildError, noteError;
        const std::string wire = smtp::buildMessage(message, now(), &buildError);
        smtp::SendResult result;
        if (wire.empty()) {
            result.outcome = smtp::Outcome::OtherFailed;
            result.failure = smtp::Failure::Other;
            result.text = buildError;
        } else {
            // From the end of its data on, the mail may be at the service.
            session.setEndOfDataHook([&] {
                const std::time_t when = now();
                flight.month = stamp(when, "%Y%m");
                flight.startedAt = stamp(when, "%Y/%m/%d %H:%M:%S");
                return writeInFlight(flightFile, flight, &noteError);
            });
            result = session.send(ctx.service.serviceAddress, ctx.service.serviceAddress, wire);
            session.setEndOfDataHook({});
        }
        if (result.outcome != smtp::Outcome::Sent) {
            failed = true;
            out.failure = result;
            if (result.inDoubt()) {
                // The note stays: the next check asks the user about this mail.
                out.end = SubmitEnd::InDoubt;
                out.message = "この処理はインターネット通信を行います。\r" + result.text + "\r\r第" +
                              std::to_string(flight.mailIndex) +
                              "便のメールが配信サービスに届いたかどうか確認できませんでした。";
            } else {
                removeInFlight(flightFile);
                out.message = sendFailureMessage(result);
                if (!noteError.empty())
                    out.message += "\r" + noteError;
            }
            break;
        }
        ++out.mailsSent;
        const std::time_t acceptedAt = now();
        noteAccepted(flightFile, flight, acceptedAt);

        // Record the accepted batch.
        try {
            recordInMaster(ctx, flight, acceptedAt);
        } catch (const std::exception& e) {
            // The note says "accepted": the next run records it before anything else.
            out.warnings.push_back(
                "送信済みのデータを記録できませんでした。\r次回の「F12:Webで送信」の前に記録します。\r" +
                std::string(e.what()));
            failed = true;
            out.submitted += flight.records;
            out.message.clear();
            break;
        }
        advance(flightFile, flight, InFlightMail::Stage::Recorded);
        out.submitted += flight.records;
        countAndLog(ctx, log, flightFile, flight, now(), out.warnings);
        std::string removeError;
        if (!removeInFlight(flightFile, &removeError))
            out.warnings.push_back("送信中の記録を消せませんでした\r" + removeError);
        progress(3, static_cast<long>(out.mailsSent) * static_cast<long>(kRecordsPerMail), out.planned);
    }
    session.close();
    log.closeMerge();
    // A log that cannot be written says so once, not once a mail.
    std::vector<std::string> warnings;
    for (auto& w : out.warnings)
        if (std::find(warnings.begin(), warnings.end(), w) == warnings.end())
            warnings.push_back(std::move(w));
    out.warnings = std::move(warnings);
    if (failed) {
        if (out.end != SubmitEnd::InDoubt)
            out.end = SubmitEnd::Failed;
        if (out.submitted > 0 && !out.message.empty())
            out.message += "\r\r配信依頼できた " + formatCount(out.submitted) +
                           " 件は記録しました。もう一度「F12:Webで送信」を押すと残りを送信します。";
        return out;
    }
    progress(4, out.planned, out.planned);
    out.end = SubmitEnd::Done;
    return out;
}

} // namespace tmv::websend
