// The DM report dialog TMVP030 (FRM_TMVP0301) and the mail report dialog
// TMVP040 (FRM_TMVP0401): one screen, one program, two configurations
// (RangeReportCore.h). F7 previews and F12 prints (after a question) the
// chosen report over the range of numbers; the dialog writes the hand-over,
// saves its values and the settings mark, and starts the print program, which
// starts the dialog again when it ends. Esc saves the same way and returns to
// the program that started the dialog.
//
// A print program that is not installed is told before anything is closed,
// and the dialog stays.
#pragma once

#include "reports/dialogs/RangeReportCore.h"

#include "customers/RegistrationWidgets.h"
#include "platform/db/Database.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;
class QRadioButton;

namespace tmv::extraction {
struct PickListParam;
}

namespace tmv::ui {
class FunctionKeys;
class ImText;
} // namespace tmv::ui

namespace tmv::reports {

class RangeReportForm : public customers::MainForm {
    Q_OBJECT

public:
    RangeReportForm(const RangeReportConfig& config, QWidget* parent = nullptr);

    const RangeReportConfig& config() const { return config_; }
    // The chosen report: kKindContents or kKindHistory.
    int kind() const;
    void setKind(int kind);
    // The leave handling of a number field: its value as five digits.
    void formatNumber(ui::ImText* field);

    QRadioButton* optContents; // optPrnSybt(10)
    QRadioButton* optHistory;  // optPrnSybt(7)
    ui::ImText* txtFrom;
    ui::ImText* txtTo;
    QLabel* lblFrmmemo;
    QLabel* lblFrmmemoA;
    QPushButton* Command1; // "からと同じ"
    QPushButton* Command2; // "最後まで"
    QPushButton* Command3; // "最初から"
    QPushButton* Command4; // "最新を"
    ui::ImText* txtJyunb;
    customers::ClickLabel* lbl1Jyunb;
    customers::ClickLabel* lbl2Jyunb;
    QWidget* picHELP1;
    QPushButton* cmdF2;
    QPushButton* cmdF3;
    QPushButton* cmdF7;
    QPushButton* cmdF12;
    QPushButton* cmdEsc;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const RangeReportConfig& config_;
    ui::FunctionKeys* keys_;
};

class FRM_TMVP0301 : public RangeReportForm {
    Q_OBJECT
public:
    explicit FRM_TMVP0301(QWidget* parent = nullptr) : RangeReportForm(dmReportConfig(), parent) {}
};

class FRM_TMVP0401 : public RangeReportForm {
    Q_OBJECT
public:
    explicit FRM_TMVP0401(QWidget* parent = nullptr) : RangeReportForm(mailReportConfig(), parent) {}
};

class RangeReport : public QObject {
    Q_OBJECT

public:
    RangeReport(const RangeReportConfig& config, db::Database& master, QObject* parent = nullptr);
    ~RangeReport() override;

    RangeReportForm& form() { return *form_; }

    // Loads the remembered values and shows the screen.
    void start();
    void loadPrm();
    // The screen into the PRM file, then the settings mark. A mark that
    // cannot be written ends the program after the message.
    void savePrm();
    // "OK" or "NG" (after the message, the focus on the field at fault).
    std::string checkRange();
    void preview();    // F7
    void print();      // F12
    void pickFrom();   // F2
    void pickTo();     // F3
    void first();      // "最初から"
    void newest();     // "最新を"
    void last();       // "最後まで"
    void sameAsFrom(); // "からと同じ"
    // Writes the hand-over and starts the print program (this process ends);
    // comes back only when the program could not be started.
    void handOver(std::string_view device);
    // Esc: save, close, back to the caller; the process ends.
    [[noreturn]] void quit();

    // The memo of a number ("未登録" when the master has none).
    std::string memoOf(const std::string& number) const;

private:
    void exitSaveClose();
    std::filesystem::path prmFile() const;
    // The DM or mail number list, opened as `param` asks; a chosen number
    // goes into `field` with its memo and the focus returns to the form.
    void pickInto(extraction::PickListParam& param, ui::ImText* field, QLabel* memo);

    const RangeReportConfig& config_;
    db::Database& master_;
    QPointer<RangeReportForm> form_;
};

// The start routines; `afterShow` runs once the screen is shown (tests and
// the scripted driver).
int TMVP030_Main(const std::function<void(RangeReportForm&)>& afterShow = {});
int TMVP040_Main(const std::function<void(RangeReportForm&)>& afterShow = {});

} // namespace tmv::reports
