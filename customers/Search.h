// The customer search by partial match (F2 with list mode 3 on the
// member-number screen): the condition window FRM_SentkExp takes up to eight
// pieces of text, every filled piece must occur in its customer field, and
// the matching customers are listed 20 a page in FRM_TBLBRSMJ2.
//
// Each piece is matched as literal text: it is bound as a query parameter
// into a LIKE pattern with an escape character, so that %, _, *, ?, #, [ and
// quotes typed by the user match only themselves.
#pragma once

#include "customers/PickList.h"

#include <QDialog>

#include <string>
#include <string_view>

class QLabel;
class QPushButton;
class QWidget;

namespace tmv::ui {
class ImDate;
class ImText;
} // namespace tmv::ui

namespace tmv::customers {

inline constexpr int kSearchPageLines = 20;

// The result block of the search.
struct M1KakParam {
    std::string state;  // "SEN" chosen, "CAN" cancelled in either window or nothing found
    std::string picked; // the chosen M1KaiBan, with "SEN"
};

// The eight conditions as typed (the window's values).
struct SearchConditions {
    std::string kanaName;  // txtKhNamH
    std::string kanjiName; // txtKhNamZ
    int birthDate = 0;     // imdKhBart, YYYYMMDD, 0 = none
    std::string zip1;      // txtKhZIP1
    std::string zip2;      // txtKhZIP2
    std::string address1;  // txtKhADD1
    std::string tel1;      // txtKhTEL1
    std::string email;     // txtEmaAdr
    std::string memo;      // txtKhMemo
};

// The LIKE pattern that finds `value` anywhere in a field: "%", the value
// with "\", "%" and "_" escaped by "\", "%".
std::string containsPattern(std::string_view value);

// The conditions joined with AND in the window's order; each value trimmed of
// half-width blanks, an empty value adding no condition.
CustCondition searchCondition(const SearchConditions& conditions);

// One line of the result list: sequence number, ": ", member number, two
// blanks, the birth date in era form (16 columns), the postal code with a
// hyphen, the first telephone number as stored, the sex mark, the names and
// the first address line fitted as in the pick list.
std::string searchListLine(long sequence, const extraction::CustMstRec& rec);

// The condition window. It is made on the first search and then kept, hidden
// between searches, so that it shows the last conditions again.
class FRM_SentkExp : public QDialog {
    Q_OBJECT

public:
    explicit FRM_SentkExp(QWidget* parent = nullptr);

    // Shows the window modally; "SEN" after F2, "CAN" after Esc.
    std::string ask();
    SearchConditions conditions() const;

    void run();    // F2: "SEN", hide
    void cancel(); // Esc: "CAN", hide
    void clear();  // "クリア": every condition emptied, the birth date too

protected:
    void reject() override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    ui::ImText* txtKhNamH_;
    ui::ImText* txtKhNamZ_;
    ui::ImDate* imdKhBart_;
    ui::ImText* txtKhZIP1_;
    ui::ImText* txtKhZIP2_;
    ui::ImText* txtKhADD1_;
    ui::ImText* txtKhTEL1_;
    ui::ImText* txtEmaAdr_;
    ui::ImText* txtKhMemo_;
    QWidget* picHelpHan_;
    QWidget* picHelp2_;
    QPushButton* cmdF2_;
    QPushButton* cmdEsc_;
    QPushButton* cmdAllCls_;
    std::string state_;
};

// The condition window of this program run.
FRM_SentkExp& sentkExpForm();

// The result list.
class FRM_TBLBRSMJ2 : public CustListWindow {
    Q_OBJECT

public:
    explicit FRM_TBLBRSMJ2(QWidget* parent = nullptr);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// Runs a search: the condition window, then the result list. Returns when
// both are closed; the result is in `param`. With no matching customer:
// "該当データはありません" and "CAN".
void SP_M1KakSearch(M1KakParam& param, db::Database& master);
// The same on the program's master database.
void SP_M1KakSearch(M1KakParam& param);

} // namespace tmv::customers
