// The customer report dialog TMVP010 (FRM_TMVP0101): the clerk picks one of
// four customer reports (list, contents, DM history, mail history), a sort
// key and order, the list's extra rows, and the customers through the shared
// condition form. F7 previews and F12 prints (after a question): the dialog
// runs the extraction into TMVP010.KEY, hands the request over, saves its
// values (TMVP010.PRM) and conditions (TMVP010.KQX) and starts the print
// program, which starts the dialog again when it ends. Esc saves the same way
// and returns to the program that started the dialog.
//
// TMVP010.PRM: record 1 of record length 2560, 8 bytes used: report kind
// text[2], sort key text[2], order text[1] ("1" ascending), a reserved byte
// (kept as read), second-row and third-row switches text[1] each ("1"/"0").
// Reading never creates the file; bytes after the fields keep what the file
// held.
#pragma once

// The condition record has a member named like a Qt keyword: first.
#include "extraction/ExtractCondRec.h"

#include "customers/RegistrationWidgets.h"
#include "foundation/HandOver.h"
#include "foundation/SysStartUp.h"

#include <QPointer>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>

class QCheckBox;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace tmv::exchange {
class CondSourceHost;
}

namespace tmv::ui {
class FunctionKeys;
}

namespace tmv::reports {

// ---------------------------------------------------------------- screen-free

struct CustReportPrmRec {
    static constexpr std::size_t kRecordLength = 2560;
    std::string kind;    // "01", "02", "04", "05"
    std::string sortKey; // "01".."14"
    std::string order;   // "1" ascending, "2" descending
    std::string reserved = " ";
    std::string row2 = "0";
    std::string row3 = "0";
};
CustReportPrmRec readCustReportPrm(const std::filesystem::path& file);
// "" when written, else the reason (Japanese).
std::string writeCustReportPrm(const std::filesystem::path& file, const CustReportPrmRec& values);

// The print program of a report kind: 1 TMVP400P, 2 TMVP410P, 4 TMVP510P,
// 5 TMVP520P; "" for any other kind.
std::string custReportProgram(int kind);

// What the dialog hands over: slots 0 to 16 emptied, then 0 "TMVP010", 1 the
// device ("LPT" stands for the settings' output device), 2 "OUT", 3 the
// settings' output file, 4 the key file, 6 the sort key ("01".."14"), 7 the
// order, 15 "0", 16 and 17 the row switches.
struct CustReportRequest {
    std::string keyFile;
    int sortKey = 1;
    bool ascending = true;
    bool row2 = false;
    bool row3 = false;
};
void fillCustReportHandOver(foundation::HandOverRec& record, std::string_view device,
                            const foundation::SysSettings& settings, const CustReportRequest& request);

// ---------------------------------------------------------------- the screen

class FRM_TMVP0101 : public customers::MainForm {
    Q_OBJECT

public:
    explicit FRM_TMVP0101(QWidget* parent = nullptr);

    // The kinds offered: 1, 2, 4, 5.
    static constexpr std::array<int, 4> kKinds = {1, 2, 4, 5};
    int kind() const;         // the chosen kind
    void setKind(int kind);   // a kind that is not offered chooses kind 1
    int sortKey() const;      // 1..14
    void setSortKey(int key); // outside 1..14: key 1
    bool ascending() const;
    void setAscending(bool on);
    // chk3 and chk4 are usable only for the customer list.
    void SP_EnableRowSwitches();

    QRadioButton* optPrnSybt(int kind) const;
    QRadioButton* optPrnJyun(int key) const;
    QRadioButton* optSjyun1;
    QRadioButton* optSjyun2;
    QCheckBox* chk3;
    QCheckBox* chk4;
    QPushButton* cmdNew;
    QPushButton* cmdMae;
    QPushButton* cmdDM;
    QPushButton* cmdEL;
    QListWidget* List1;
    QPushButton* cmdF7;
    QPushButton* cmdF12;
    QPushButton* cmdEsc;

private:
    std::array<QRadioButton*, 6> kinds_{}; // by kind (index 0 unused, 3 stays null)
    std::array<QRadioButton*, 15> keys_{}; // by key (index 0 unused)
    ui::FunctionKeys* fkeys_;
};

class CustReport : public QObject {
    Q_OBJECT

public:
    CustReport();
    ~CustReport() override;

    FRM_TMVP0101& form() { return *form_; }
    exchange::CondSourceHost& conditions() { return *host_; }

    void start();
    void loadPrm();
    // The screen into TMVP010.PRM and the conditions into TMVP010.KQX.
    void savePrm();
    // F7 "SCR", F12 "LPT" (after the question): extraction, hand-over, start;
    // comes back when nothing was started.
    void run(std::string_view device);
    void print();
    [[noreturn]] void quit();

private:
    void exitSaveClose();

    QPointer<FRM_TMVP0101> form_;
    std::unique_ptr<exchange::CondSourceHost> host_;
};

int TMVP010_Main(const std::function<void(FRM_TMVP0101&)>& afterShow = {});

} // namespace tmv::reports
