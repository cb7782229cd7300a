/*
 * Supplies the settings that make one shared log viewer serve three logs. Each function builds its
 * record on the first call and returns a reference to that same record afterwards, so callers may
 * keep the reference but cannot change the values. The records differ in window name, title, file
 * prefix, colour and partly in their texts.
 */
#include "websend/WebLogViewer.h"

#include "platform/ui/FormStyle.h"
#include "websend/WebLogs.h"

namespace tmv::websend {
namespace {

// Shared by the web-send and stop-notice viewers. The limit is spelled out in the text, so it must
// change together with the 32000 in the records.
const char* kSendOverLimit = "１月の送信数が３２０００件を超えています。途中までしか表示していません";
const char* kSendTakeOut = "下記に表示されている、送信ログ内容をファイルとして取り出します。";

} // namespace

const mail::LogViewerMember& webSendLogMember() {
    // The values are matched by position. Several neighbours are plain texts, so two swapped ones
    // would still compile and show up in the wrong place.
    static const mail::LogViewerMember member{"FRM_WBXL0204",
                                              "(WBXL0204) ",
                                              std::string(kWebSendLogPrefix),
                                              "リンナメール送信ログ.TXT",
                                              kSendOverLimit,
                                              kSendTakeOut,
                                              32000,
                                              ui::vbColor(0x00FFC0C0),
                                              Qt::black,
                                              Qt::black};
    return member;
}

const mail::LogViewerMember& fetchLogMember() {
    // Has its own texts because this log is about received mail, not sent mail.
    static const mail::LogViewerMember member{
        "FRM_WBXL1105",
        "(WBXL1105) ",
        std::string(kFetchLogPrefix),
        "リンナメール受信ログ.TXT",
        "１月の受信数が３２０００件を超えています。途中までしか表示していません",
        "下記に表示されている、取得ログ内容をファイルとして取り出します。",
        32000,
        ui::vbColor(0x00C0FFC0),
        Qt::black,
        Qt::black};
    return member;
}

const mail::LogViewerMember& stopLogMember() {
    // Uses the same take-out file name as the web-send log, while the prefix keeps the monthly
    // files apart.
    static const mail::LogViewerMember member{"FRM_WBXL0304",
                                              "(WBXL0304) ",
                                              std::string(kStopLogPrefix),
                                              "リンナメール送信ログ.TXT",
                                              kSendOverLimit,
                                              kSendTakeOut,
                                              32000,
                                              ui::vbColor(0x00C0FFFF),
                                              Qt::black,
                                              Qt::black};
    return member;
}

} // namespace tmv::websend
