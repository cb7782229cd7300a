/*
 * Shows a month's log in a list, moves to a day in it and hands out a copy of the log file. The
 * core part keeps the loaded month and its lines without touching any widget; the form turns
 * button presses into calls on it. Month buttons go through showMonth, which loads into the core
 * and then refills the list, while day jumps search the list's own rows. The export works on the
 * month the core holds, so a month must have been loaded first. SP_LogViewOpen resets the form and
 * shows the current month, and SP_LogViewClose only hides it, so one form can be opened
 * repeatedly.
 */
#include "mail/send/LogViewer.h"

#include "mail/send/ScreenText.h"

#include "customers/RegistrationWidgets.h"
#include "foundation/Chaining.h"
#include "foundation/Dates.h"
#include "foundation/HardCopy.h"
#include "foundation/OpenDoc.h"
#include "foundation/TextUtil.h"
#include "foundation/Wait.h"
#include "platform/records/FileOps.h"
#include "platform/records/Permissions.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/MessageBox.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include <array>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>

#include <sys/stat.h>

namespace tmv::mail {
namespace {

using ui::placeButton;
using ui::screenFont;
using ui::setBackColor;
using ui::setForeColor;
using ui::tw;

using screentext::message;
using screentext::qs;

QLabel* label(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
              int height, const QColor& color) {
    QLabel* l = ui::placeLabel(parent, name, text, left, top, width, height);
    setForeColor(l, color);
    return l;
}

// Position and size come in twips, and tw converts them for setGeometry, which works in pixels.
QComboBox* comboBox(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setGeometry(tw(left), tw(top), tw(width), tw(height));
    return box;
}

} // namespace

const LogViewerMember& mailSendLogMember() {
    // The values are matched by position, so their order must follow the declaration of
    // LogViewerMember.
    static const LogViewerMember member{
        "FRM_TMVL0202",
        "(TMVL0202) ",
        std::string(kMailLogPrefix),
        "リンナメール送信ログ.TXT",
        "１月の送信数が３２０００件を超えています。途中までしか表示していません",
        "下記に表示されている、送信ログ内容をファイルとして取り出します。",
        32001,
        ui::vbColor(0x00808080),
        Qt::white,
        ui::vbColor(0x00C0FFFF)};
    return member;
}

// ---- core -----------------------------------------------------------------------------------

std::vector<std::string> LogViewerCore::monthChoices(foundation::Ymd today) {
    std::vector<std::string> out;
    int year = today.year, month = today.month;
    // Runs backwards from the current month and ends at 2008/01 or after 241 entries, whichever
    // comes first. March 2024 gives 16 * 12 + 3 = 195 entries; the cap is first reached exactly in
    // January 2028.
    while (out.size() < 241 && year > 2007) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d/%02d", year, month);
        out.push_back(buf);
        if (--month == 0) {
            month = 12;
            --year;
        }
    }
    return out;
}

std::array<std::string, 3> LogViewerCore::dayCaptions(foundation::Ymd today) {
    std::array<std::string, 3> out;
    for (int i = 0; i < 3; ++i) {
        char buf[16];
        // Steps by calendar days, so month ends come out right: on 1 March 2023 the captions are
        // 01日, 28日 and 27日.
        std::snprintf(buf, sizeof buf, "%02d日", foundation::addDays(today, -i).day);
        out[i] = buf;
    }
    return out;
}

LogViewerCore::Load LogViewerCore::load(const std::filesystem::path& elogDir, const std::string& month) {
    // The month already held is answered from memory without looking at the file, so lines written
    // to the log since then do not appear.
    if (!month_.empty() && month == month_)
        return Load::Kept;
    const auto file = monthLogPath(elogDir, member_.prefix, month);
    if (foundation::SP_FileExists(file) != "ARI")
        return Load::Missing;
    MonthLogContent content = readMonthLog(file);
    // The file can disappear between the existence test and the read, so the read's own result is
    // tested too.
    if (!content.found)
        return Load::Missing;
    // Set only after a successful read. When a month is missing, the previous month and its lines
    // stay in place together.
    month_ = month;
    lines_ = std::move(content.lines);
    return Load::Read;
}

std::vector<std::string> LogViewerCore::shown() const {
    if (lines_.size() <= 32000)
        return lines_;
    // Above 32,000 lines only the end of the log is kept, where the newest lines are. With 40,000
    // lines and a shownLines of 32,001, `first` is 7,999. The comparison keeps the unsigned
    // subtraction from wrapping.
    const std::size_t first = lines_.size() > member_.shownLines ? lines_.size() - member_.shownLines : 0;
    return {lines_.begin() + static_cast<std::ptrdiff_t>(first), lines_.end()};
}

int LogViewerCore::findDay(const std::vector<std::string>& lines, const std::string& day) {
    // The slash and the blank tie the two digits to the day part of a date: "05" becomes "/05 ",
    // which does not match "/05/".
    const std::string key = "/" + day + " ";
    int found = -1;
    // Runs to the end instead of stopping at the first hit, so the last matching line wins. -1
    // means that no line has both the ※ and the day.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find("※") != std::string::npos && lines[i].find(key) != std::string::npos)
            found = static_cast<int>(i);
    return found;
}

std::string LogViewerCore::takeOut(const std::filesystem::path& elogDir, const std::filesystem::path& folder,
                                   std::filesystem::path* target) const {
    if (folder.empty())
        return "一時フォルダが作成できません";
    // The copy is made from the file, not from lines_, so it also holds lines that shown() leaves
    // out and lines added since loading.
    const auto source = monthLogPath(elogDir, member_.prefix, month_);
    const auto destination = folder / member_.takeOutName;
    // The month's log is read as a regular file only (a link or FIFO put in
    // its place since it was loaded is refused by name) and the copy written
    // as a new file, moded on its handle.
    const records::FileRead read = records::readRegularFile(source);
    if (!read.ok())
        return records::readProblemText(source, read);
    try {
        records::replaceFileAtomically(destination, read.bytes, records::Durability::Derived);
    } catch (const std::exception& e) {
        return e.what();
    }
    if (const int fd = records::openRegular(destination, O_RDONLY); fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    // Set only on success, so after an error the caller's path is unchanged. A caller that does
    // not need it may pass null.
    if (target)
        *target = destination;
    return {};
}

// ---- window ----------------------------------------------------------------------------------

LogViewerForm::LogViewerForm(LogViewerMember member, std::filesystem::path elogDir, QWidget* parent)
    : QWidget(parent), core_(std::move(member)), elogDir_(std::move(elogDir)),
      today_([] { return foundation::Ymd::today(); }) {
    const auto& m = core_.member();
    ui::setUpFixedForm(*this, m.formName.c_str(), qs(m.caption), 11790, 8445,
                       screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 10));
    pic1 = new QWidget(this);
    pic1->setObjectName("pic1");
    pic1->setGeometry(0, 0, tw(11790), tw(1185));
    setBackColor(pic1, m.panel);
    auto* hardCopy = foundation::makeHardCopyPicture(this);
    hardCopy->setParent(pic1);
    // setParent puts a widget at (0, 0) of its new parent, so the move has to come after it.
    hardCopy->move(tw(90), tw(90));
    lblSts = label(pic1, "lblSts", QStringLiteral("表示したい月のボタンをクリックしてください。"), 700, 90,
                   6200, 330, m.status);
    // A row of the panel: its caption, the buttons <prefix>0..3 side by side
    // 50 twips apart from `left` and the list after them, all `height` high
    // at `top`.
    auto row = [&](const char* labelName, const QString& caption, int labelTop, int labelWidth, int left,
                   int top, int height, const std::string& prefix, std::array<QPushButton**, 4> slots,
                   std::array<const char*, 4> captions, std::array<int, 4> widths, const char* listName,
                   int listWidth) {
        label(pic1, labelName, caption, 120, labelTop, labelWidth, 300, m.panelText);
        for (std::size_t i = 0; i < slots.size(); ++i) {
            *slots[i] = placeButton(pic1, (prefix + std::to_string(i)).c_str(),
                                    QString::fromUtf8(captions[i]), left, top, widths[i], height);
            left += widths[i] + 50;
        }
        // `left` is the lambda's own copy and has moved past the four buttons by now. In the month
        // row it goes from 900 over 1950, 3000 and 4150 to 6200, where the list starts.
        return comboBox(pic1, listName, left, top, listWidth, height);
    };
    listYM =
        row("Label1", QStringLiteral("月指定"), 500, 800, 900, 450, 360, "cmdTuk",
            {&cmdTuk0, &cmdTuk1, &cmdTuk2, &cmdTuk3}, {"当月分", "前月分", "前々月分", "→で指定する年月分"},
            {1000, 1000, 1100, 2000}, "listYM", 1300);
    // The first three captions are placeholders in effect: SP_LogViewOpen replaces them with day
    // numbers at each opening.
    listHi = row("Label2", QStringLiteral("指定日の最新に位置づけ"), 850, 2600, 2750, 820, 340, "cmdJmp",
                 {&cmdJmp0, &cmdJmp1, &cmdJmp2, &cmdJmp3}, {"本日", "前日", "前々日", "→で指定する日"},
                 {800, 800, 800, 1800}, "listHi", 900);
    cmdOut = placeButton(pic1, "cmdOut", QStringLiteral("外部へ取り出し"), 7800, 400, 1900, 420);
    cmdESC = placeButton(pic1, "cmdESC", QStringLiteral("ESC:閉じる"), 9900, 400, 1750, 420);

    pic2 = new QWidget(this);
    pic2->setObjectName("pic2");
    // Has the same place and size as pic1, and the two take turns: the export functions show one
    // and hide the other.
    pic2->setGeometry(0, 0, tw(11790), tw(1185));
    setBackColor(pic2, m.panel);
    label(pic2, "Label3", qs(m.takeOutFirst), 200, 90, 7600, 300, m.panelText);
    label(pic2, "Label4",
          QStringLiteral("取り出し後は、.拡張子TXT に関連付けされているプログラムを起動し、表示します。"),
          200, 420, 7600, 300, m.panelText);
    label(pic2, "Label5", QStringLiteral("保存等は起動されたプログラムで行ってください。"), 200, 750, 7600,
          300, m.panelText);
    cmdOutRun = placeButton(pic2, "cmdOutRun", QStringLiteral("取り出し実行"), 8000, 200, 1800, 420);
    cmdOutCan = placeButton(pic2, "cmdOutCan", QStringLiteral("キャンセル"), 9900, 200, 1750, 420);
    pic2->hide();

    List1 = ui::placeList(this, "List1", screenFont(QStringLiteral("ＭＳ 明朝"), 12), 0, 1170, 11790, 7260);
    // Lets Qt measure one row instead of each, which matters with tens of thousands of lines. It
    // requires all rows to have the same height.
    List1->setUniformItemSizes(true);

    connect(cmdTuk0, &QPushButton::clicked, this, [this] { SP_LogViewMonth(0); });
    connect(cmdTuk1, &QPushButton::clicked, this, [this] { SP_LogViewMonth(-1); });
    connect(cmdTuk2, &QPushButton::clicked, this, [this] { SP_LogViewMonth(-2); });
    connect(cmdTuk3, &QPushButton::clicked, this, [this] { SP_LogViewPickedMonth(); });
    connect(cmdJmp0, &QPushButton::clicked, this, [this] { SP_LogJumpDay(0); });
    connect(cmdJmp1, &QPushButton::clicked, this, [this] { SP_LogJumpDay(-1); });
    connect(cmdJmp2, &QPushButton::clicked, this, [this] { SP_LogJumpDay(-2); });
    connect(cmdJmp3, &QPushButton::clicked, this, [this] { SP_LogJumpPickedDay(); });
    connect(cmdOut, &QPushButton::clicked, this, [this] { SP_LogExportOpen(); });
    connect(cmdOutRun, &QPushButton::clicked, this, [this] { SP_LogExportRun(); });
    connect(cmdOutCan, &QPushButton::clicked, this, [this] { SP_LogExportClose(); });
    connect(cmdESC, &QPushButton::clicked, this, [this] { SP_LogViewClose(); });
    auto* keys = new ui::FunctionKeys(this, {});
    keys->setCancelButton(cmdESC);
    customers::placeOnLoad(*this);
}

void LogViewerForm::SP_LogViewOpen() {
    List1->clear();
    listHi->clear();
    listYM->clear();
    // Asked once here, so captions, month list and first month agree even if midnight passes
    // meanwhile.
    const foundation::Ymd today = today_();
    const auto days = LogViewerCore::dayCaptions(today);
    cmdJmp0->setText(qs(days[0]));
    cmdJmp1->setText(qs(days[1]));
    cmdJmp2->setText(qs(days[2]));
    // Two digits with a leading zero, because the picked text goes unchanged into the search key
    // of findDay.
    for (int d = 1; d <= 31; ++d)
        listHi->addItem(QString::asprintf("%02d", d));
    for (const auto& m : LogViewerCore::monthChoices(today))
        listYM->addItem(qs(m));
    // A combo box selects its first entry when it is filled. Clearing that lets the picked-month
    // and picked-day buttons notice that nothing was chosen.
    listHi->setCurrentIndex(-1);
    listYM->setCurrentIndex(-1);
    if (back_)
        back_->hide();
    foundation::processPendingEvents(1);
    show();
    activateWindow();
    lblSts->setText(QStringLiteral("表示したい月のボタンをクリックしてください。"));
    // Must come before showMonth, since load does not read the file again for a month it still
    // holds.
    core_.forget();
    std::string from, to;
    foundation::SP_MonthOffsetDates(0, from, to, today);
    // The first six characters of the date are year and month, such as "202405". A missing log is
    // not reported here, because the user has not asked for a month yet.
    showMonth(from.substr(0, 6), false);
}

void LogViewerForm::showMonth(const std::string& month, bool toldWhenMissing) {
    const auto load = core_.load(elogDir_, month);
    // Returns before the list is cleared, so the month shown before stays visible and still
    // matches what an export would take.
    if (load == LogViewerCore::Load::Missing) {
        if (toldWhenMissing)
            message("その月のデータはありません");
        return;
    }
    List1->clear();
    const bool big = core_.lines().size() > 5000;
    // The log has been read by now; the wait window covers the filling of the list. Pending events
    // are processed so that it is painted before addItems blocks the event loop.
    if (big) {
        auto& wait = foundation::KEIKADS2::instance();
        wait.lblKey()->setText(QStringLiteral("対象データ読み込み中"));
        wait.setKensu(QString());
        wait.proBAR()->setValue(0);
        wait.proBAR()->hide();
        wait.show();
        foundation::processPendingEvents(1);
    }
    QStringList items;
    const auto shown = core_.shown();
    items.reserve(static_cast<int>(shown.size()));
    for (const auto& line : shown)
        items << qs(line);
    List1->addItems(items);
    if (big) {
        // The wait window is one shared instance, so the bar hidden above is made visible again
        // for its next user.
        foundation::KEIKADS2::instance().proBAR()->show();
        foundation::KEIKADS2::instance().hide();
        foundation::processPendingEvents(1);
    }
    lblSts->setText(qs("表示中年月   " + month.substr(0, 4) + "/" + month.substr(4, 2)));
    if (core_.overLimit())
        message(core_.member().overLimit, ui::Icon::Critical);
}

void LogViewerForm::SP_LogViewMonth(int offset) {
    std::string from, to;
    foundation::SP_MonthOffsetDates(offset, from, to, today_());
    showMonth(from.substr(0, 6));
}

void LogViewerForm::SP_LogViewPickedMonth() {
    if (listYM->currentIndex() < 0) {
        message("年月を指定してください");
        return;
    }
    const std::string ym = listYM->currentText().toStdString();
    // The list holds "2024/05" while showMonth takes "202405", so the slash at index 4 is skipped.
    showMonth(ym.substr(0, 4) + ym.substr(5, 2));
}

void LogViewerForm::jump(const std::string& day, bool fromButton) {
    // Searches the rows of the list rather than the core's lines. When shown() has dropped the
    // oldest lines, an index into the core's lines would point to the wrong row.
    std::vector<std::string> lines;
    for (int i = 0; i < List1->count(); ++i)
        lines.push_back(List1->item(i)->text().toStdString());
    const int found = LogViewerCore::findDay(lines, day);
    if (found < 0) {
        message("その日のデータはありませんでした");
        return;
    }
    if (fromButton) {
        ui::showListEnd(List1);
    }
    List1->setCurrentRow(found);
    // Comes last, so that the found row ends up at the top whatever the list was scrolled to
    // before.
    List1->scrollToItem(List1->item(found), QAbstractItemView::PositionAtTop);
}

void LogViewerForm::SP_LogJumpDay(int offset) {
    std::string from, to;
    foundation::SP_MonthOffsetDates(offset, from, to, today_());
    jump(to.substr(6, 2), true);
}

void LogViewerForm::SP_LogJumpPickedDay() {
    if (listHi->currentIndex() < 0) {
        message("日を指定してください");
        return;
    }
    jump(listHi->currentText().toStdString(), false);
}

void LogViewerForm::SP_LogExportOpen() {
    // takeOut builds its source path from this month, so the export panel opens only when there is
    // one.
    if (core_.month().empty()) {
        message("取り出すデータはありません");
        return;
    }
    pic1->hide();
    pic2->move(0, 0);
    pic2->show();
}

void LogViewerForm::SP_LogExportRun() {
    std::filesystem::path target;
    const std::string error = core_.takeOut(elogDir_, foundation::privateTempFolder(), &target);
    // On an error the export panel stays open, so the user can try again or cancel.
    if (!error.empty()) {
        message(error + "\rログファイルを取り出せません");
        return;
    }
    // Follows the ShellExecute convention that results up to 32 are failures. The copy already
    // exists at this point, and the panel stays open.
    if (foundation::SP_ShellExecOpen(this, target.string(), "", "") <= 32)
        return; // the opener has said what failed
    SP_LogExportClose();
}

// Serves both the cancel button and the end of a successful export.
void LogViewerForm::SP_LogExportClose() {
    pic1->show();
    pic2->hide();
    pic2->move(0, 0);
}

void LogViewerForm::SP_LogViewClose() {
    // The form and the month it holds survive; the next SP_LogViewOpen clears them.
    hide();
    foundation::processPendingEvents(1);
    // The window to return to is optional. When set, it was hidden by SP_LogViewOpen and must
    // still exist here.
    if (back_) {
        back_->show();
        back_->activateWindow();
    }
}

} // namespace tmv::mail
