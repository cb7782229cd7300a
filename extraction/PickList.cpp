/*
 * Runs a selection window over the DM or the mail master, both served by one implementation that
 * differs only in a table of names. The run method sets the caption, then hands the paged window a
 * callback that loads the rows through the core. The core keeps the loaded rows, and the window's
 * lines are built from them by index. The outcome goes back to the caller in the parameter object.
 * A separate check validates the mode typed into a field before a list is opened.
 */
#include "extraction/PickList.h"

#include "extraction/MasterSchema.h"
#include "foundation/Databases.h"
#include "foundation/Dates.h"
#include "foundation/Focus.h"
#include "foundation/TextChecks.h"
#include "foundation/TextUtil.h"
#include "platform/ui/MessageBox.h"

#include <QLabel>

namespace tmv::extraction {
namespace {

// The views refer to constants that live as long as the program. The column names go into the SQL
// text unquoted, so they must stay fixed identifiers and never come from input.
struct KindNames {
    std::string_view table;
    std::string_view number;
    std::string_view planned;
    std::string_view count;
    std::string_view memo;
    std::string_view formName;
    std::string_view dateHead;
    std::string_view startPrefix;
};

// Any kind other than Dm gets the mail names, so a third kind would need its own branch here.
const KindNames& namesOf(PickKind kind) {
    static const KindNames dm{kDmMasterTable, "M4DmmBan",     "M4KihYot",   "M4TyuYts",
                              "M4KihMem",     "FRM_TBLBRSM4", "発送予定日", "ＤＭ("};
    static const KindNames mail{kMailMasterTable, "M6EmlBan",     "M6KihYot",   "M6TyuYts",
                                "M6KihMem",       "FRM_TBLBRSM6", "送信予定日", "メール("};
    return kind == PickKind::Dm ? dm : mail;
}

// The length is passed because a string_view need not end in a zero byte.
QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// ---------------------------------------------------------------- core

std::string pickListCaption(PickKind kind, int mode, std::string_view start, std::string_view title) {
    std::string caption(kPickCaption);
    caption += "  ";
    if (mode == kPickFromTop) {
        caption += "先頭から　";
    } else if (mode == kPickFromStart) {
        caption += namesOf(kind).startPrefix;
        caption += start;
        caption += ")以降　";
    }
    caption += title;
    return caption;
}

std::string pickListLine(long rowNumber, const PickRow& row) {
    return foundation::SP_FormatRight(static_cast<std::int64_t>(rowNumber), "0000") + ": " + row.number +
           "  " + foundation::SP_FmtDateKanji(row.planned) + foundation::SP_FormatRight(row.count, "##,##0") +
           "  " + row.memo + "  ";
}

std::string PickListCore::query(db::Database& master, std::string_view start, int mode) {
    const KindNames& n = namesOf(kind_);
    // An empty start number becomes 12 blanks, which sort before every number.
    const std::string from = start.empty() ? std::string(12, ' ') : std::string(start);
    // The lower bound applies in both directions: a descending list runs from the highest number
    // down to the start number. The number columns are TEXT, so the comparison goes by characters
    // and "10" sorts before "9" unless numbers are zero-padded.
    const std::string sql = "SELECT " + std::string(n.number) + ", " + std::string(n.planned) + ", " +
                            std::string(n.count) + ", " + std::string(n.memo) + " FROM " +
                            db::quoteIdentifier(n.table) + " WHERE " + std::string(n.number) +
                            " >= ? ORDER BY " + std::string(n.number) +
                            (mode == kPickAscending ? " ASC" : " DESC");
    auto statement = master.prepare(sql);
    statement.bind(1, from);
    std::vector<PickRow> rows;
    while (statement.step()) {
        PickRow row;
        row.number = statement.text(0);
        row.planned = statement.text(1);
        // A NULL or text count leaves the row's initial value. A real number loses its fraction,
        // so 12.9 becomes 12.
        if (!statement.isNull(2)) {
            const db::Value value = statement.value(2);
            if (const auto* whole = std::get_if<std::int64_t>(&value))
                row.count = *whole;
            else if (const auto* real = std::get_if<double>(&value))
                row.count = static_cast<std::int64_t>(*real);
        }
        row.memo = statement.text(3);
        rows.push_back(std::move(row));
    }
    // The rows are replaced only after the whole result was read, so an exception while reading
    // keeps the former list. The paging starts afterwards because it needs the new row count.
    rows_ = std::move(rows);
    startPages(rows_.size());
    return rows_.empty() ? "NG" : "OK";
}

std::string PickListCore::lineOfRow(std::size_t index) const {
    // The index counts from 0 and the displayed number from 1. The index must be below the number
    // of loaded rows, as it is not checked here.
    return pickListLine(static_cast<long>(index) + 1, rows_[index]);
}

// ---------------------------------------------------------------- window

PickListForm::PickListForm(PickKind kind, QWidget* parent)
    : PagedListWindow(q(namesOf(kind).formName), core_, parent), core_(kind) {
    setListLook(12, kPickPageLines, 0);
    QList<QLabel*> titles;
    setHeader({QStringLiteral("SEQ"), q(namesOf(kind).dateHead)}, {0, 13}, &titles);
    titles[1]->setObjectName(QStringLiteral("lblSyoriTuki"));
    // 11775 twips wide at 15 twips a pixel.
    setMinimumWidth(785);
}

void PickListForm::run(PickListParam& param, db::Database& master) {
    setWindowTitle(q(pickListCaption(core_.kind(), param.mode, param.start, param.title)));
    // From the top, a start number left in the parameter is ignored, and the empty string makes
    // the query cover the whole table.
    const std::string start = param.mode == kPickFromTop ? std::string() : param.start;
    std::string picked;
    param.state = showPaged([&] { return core_.query(master, start, param.mode) == "OK"; }, picked);
    // Without a choice, the caller's earlier picked value stays as it was, so the state has to be
    // looked at first.
    if (param.state == kPickChosen)
        param.picked = picked;
}

// ---------------------------------------------------------------- entries

void SP_OpenDmPickList(BrsM4Param& param, db::Database& master) {
    FRM_TBLBRSM4 form;
    form.run(param, master);
}

void SP_OpenDmPickList(BrsM4Param& param) {
    SP_OpenDmPickList(param, foundation::MasterDb());
}

void SP_BrsM6Show(BrsM6Param& param, db::Database& master) {
    FRM_TBLBRSM6 form;
    form.run(param, master);
}

void SP_BrsM6Show(BrsM6Param& param) {
    SP_BrsM6Show(param, foundation::MasterDb());
}

// On a valid mode the result is left untouched, so the caller must set it beforehand. Trimming
// serves only the test for emptiness: " 1" counts as filled in but is refused as a value that
// cannot be selected.
void checkPickListMode(foundation::TextInput& field, std::string& result) {
    const std::string text = field.text();
    std::string_view message;
    if (foundation::plainTrim(text).empty())
        message = "選択してください";
    else if (text != "1" && text != "2")
        message = "その値は選択できません";
    else
        return;
    field.setFocus();
    ui::showMessage(message, ui::Buttons::Ok, ui::Icon::Critical);
    result = "NG";
}

void checkPickListMode(QWidget* field, std::string& result) {
    foundation::WidgetTextInput input(field);
    checkPickListMode(input, result);
}

} // namespace tmv::extraction
