/*
 * Turns the submission screen's data into files and texts and back, without touching a window. The
 * remembered values pass through one field table that the reader and the writer share, and the
 * choice lists pair with a lookup that maps a stored value to its list position. The remaining
 * functions build the print hand-over and what the user sees around a submission: the result text,
 * the duplicate list with its take-out bytes, the result page's address and the in-doubt lines.
 * They keep no state between calls.
 */
#include "websend/Wbxl020Core.h"

#include "foundation/TextUtil.h"
#include "mail/send/PrmFields.h"
#include "menus/ServicePage.h"
#include "platform/codec/Cp932.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tmv::websend {
namespace {

// The fields lie end to end: each offset is the previous offset plus its width, from 0 up to 33 +
// 96 = 129. Changing one width shifts every later field, and files already written would then be
// read at the wrong places.
constexpr mail::PrmField<Wbxl020PrmRec> kPrmFields[] = {
    {0, 12, &Wbxl020PrmRec::mailNo},
    {12, 1, &Wbxl020PrmRec::listMode},
    {13, 4, &Wbxl020PrmRec::reserved, false},
    {17, 8, &Wbxl020PrmRec::date},
    {25, 4, &Wbxl020PrmRec::time},
    {29, 1, &Wbxl020PrmRec::specialDay},
    {30, 3, &Wbxl020PrmRec::dayOffset},
    {33, 96, &Wbxl020PrmRec::sender},
};

} // namespace

Wbxl020PrmRec readWbxl020Prm(const std::filesystem::path& file) {
    Wbxl020PrmRec v;
    // After a failed read, four blanks give the reserved field its full width for the next write.
    if (!mail::readPrmFields(file, Wbxl020PrmRec::kRecordLength, kPrmFields, v))
        v.reserved = "    ";
    return v;
}

std::string writeWbxl020Prm(const std::filesystem::path& file, const Wbxl020PrmRec& v) {
    return mail::writePrmFields(file, Wbxl020PrmRec::kRecordLength, kWbxl020PrmName, kPrmFields, v);
}

std::vector<std::string> hourItems() {
    std::vector<std::string> out;
    for (int h = 0; h < 24; ++h) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%02d", h);
        out.push_back(buf);
    }
    return out;
}

// The index is not the minute here: "30" sits at index 2. Stored minutes therefore need
// itemIndexByValue() to find their item.
std::vector<std::string> minuteItems() {
    return {"00", "15", "30", "45"};
}

std::vector<std::string> dayOffsetItems() {
    std::vector<std::string> out;
    char buf[8];
    // The sign is a literal and the number is printed positive, because "%02d" would turn -5 into
    // "-5" instead of "-05". Offset d ends up at index d + 99: "-99" at 0, "+00" at 99, "+99" at
    // 198.
    for (int d = -99; d <= -1; ++d) {
        std::snprintf(buf, sizeof buf, "-%02d", -d);
        out.push_back(buf);
    }
    for (int d = 0; d <= 99; ++d) {
        std::snprintf(buf, sizeof buf, "+%02d", d);
        out.push_back(buf);
    }
    return out;
}

int itemIndexByValue(const std::vector<std::string>& items, std::string_view stored, bool blankMatchesZero) {
    const std::string s = foundation::SP_TrimBlanks(stored);
    if (s.empty() && !blankMatchesZero)
        return -1;
    char* end = nullptr;
    double wanted = s.empty() ? 0.0 : std::strtod(s.c_str(), &end);
    // Text that is not a number up to its end counts as 0, so "12x" finds the item of value 0 even
    // when blankMatchesZero is false.
    if (!s.empty() && *end != '\0')
        wanted = 0.0;
    // Halves round away from zero, so "7.5" finds "08" in the hour list. A "20" looked up in the
    // minute list matches nothing and gives -1.
    const long rounded = std::lround(wanted);
    for (std::size_t i = 0; i < items.size(); ++i)
        if (foundation::SP_ToLongSafe(items[i]) == rounded)
            return static_cast<int>(i);
    return -1;
}

void fillListHandOver(foundation::HandOverRec& record, std::string_view device,
                      const foundation::SysSettings& settings, const std::string& mailNo) {
    // Slots not set below must be empty, or values from an earlier use of the record would travel
    // along.
    for (auto& slot : record.slot)
        slot.clear();
    record.slot[0] = std::string(kWbxl020Code);
    record.slot[1] = device == "LPT" && settings.debugFlag == 1 ? std::string("SCR") : std::string(device);
    record.slot[2] = "OUT";
    record.slot[3] = settings.outputFile;
    record.slot[4] = mailNo;
    record.slot[5] = mailNo;
    record.slot[11] = "1";
    record.slot[23] = "0";
}

std::string resultText(long submitted, long duplicates) {
    std::string text = "送信依頼を行ったメール 合計　" + codec::toWide(std::to_string(submitted)) + " 件\r";
    if (duplicates > 0)
        text += "重複していたメールアドレスが" + codec::toWide(formatCount(duplicates)) +
                "件ありました。重複分のデータは１件のみ送信しています。"
                "除外したデータは「重複していたメール」ボタンで確認してください。";
    return text;
}

std::vector<std::string> dupListLines(const std::vector<DupEntry>& entries) {
    std::vector<std::string> lines{" Seq: 会員番号  お名前                メールアドレス"};
    // Eleven blanks guarantee at least ten characters even for an empty name, so the address
    // column stays aligned. A name of two characters is followed by eight of these blanks.
    const std::string pad = "　　　　　　　　　　　";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The name with eleven full-width blanks, cut to 10 characters, full-width.
        const std::string padded = codec::toWide(entries[i].name + pad);
        std::string name;
        std::size_t chars = 0;
        for (std::size_t pos = 0; pos < padded.size() && chars < 10; ++chars) {
            // A length of at least one byte keeps the loop moving should the character length come
            // back as 0.
            const std::size_t n = std::max<std::size_t>(1, codec::utf8CharLength(padded, pos));
            name += padded.substr(pos, n);
            pos += n;
        }
        lines.push_back(foundation::SP_FormatRight(static_cast<std::int64_t>(i + 1), "###0") + ": " +
                        entries[i].memberNo + "   " + name + "  " + entries[i].address);
    }
    return lines;
}

std::string dupTakeOutContent(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        // The view below points into this string, so it has to stay alive for the whole pass.
        const std::string safe = foundation::SP_LineSafe(line);
        std::string_view s = safe;
        while (!s.empty() && s.front() == ' ')
            s.remove_prefix(1);
        while (!s.empty() && s.back() == ' ')
            s.remove_suffix(1);
        if (auto b = codec::tryToCp932(s)) {
            out += *b;
        } else {
            // Reached when the line as a whole does not convert. Going character by character
            // limits the loss to the characters concerned.
            for (std::size_t pos = 0; pos < s.size();) {
                const std::size_t n = std::max<std::size_t>(1, codec::utf8CharLength(s, pos));
                const auto piece = codec::tryToCp932(s.substr(pos, n));
                out += piece ? *piece : std::string("?");
                pos += n;
            }
        }
        out += "\r\n";
    }
    return out;
}

std::optional<std::string> resultPageUrl(std::string_view webHost, std::string_view accountNo) {
    const auto token = menus::makeSilToken(accountNo);
    if (!token)
        return std::nullopt;
    return menus::servicePageUrl(webHost, "/mhcm_tmv/tq_rm_39.php", *token);
}

std::vector<std::string> inDoubtLines(const InFlightMail& mail, const std::string& subject) {
    const std::string records = codec::toWide(formatCount(mail.records));
    return {
        "前回、配信サービスへメールを送信している途中で処理が中断しました。",
        "次のメールが配信サービスに届いたかどうか確認できません。",
        "メール番号：" + mail.mailNo + "　" + subject,
        "送信分　　：第" + codec::toWide(std::to_string(mail.mailIndex)) + "便　" + records + " 件（全 " +
            codec::toWide(formatCount(mail.planned)) + " 件のうち）",
        "送信時刻　：" + mail.startedAt +
            (mail.pc.empty() ? std::string()
                             : "（ＰＣ「" + mail.pc + "」" + (mail.user.empty() ? "" : "　" + mail.user) + "）"),
        "配信サービスの結果のページや送信完了のメールで確かめてから選んでください。",
        "F5:送信済みとして記録　この " + records + " 件は送信済みとし、もう送信しません。",
        "F6:もう一度送信する　　次の「F12:Webで送信」でこの " + records + " 件をもう一度送信します。",
        "　　　　　　　　　　　 （届いていた場合、お客様には２回届きます）",
    };
}

} // namespace tmv::websend
