// The check of a typed member number and, on a terminal that composes member
// numbers from two shop digits and a five-digit serial, the list of
// candidates with the same serial (FRM_TBLBMIM1); and the list of free member
// numbers offered when a new customer is asked for without a number.
#pragma once

#include "customers/PickList.h"
#include "customers/Validation.h"
#include "extraction/CustMstRec.h"
#include "platform/db/Database.h"

#include <QDialog>

#include <string>
#include <string_view>
#include <vector>

class QListWidget;
class QPushButton;

namespace tmv::customers {

inline constexpr std::string_view kMsgGiveNumber = "指定してください";
inline constexpr std::string_view kMsgNoSuchNumber = "該当№のデータはありません。";
inline constexpr std::string_view kMsgNoCandidate = "該当№のデータはありませんでした。";

// The parameter block of the candidate list.
struct BmiM1Param {
    std::string digits; // the five digits a member number must end with
    std::string state;  // "SEN" a candidate was chosen, "CAN" otherwise
    std::string picked; // the chosen M1KaiBan, with "SEN"
};

// One candidate line: member number, a blank, shop number, the sex mark
// (" 男", " 女", " ？"), a blank, the first telephone number and the kanji
// name, each fitted to 14 columns, with a blank between them.
std::string candidateLine(const extraction::CustMstRec& rec);

// The customers whose member number ends with `digits`, in member-number
// order (the digits are bound as a parameter). Throws db::DbError.
std::vector<extraction::CustMstRec> candidatesEndingWith(db::Database& master, std::string_view digits);

// Up to `count` member numbers (seven digits) that no customer has, lowest
// first: the numbers after the highest one in use or ever used (a deleted
// customer's number may still be open on another PC) and, when those run
// out, the lowest gaps below it. With `shopDigits` (two digits) only numbers that
// lead with them count, and the five-digit serial after them is what grows.
// Never 0 (and never a serial 00000). Rows whose member number is not seven
// digits are passed over. Throws db::DbError.
std::vector<std::string> freeMemberNumbers(db::Database& master, std::string_view shopDigits, int count);

// What a candidate window lists: registered customers with the serial of an
// unknown number, or free numbers for a new customer.
enum class CandidateKind { SameSerial, FreeNumbers };

class FRM_TBLBMIM1 : public ChoiceListWindow {
    Q_OBJECT

public:
    explicit FRM_TBLBMIM1(QWidget* parent = nullptr, CandidateKind kind = CandidateKind::SameSerial);

    void setCandidates(const std::vector<extraction::CustMstRec>& candidates);
    // The free numbers, one a line, the first one selected (Enter takes it).
    void setFreeNumbers(const std::vector<std::string>& numbers);
    // Modal until chosen ("SEN") or closed ("CAN").
    std::string runModal(std::string& picked);

protected:
    std::string keyOfLine(int line) const override;

private:
    QPushButton* cmdCAN_;
    QPushButton* cmdSen_;
    std::vector<std::string> members_;
};

// Shows the candidates for block.digits (nothing when they are not exactly
// five characters or no customer has them) and returns when the list is
// closed; the outcome is in the block.
void SP_BmiM1Show(BmiM1Param& block, db::Database& master);

// Offers the free member numbers (freeMemberNumbers, ten of them) and returns
// when the list is closed: "SEN" with the chosen number in block.picked, else
// "CAN" (also after a message when the master cannot be read or no number is
// free). block.digits is not used.
void SP_FreeMemberNoShow(BmiM1Param& block, db::Database& master, std::string_view shopDigits);

// The member-number check of the actions on an existing customer. The number
// must be given, be digits only and exist in the customer master; with
// `serialCandidates` (terminal kind 2 with flag 1) a number that does not
// exist offers the customers with the same last five digits, and a chosen one
// replaces the typed number. result "OK" or "NG"; `extra` is appended to the
// not-found message. Throws db::DbError when the master cannot be read.
void SP_CustNoCheck(EditField& txtKaiBan, bool serialCandidates, db::Database& master, std::string& result,
                    std::string_view extra);
void SP_CustNoCheck(QWidget* txtKaiBan, bool serialCandidates, db::Database& master, std::string& result,
                    std::string_view extra);
// The same on the program's master database.
void SP_CustNoCheck(QWidget* txtKaiBan, bool serialCandidates, std::string& result, std::string_view extra);

} // namespace tmv::customers
