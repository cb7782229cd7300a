/*
 * Checks an edited mail, saves it and copies it, with no screen involved. validateMailEdit answers
 * the first failed check as an EditCheck and writes nothing; saveMail then turns the same values
 * into a row and a body file, taking the database, the body folder and the number allocation from
 * the caller's SaveContext. saveMail and copyMail follow one pattern: settle the number, open a
 * transaction, refuse a clash, store the row, write the files and commit last. Expected failures
 * come back as a status, mostly with a Japanese text, while database errors are left to pass
 * through.
 */
#include "mail/prepare/MailPrepCore.h"
#include "mail/prepare/PrmFile.h"

#include "extraction/DmMaster.h"
#include "extraction/ExtractCondRec.h"
#include "foundation/FileUtil.h"
#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"
#include "platform/records/FixedRecord.h"

#include <algorithm>

namespace tmv::mail {
namespace {

// Strips half-width blanks at both ends and nothing else, so full-width blanks around a subject
// are kept. A string of blanks alone gives an empty one; past that test a last non-blank must
// exist, so the length cannot underflow.
std::string trimHalf(std::string_view s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return std::string(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

// Blank in the sense of the checks: nothing but half-width blanks, full-width
// blanks and line breaks.
bool blankText(std::string_view s) {
    // Breaks and tabs are erased throughout, not just at the ends, because blanks may stand
    // between them: two blanks, CR LF and two blanks become four blanks, which the trim then
    // empties.
    std::string rest(s);
    for (const char* blank : {"\r", "\n", "\t"})
        std::erase(rest, blank[0]);
    return foundation::plainTrim(rest).empty();
}

// Serves the wording of the refusal; the test itself is made by SP_IsAnalysisMemo.
constexpr std::string_view kAnalysisMarker = "分析セット：";

EditCheck fail(std::string message, EditFocus focus, bool critical = false) {
    EditCheck check;
    check.result = "NG";
    check.message = std::move(message);
    check.focus = focus;
    check.critical = critical;
    return check;
}

// Groups the digits for messages, 10000 becoming 10,000; the trim drops the padding of the
// right-aligned format.
std::string withCommas(std::size_t n) {
    return foundation::SP_TrimBlanks(foundation::SP_FormatRight(static_cast<std::int64_t>(n), "#,###,##0"));
}

} // namespace

// ---- remembered values ---------------------------------------------------------------

PrepNoPrmRec readPrepPrm(const std::filesystem::path& file) {
    PrepNoPrmRec values;
    records::FixedRecord record(PrepNoPrmRec::kRecordLength);
    if (!records::readRecord(file, 1, record))
        return values;
    // Offsets count from 0 and must stay the same as those in writePrepPrm: the number in bytes 0
    // to 11, the list option in byte 12.
    values.mailNo = foundation::SP_TrimBlanks(record.text(0, 12));
    values.listMode = foundation::SP_TrimBlanks(record.text(12, 1));
    return values;
}

std::string writePrepPrm(const std::filesystem::path& file, const PrepNoPrmRec& values) {
    const auto fill = [&](records::FixedRecord& record) {
        record.setText(0, 12, values.mailNo);
        record.setText(12, 1, values.listMode);
    };
    return writePrmRecord(file, PrepNoPrmRec::kRecordLength, kPrmFileName, fill);
}

// ---- print hand-over -------------------------------------------------------------------

void fillMailPrintHandOver(foundation::HandOverRec& record, std::string_view device,
                           const foundation::SysSettings& settings, std::string_view mailNo) {
    // The same number is passed as both ends of the range, so exactly one mail is printed.
    foundation::fillPrintRangeHandOver(record, kProgramCode, device, settings, mailNo, mailNo);
}

// ---- checks -------------------------------------------------------------------------------

std::int32_t plannedCount(std::string_view text) {
    // "1,200" is read as 1200. The commas must go before the conversion, since the planned box may
    // hold them.
    std::string digits(text);
    std::erase(digits, ',');
    return foundation::SP_ToLongSafe(digits);
}

EditCheck validateMailEdit(const MailEditValues& v, std::string_view bodyPath) {
    if (v.date == 0)
        return fail("省略できません。", EditFocus::Date);
    const std::string subject = trimHalf(v.subject);
    if (foundation::plainTrim(subject).empty())
        return fail("見出しを入力してください", EditFocus::Subject);
    if (blankText(v.body))
        return fail("本文を入力してください", EditFocus::Body);
    // A box the user cannot reach is not checked for its characters. An empty box passes here,
    // because nothing in it lies outside the allowed set; whether a count is required is settled
    // by the next check.
    if (v.plannedUsable) {
        const std::string planned = foundation::plainTrim(v.planned);
        if (planned.find_first_not_of("0123456789,") != std::string::npos)
            return fail("数字以外は指定できません(マイナスも指定できません)", EditFocus::Planned, true);
    }
    // Cutting the result down at random needs a target, so 0, an empty box or a lone comma is
    // refused here. Without the random option a count of 0 is accepted.
    if (v.random && plannedCount(v.planned) <= 0)
        return fail("送信予定数を設定してください", EditFocus::Planned);
    if (v.mode == kModeAdd && !v.conditionsOpened)
        return fail("抽出条件を１度は確認してください", EditFocus::Unchanged);
    // A non-empty answer means that the marker was found in the subject.
    if (!foundation::SP_IsAnalysisMemo(foundation::SP_TrimBlanks(subject)).empty())
        return fail(std::string(kAnalysisMarker) + "という文字は使用できません", EditFocus::Subject);

    // What the row and the body file cannot take is refused, never cut.
    if (const std::string bad = codec::firstUnrepresentable(subject); !bad.empty())
        return fail("見出しに保存できない文字「" + bad + "」があります。\n別の文字に置き換えてください。",
                    EditFocus::Subject, true);
    // Measured in bytes on the trimmed subject, which is the form saveMail stores; blanks at the
    // ends therefore do not count against the limit.
    if (codec::byteWidth(subject) > static_cast<std::size_t>(kSubjectWidth))
        return fail("見出しが長すぎます（" + std::to_string(kSubjectWidth) + "バイトまで）。",
                    EditFocus::Subject, true);
    if (const std::string bad = codec::firstUnrepresentable(v.body); !bad.empty())
        return fail("本文に保存できない文字「" + bad + "」があります。\n別の文字に置き換えてください。",
                    EditFocus::Body, true);
    const auto lines = foundation::SP_SplitLines(v.body).size();
    if (lines > kMailBodyMaxLines)
        return fail("本文が " + withCommas(lines) + " 行あります。\n本文は " + withCommas(kMailBodyMaxLines) +
                        " 行までです。",
                    EditFocus::Body, true);
    if (codec::byteWidth(bodyPath) > static_cast<std::size_t>(kBodyPathWidth))
        return fail("本文ファイルの場所が長すぎて保存できません（" + std::to_string(kBodyPathWidth) +
                        "バイトまで）。\n" + std::string(bodyPath),
                    EditFocus::Unchanged, true);
    return {};
}

// ---- saving ----------------------------------------------------------------------------------

SaveOutcome saveMail(const SaveContext& context, const MailEditValues& values, const MailMstRec& sendData) {
    SaveOutcome out;
    db::Database& master = context.master;
    const bool adding = values.mode == kModeAdd;
    if (adding) {
        // The number is taken before the transaction opens, so a later rollback does not give it
        // back. The callback runs at once for the same reason: the caller learns the number even
        // if the save then fails.
        out.number = formatMailNo(context.allocate());
        if (context.onNumber)
            context.onNumber(out.number);
    } else {
        out.number = foundation::SP_TrimBlanks(values.number);
    }

    MailMstRec rec;
    rec.EmlBan = out.number;
    rec.KihYot = values.date > 0 ? std::to_string(values.date) : std::string();
    rec.KihMem = trimHalf(values.subject);
    rec.TyuYts = plannedCount(values.planned);
    rec.TyuOvf = std::string(values.random ? kOverflowRandom : kOverflowKeepAll);
    rec.HbnFnm = context.elhbDir + mailBodyFileName(out.number);

    // Opened before the row is read, so that the checks on the row and the write that relies on
    // them belong to one transaction. The early returns below leave it uncommitted, with nothing
    // stored yet.
    db::Transaction transaction(master);
    MailMstRec existing;
    const bool found = findMailMstRec(master, out.number, existing);
    if (adding && found) {
        out.status = SaveStatus::NumberClash;
        out.message = "発番エラー";
        return out;
    }
    if (!adding && !found) {
        out.status = SaveStatus::RowGone;
        return out;
    }
    if (!adding) {
        // sendData is what the user saw when editing began. A difference means that storing now
        // would overwrite somebody else's edit, so the current row is handed back instead.
        if (const auto changed = mailChangedFields(existing, sendData); !changed.empty()) {
            out.status = SaveStatus::ChangedMeanwhile;
            out.message = extraction::changedMeanwhileText("メール番号 " + out.number, changed, false);
            out.stored = existing;
            return out;
        }
        // The sending writes these on whichever PC sends: kept as they are now.
        rec.PrnYMD = existing.PrnYMD;
        rec.PrnHMS = existing.PrnHMS;
        rec.PrnKaz = existing.PrnKaz;
    }
    // An unchanged row and an unchanged body are left as they are: the same
    // bytes need no write (and no wait for the disk).
    if (adding || !(existing == rec))
        SP_StoreMailMstRec(master, rec, adding ? StoreMode::Add : StoreMode::Edit);

    const MailBodyLines lines = foundation::SP_SplitLines(values.body);
    const auto bytes = codec::tryToCp932(joinBodyLines(lines));
    const auto old = records::readWholeFile(rec.HbnFnm);
    std::string status = "OK", error;
    // The body is written when its conversion gives nothing, when the old file cannot be read or
    // when the bytes differ. Otherwise the preset "OK" stands and the commit follows without
    // touching the file.
    if (!bytes || !old || *old != *bytes)
        SP_WriteMailBody(rec.HbnFnm, lines, status, &error);
    if (status != "OK") {
        transaction.rollback();
        out.status = SaveStatus::BodyFailed;
        out.message = error + "\n保存を中止しました。";
        return out;
    }
    transaction.commit();
    out.stored = rec;
    return out;
}

// An empty list means that the mail's own fields are unchanged. The body file name is not compared
// either, so a body edited elsewhere does not show up here.
std::vector<std::string> mailChangedFields(const MailMstRec& now, const MailMstRec& loaded) {
    std::vector<std::string> captions;
    if (now.KihYot != loaded.KihYot)
        captions.emplace_back("送信予定日");
    if (now.KihMem != loaded.KihMem)
        captions.emplace_back("見出し");
    if (now.TyuYts != loaded.TyuYts)
        captions.emplace_back("送信予定数");
    if (now.TyuOvf != loaded.TyuOvf)
        captions.emplace_back("抽出結果が予定数を超えた場合の処理");
    return captions;
}

bool storeConditions(const std::filesystem::path& file, extraction::ExtractCondRec& cond) {
    // The tag is set in the caller's record before the comparison; a stored record that carries
    // the tag could otherwise never equal it, and every call would write.
    cond[extraction::slot::kTag] = std::string(extraction::kExtractCondTag);
    extraction::ExtractCondRec stored;
    try {
        if (extraction::readExtractCond(file, stored, extraction::Purpose::EL) && stored == cond)
            return false;
    } catch (const std::exception&) {
        // unreadable: written anew below
    }
    extraction::writeExtractCond(file, cond);
    return true;
}

// ---- copy ------------------------------------------------------------------------------------

CopyOutcome copyMail(const SaveContext& context, std::string_view sourceNo, std::string_view elfrDir) {
    CopyOutcome out;
    db::Database& master = context.master;
    MailMstRec source;
    // The source is looked up before a number is allocated, so a missing source uses none up.
    if (!findMailMstRec(master, sourceNo, source)) {
        out.status = SaveStatus::RowGone;
        out.message = "該当№のデータはありません。";
        return out;
    }
    out.number = formatMailNo(context.allocate());
    if (context.onNumber)
        context.onNumber(out.number);

    // Starts from the whole source row, then replaces what must not be shared: the number, the
    // last-send fields and the body path. A field added to the row later is copied unless it is
    // reset here.
    MailMstRec copy = source;
    copy.EmlBan = out.number;
    copy.PrnYMD.clear();
    copy.PrnHMS.clear();
    copy.PrnKaz = 0;
    copy.HbnFnm = context.elhbDir + mailBodyFileName(out.number);

    // The source's conditions and body are read before anything is written.
    extraction::ExtractCondRec cond;
    const std::string folder(elfrDir);
    extraction::readExtractCond(folder + "EM" + std::string(sourceNo) + ".SYS", cond,
                                extraction::Purpose::EL);
    MailBodyLines lines;
    std::string status;
    readMailBody(foundation::SP_TrimBlanks(source.HbnFnm), "", context.elhbDir, lines, status);
    lines = foundation::SP_SplitLines(joinBodyLines(lines));

    db::Transaction transaction(master);
    MailMstRec existing;
    if (findMailMstRec(master, out.number, existing)) {
        out.status = SaveStatus::NumberClash;
        out.message = "発番エラー";
        return out;
    }
    // Row, body and condition file are written in this order and the commit comes last, so a
    // failure of either file can still take the row back.
    SP_StoreMailMstRec(master, copy, StoreMode::Add);
    std::string error;
    SP_WriteMailBody(copy.HbnFnm, lines, status, &error);
    if (status != "OK") {
        transaction.rollback();
        out.status = SaveStatus::BodyFailed;
        out.message = error + "\n複写を中止しました。";
        return out;
    }
    try {
        extraction::writeExtractCond(folder + "EM" + out.number + ".SYS", cond);
    } catch (const std::exception& e) {
        transaction.rollback();
        // The rollback covers the database alone. The new body file is already on disk and would
        // be left without a row, so it is removed by hand. This failure is also reported as
        // BodyFailed, with its own text.
        records::removeFile(copy.HbnFnm);
        out.status = SaveStatus::BodyFailed;
        out.message =
            std::string("抽出条件ファイルが書き込めません。\n") + e.what() + "\n複写を中止しました。";
        return out;
    }
    transaction.commit();
    return out;
}

} // namespace tmv::mail
