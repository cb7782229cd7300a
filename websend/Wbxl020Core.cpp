#include "websend/Wbxl020Core.h"

#include "foundation/TextUtil.h"
#include "mail/prepare/PrmFile.h"
#include "menus/ServicePage.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FixedRecord.h"

#include <QUrl>
#include <QUrlQuery>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tmv::websend {
namespace {

std::string trimmed(std::string_view text) {
    return foundation::SP_TrimBlanks(text);
}

} // namespace

Wbxl020PrmRec readWbxl020Prm(const std::filesystem::path& file) {
    Wbxl020PrmRec v;
    records::FixedRecord record(Wbxl020PrmRec::kRecordLength);
    if (!records::readRecord(file, 1, record)) {
        v.reserved = "    ";
        return v;
    }
    v.mailNo = trimmed(record.text(0, 12));
    v.listMode = trimmed(record.text(12, 1));
    v.reserved = record.text(13, 4);
    v.date = trimmed(record.text(17, 8));
    v.time = trimmed(record.text(25, 4));
    v.specialDay = trimmed(record.text(29, 1));
    v.dayOffset = trimmed(record.text(30, 3));
    v.sender = trimmed(record.text(33, 96));
    return v;
}

std::string writeWbxl020Prm(const std::filesystem::path& file, const Wbxl020PrmRec& v) {
    using mail::putCut;
    const auto fill = [&](records::FixedRecord& record) {
        putCut(record, 0, 12, v.mailNo);
        putCut(record, 12, 1, v.listMode);
        putCut(record, 13, 4, v.reserved);
        putCut(record, 17, 8, v.date);
        putCut(record, 25, 4, v.time);
        putCut(record, 29, 1, v.specialDay);
        putCut(record, 30, 3, v.dayOffset);
        putCut(record, 33, 96, v.sender);
    };
    return mail::writePrmRecord(file, Wbxl020PrmRec::kRecordLength, kWbxl020PrmName, fill);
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

std::vector<std::string> minuteItems() {
    return {"00", "15", "30", "45"};
}

std::vector<std::string> dayOffsetItems() {
    std::vector<std::string> out;
    char buf[8];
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
    const std::string s = trimmed(stored);
    if (s.empty() && !blankMatchesZero)
        return -1;
    char* end = nullptr;
    double wanted = s.empty() ? 0.0 : std::strtod(s.c_str(), &end);
    if (!s.empty() && *end != '\0')
        wanted = 0.0;
    const long rounded = std::lround(wanted);
    for (std::size_t i = 0; i < items.size(); ++i)
        if (foundation::SP_ToLongSafe(items[i]) == rounded)
            return static_cast<int>(i);
    return -1;
}

void fillListHandOver(foundation::HandOverRec& record, std::string_view device,
                      const foundation::SysSettings& settings, const std::string& mailNo) {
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
    const std::string pad = "　　　　　　　　　　　";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The name with eleven full-width blanks, cut to 10 characters, full-width.
        const std::string padded = codec::toWide(entries[i].name + pad);
        std::string name;
        std::size_t chars = 0;
        for (std::size_t pos = 0; pos < padded.size() && chars < 10; ++chars) {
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
        const std::string safe = foundation::SP_LineSafe(line);
        std::string_view s = safe;
        while (!s.empty() && s.front() == ' ')
            s.remove_prefix(1);
        while (!s.empty() && s.back() == ' ')
            s.remove_suffix(1);
        if (auto b = codec::tryToCp932(s)) {
            out += *b;
        } else {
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
    QString base = QString::fromUtf8(webHost.data(), static_cast<qsizetype>(webHost.size())).trimmed();
    if (base.isEmpty())
        return std::nullopt;
    if (!base.contains("://"))
        base.prepend("https://");
    while (base.endsWith('/'))
        base.chop(1);
    QUrl url(base, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != "http" && url.scheme() != "https") ||
        url.hasQuery() || url.hasFragment() || !url.path().isEmpty() || !url.userInfo().isEmpty())
        return std::nullopt;
    const auto token = menus::makeSilToken(accountNo);
    if (!token)
        return std::nullopt;
    url.setPath("/mhcm_tmv/tq_rm_39.php");
    QUrlQuery query;
    query.addQueryItem("sil", QString::fromStdString(*token));
    query.addQueryItem("pec", "1");
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded).toStdString();
}

std::vector<std::string> inDoubtLines(const InFlightMail& mail, const std::string& subject) {
    const std::string records = codec::toWide(formatCount(mail.records));
    return {
        "前回、配信サービスへメールを送信している途中で処理が中断しました。",
        "次のメールが配信サービスに届いたかどうか確認できません。",
        "メール番号：" + mail.mailNo + "　" + subject,
        "送信分　　：第" + codec::toWide(std::to_string(mail.mailIndex)) + "便　" + records + " 件（全 " +
            codec::toWide(formatCount(mail.planned)) + " 件のうち）",
        "送信時刻　：" + mail.startedAt,
        "配信サービスの結果のページや送信完了のメールで確かめてから選んでください。",
        "F5:送信済みとして記録　この " + records + " 件は送信済みとし、もう送信しません。",
        "F6:もう一度送信する　　次の「F12:Webで送信」でこの " + records + " 件をもう一度送信します。",
        "　　　　　　　　　　　 （届いていた場合、お客様には２回届きます）",
    };
}

} // namespace tmv::websend
