// The log viewer of the programs that keep a monthly log (the mail sending
// program and, later, the web-sending programs): one month of a log on
// screen, a jump to the newest block of a day, and a take-out copy of the
// month's file into the user's private temporary folder, opened with the
// program the desktop associates with text files.
//
// One viewer serves every member; a member differs only in its log (file
// prefix), its take-out file name, a few texts and the number of lines the
// list shows at most. LogViewerCore holds the month without any screen;
// LogViewerForm (FRM_TMVL0202 and its siblings) shows it.
#pragma once

#include "mail/send/SendLog.h"

#include <QColor>
#include <QWidget>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace tmv::foundation {
struct Ymd;
}

namespace tmv::mail {

struct LogViewerMember {
    std::string formName;           // "FRM_TMVL0202"
    std::string caption;            // "(TMVL0202) "
    std::string prefix;             // "ELG"
    std::string takeOutName;        // "リンナメール送信ログ.TXT"
    std::string overLimit;          // the message above the shown lines' limit
    std::string takeOutFirst;       // first line of the take-out panel
    std::size_t shownLines = 32001; // lines the list shows at most (the newest)
    QColor panel, panelText, status;
};
// The member of the mail sending program.
const LogViewerMember& mailSendLogMember();

class LogViewerCore {
public:
    explicit LogViewerCore(LogViewerMember member) : member_(std::move(member)) {}

    const LogViewerMember& member() const { return member_; }
    // Forgets the loaded month (each opening of the viewer).
    void forget() { month_.clear(); }
    const std::string& month() const { return month_; }

    // "YYYY/MM" from this month backwards, at most 241, none of 2007 or before.
    static std::vector<std::string> monthChoices(foundation::Ymd today);
    // The day captions of today, yesterday and the day before ("05日").
    static std::array<std::string, 3> dayCaptions(foundation::Ymd today);

    enum class Load { Missing, Read, Kept };
    // Reads <elogDir><prefix><month>.TXT unless the month is the one loaded.
    Load load(const std::filesystem::path& elogDir, const std::string& month);
    const std::vector<std::string>& lines() const { return lines_; }
    // The lines the list shows: all, or the newest shownLines.
    std::vector<std::string> shown() const;
    bool overLimit() const { return lines_.size() > 32000; }

    // The last line holding "※" and "/DD " (the newest block header of the
    // day), -1 when none.
    static int findDay(const std::vector<std::string>& lines, const std::string& day);

    // Copies the loaded month's file to <folder>/<take-out name> (replacing
    // it, readable by the user only). "" when copied, else the reason.
    std::string takeOut(const std::filesystem::path& elogDir, const std::filesystem::path& folder,
                        std::filesystem::path* target = nullptr) const;

private:
    LogViewerMember member_;
    std::string month_;
    std::vector<std::string> lines_;
};

class LogViewerForm : public QWidget {
    Q_OBJECT

public:
    // `elogDir` is the log folder; `back` is the window shown again on closing.
    LogViewerForm(LogViewerMember member, std::filesystem::path elogDir, QWidget* parent = nullptr);

    LogViewerCore& core() { return core_; }
    void setReturnWindow(QWidget* window) { back_ = window; }
    // The clock of the month and day buttons (tests fix it).
    void setToday(std::function<foundation::Ymd()> today) { today_ = std::move(today); }

    // SP_LogViewOpen: prepares the controls, hides the return window, shows
    // the viewer with no month loaded.
    void SP_LogViewOpen();
    void SP_LogViewMonth(int offset);
    void SP_LogViewPickedMonth();
    void SP_LogJumpDay(int offset);
    void SP_LogJumpPickedDay();
    void SP_LogExportOpen();
    void SP_LogExportRun();
    void SP_LogExportClose();
    void SP_LogViewClose();

    QWidget* pic1;
    QWidget* pic2;
    QLabel* lblSts;
    QPushButton *cmdTuk0, *cmdTuk1, *cmdTuk2, *cmdTuk3;
    QPushButton *cmdJmp0, *cmdJmp1, *cmdJmp2, *cmdJmp3;
    QComboBox* listYM;
    QComboBox* listHi;
    QPushButton* cmdOut;
    QPushButton* cmdOutRun;
    QPushButton* cmdOutCan;
    QPushButton* cmdESC;
    QListWidget* List1;

private:
    // A month without a log is told, unless `toldWhenMissing` is false (the
    // current month shown on opening: the screen then waits for a choice).
    void showMonth(const std::string& month, bool toldWhenMissing = true);
    void jump(const std::string& day, bool fromButton);

    LogViewerCore core_;
    std::filesystem::path elogDir_;
    QWidget* back_ = nullptr;
    std::function<foundation::Ymd()> today_;
};

} // namespace tmv::mail
