// The DM and mail number pick lists: a paged list of the DM master
// (M4_ＤＭマスタ, window FRM_TBLBRSM4) or of the mail master (M6_メールマスタ,
// window FRM_TBLBRSM6), from which the user picks a number instead of typing
// it. A caller fills a parameter block, calls SP_OpenDmPickList (or
// SP_BrsM6Show), which returns when the user has chosen or cancelled, and reads
// the result back from the same block.
//
// The rows are read once when the list opens (a snapshot: numbers added by
// another PC meanwhile appear when the list is opened again) and shown 16 a
// page. Each line shows the running row number, the number, the planned date,
// the planned count and the memo; choosing a line answers the number of that
// row as stored, however long the list is.
//
// PickListCore holds the rows and the paging without any screen; the window
// PickListForm shows it on the suite's pick-list window (PickListWindow.h).
#pragma once

#include "extraction/PickListWindow.h"
#include "platform/db/Database.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::foundation {
class TextInput;
}

namespace tmv::extraction {

enum class PickKind { Dm, Mail };

// List modes.
inline constexpr int kPickFromTop = 1;   // every number, highest first
inline constexpr int kPickFromStart = 2; // numbers not below the start number, highest first
inline constexpr int kPickAscending = 5; // numbers not below the start number, lowest first

// The parameter block of a pick list (BrsM4Param for the DM list, BrsM6Param
// for the mail list: the same fields in the same order).
struct PickListParam {
    std::string start;       // first number of modes 2 and 5 (five digits); ignored in mode 1
    int mode = kPickFromTop; // 1, 2 or 5
    std::string state;       // set by the list: "SEN" a number was chosen, "CAN" cancelled or nothing to show
    std::string picked;      // set with "SEN": the chosen number as stored
    std::string title;       // appended to the window caption; may be empty
};
using BrsM4Param = PickListParam;
using BrsM6Param = PickListParam;

// One row of the master as the list shows it.
struct PickRow {
    std::string number;     // M4DmmBan / M6EmlBan as stored
    std::string planned;    // M4KihYot / M6KihYot, "YYYYMMDD"
    std::int64_t count = 0; // M4TyuYts / M6TyuYts (Null gives 0)
    std::string memo;       // M4KihMem / M6KihMem as stored
};

// ---------------------------------------------------------------- without a screen

// The window caption for a mode: the form's caption, two blanks, the mode text
// ("先頭から　" for mode 1; "ＤＭ(" / "メール(", the start number and ")以降　" for
// mode 2; nothing for other modes), then the title.
std::string pickListCaption(PickKind kind, int mode, std::string_view start, std::string_view title);

// One line: the row number "0000", ": ", the number, two blanks, the planned
// date "YYYY年MM月DD日" (14 blanks when there is none), the count right-aligned
// in six characters ("##,##0"), two blanks, the memo, two blanks.
std::string pickListLine(long rowNumber, const PickRow& row);

class PickListCore : public SnapshotPages {
public:
    explicit PickListCore(PickKind kind) : kind_(kind) {}

    PickKind kind() const { return kind_; }

    // Reads the rows whose number is not below `start` as text (every row for
    // an empty start), highest first, or lowest first in mode 5. Answers "OK"
    // when there is at least one row, "NG" otherwise. Paging starts afresh.
    // Throws db::DbError when the master cannot be read.
    std::string query(db::Database& master, std::string_view start, int mode);

    // The number of line `line` (0-based) of the current page; "" when there
    // is no such line.
    std::string numberOfLine(int line) const { return keyOfLine(line); }
    std::size_t rowCount() const { return rows_.size(); }

protected:
    std::string lineOfRow(std::size_t index) const override;
    std::string keyOfRow(std::size_t index) const override { return rows_[index].number; }

private:
    PickKind kind_;
    std::vector<PickRow> rows_;
};

// ---------------------------------------------------------------- the window

class PickListForm : public PagedListWindow {
    Q_OBJECT

public:
    PickListForm(PickKind kind, QWidget* parent = nullptr);

    PickListCore& core() { return core_; }

    // Shows the list for `param` (modal) and answers when it is closed; the
    // result is in the state and picked fields of `param`.
    void run(PickListParam& param, db::Database& master);

private:
    PickListCore core_;
};

// The DM number list over M4_ＤＭマスタ.
class FRM_TBLBRSM4 : public PickListForm {
    Q_OBJECT

public:
    explicit FRM_TBLBRSM4(QWidget* parent = nullptr) : PickListForm(PickKind::Dm, parent) {}
};

// The mail number list over M6_メールマスタ.
class FRM_TBLBRSM6 : public PickListForm {
    Q_OBJECT

public:
    explicit FRM_TBLBRSM6(QWidget* parent = nullptr) : PickListForm(PickKind::Mail, parent) {}
};

// Shows the DM number list and returns when it is closed. With no row to show:
// the warning "該当データはありません", state "CAN" and no list window. The
// first form reads the program's master database (foundation::MasterDb()).
void SP_OpenDmPickList(BrsM4Param& param);
void SP_OpenDmPickList(BrsM4Param& param, db::Database& master);
// The same for the mail number list.
void SP_BrsM6Show(BrsM6Param& param);
void SP_BrsM6Show(BrsM6Param& param, db::Database& master);

// The check of a caller's list-mode field before it opens a list: the field
// must hold exactly "1" (先頭から) or "2" (指定番号以降). An empty field fails with
// "選択してください", any other text (also "12") with "その値は選択できません";
// a failure moves the focus to the field, shows the message (stop icon) and
// sets result to "NG". On success result is not touched.
void checkPickListMode(foundation::TextInput& field, std::string& result);
void checkPickListMode(QWidget* field, std::string& result);

} // namespace tmv::extraction
