/*
 * Finds customer-master member numbers, either for a typed number that is unknown or for a new
 * customer, and lets the user pick one in FRM_TBLBMIM1. SP_CustNoCheck takes the typed number
 * through a blank, a digit and an existence test, and may then hand its serial to SP_BmiM1Show,
 * whose pick replaces the typed number. SP_FreeMemberNoShow fills the same window from
 * freeMemberNumbers. Both show functions query first, build the window only when there is
 * something to list, and report through BmiM1Param, whose state starts as cancelled.
 */
#include "customers/NumberCandidates.h"

#include "customers/CustStore.h"

#include "customers/Chars.h"
#include "customers/EraDate.h"
#include "customers/PickList.h"
#include "extraction/MasterSchema.h"
#include "foundation/Databases.h"
#include "foundation/Focus.h"
#include "foundation/TextUtil.h"
#include "foundation/Wait.h"
#include "platform/codec/Cp932.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/MessageBox.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <span>

namespace tmv::customers {
namespace {

QString candidateText(std::string_view text) {
    // The length is passed because a string_view need not end in a null character.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void letEventsRun() {
    QCoreApplication::processEvents();
}

void focusIfShown(EditField& field) {
    // A hidden or disabled field is passed over, and the focus then stays where it is.
    if (field.enabled() && field.visible())
        field.setFocus();
}

// Characters 3 to 7 of the typed number.
std::string serialOf(std::string_view number) {
    // The number 1234567 gives 34567. A number too short to fill five characters makes
    // SP_BmiM1Show return without a list.
    return charsOf(number, 2, 5);
}

bool memberExists(db::Database& master, std::string_view number) {
    const std::string sql =
        "SELECT 1 FROM " + db::quoteIdentifier(extraction::kCustomerMasterTable) + " WHERE M1KaiBan = ?";
    // SELECT 1 returns a row only when the number exists, so the presence of a value is the answer
    // and its content does not matter.
    return master.scalar(sql, {db::Value(std::string(number))}).has_value();
}

} // namespace

std::string candidateLine(const extraction::CustMstRec& rec) {
    // Any code other than 1 or 2, an empty one included, keeps this mark.
    std::string sex = " ？";
    if (rec.M1KhSeib == "1")
        sex = " 男";
    else if (rec.M1KhSeib == "2")
        sex = " 女";
    // The widths must agree with the column positions in the FRM_TBLBMIM1 constructor: the
    // telephone number starts at column 17, and its 14 columns and a blank put the name at 32.
    return rec.M1KaiBan + " " + rec.M1MisBan + sex + " " + fitDispWidth(rec.M1KhTEL1, 14) + " " +
           fitDispWidth(rec.M1KhNamZ, 14);
}

std::vector<extraction::CustMstRec> candidatesEndingWith(db::Database& master, std::string_view digits) {
    std::string pattern = "%";
    for (char c : digits) {
        // The LIKE wildcards and the escape character itself are escaped, so that they match
        // literally. The digits 34567 give the pattern %34567, which matches 1234567 and 9934567.
        if (c == '\\' || c == '%' || c == '_')
            pattern += '\\';
        pattern += c;
    }
    const std::string sql = "SELECT " + extraction::custMstColumnList() + " FROM " +
                            db::quoteIdentifier(extraction::kCustomerMasterTable) +
                            " WHERE M1KaiBan LIKE ? ESCAPE '\\' ORDER BY M1KaiBan";
    auto statement = master.prepare(sql);
    statement.bind(1, pattern);
    extraction::CustMstLoader loader(statement);
    std::vector<extraction::CustMstRec> out;
    while (statement.step()) {
        extraction::CustMstRec rec;
        loader.load(statement, rec);
        out.push_back(std::move(rec));
    }
    return out;
}

std::vector<std::string> freeMemberNumbers(db::Database& master, std::string_view shopDigits, int count) {
    const std::string prefix(shopDigits);
    // The serial takes what the prefix leaves of the seven digits: 5 places after two shop digits,
    // 7 without a prefix. The prefix therefore has to be shorter than seven characters.
    const int width = 7 - static_cast<int>(prefix.size());
    long long last = 1;
    for (int i = 0; i < width; ++i)
        last *= 10;
    last -= 1; // the highest serial: 9999999, or 99999 after the shop digits
    const auto numberOf = [&](long long serial) {
        // Pads the serial with zeros to the full width: with prefix 12, serial 7 becomes 1200007.
        // A serial above last would make the subtraction wrap around, which is why both loops
        // below stay within last.
        std::string digits = std::to_string(serial);
        return prefix + std::string(static_cast<std::size_t>(width) - digits.size(), '0') + digits;
    };
    // Seven digits that lead with the prefix; equal-length digit strings sort as numbers.
    const std::string where = " FROM " + db::quoteIdentifier(extraction::kCustomerMasterTable) +
                              " WHERE M1KaiBan GLOB '[0-9][0-9][0-9][0-9][0-9][0-9][0-9]'"
                              " AND substr(M1KaiBan, 1, ?) = ?";
    // These two values fill the placeholders of the shared condition, the prefix length first.
    // With an empty prefix the condition compares two empty strings and lets all seven-digit
    // numbers through.
    const std::vector<db::Value> bound{db::Value(static_cast<std::int64_t>(prefix.size())),
                                       db::Value(prefix)};
    // MAX over no rows yields NULL, which is not a string, so top stays 0 and the first number
    // offered has serial 1.
    const auto highest = master.scalar("SELECT MAX(M1KaiBan)" + where, bound);
    long long top = 0;
    if (highest && std::holds_alternative<std::string>(*highest))
        top = std::stoll(std::get<std::string>(*highest).substr(prefix.size()));
    // A number freed by a deletion may still be open on another PC's screen:
    // offer above the highest number ever used.
    top = std::max(top, std::min(memberNoHighWater(master, prefix), last));

    std::vector<std::string> out;
    // If top is 99995 after a two-digit prefix and count is 10, this yields only the four serials
    // 99996 to 99999, and the gap search has to supply the other six.
    for (long long serial = top + 1; serial <= last && static_cast<int>(out.size()) < count; ++serial)
        out.push_back(numberOf(serial));
    if (static_cast<int>(out.size()) >= count)
        return out;
    // No room after the highest: the gaps from the lowest number up.
    std::vector<std::string> gaps;
    // Walks the used numbers in ascending order and collects the serials missing between them. The
    // order matters, because next only moves forward.
    auto statement = master.prepare("SELECT M1KaiBan" + where + " ORDER BY M1KaiBan");
    statement.bind(1, static_cast<std::int64_t>(prefix.size()));
    statement.bind(2, prefix);
    // Starting at 1 keeps serial 0 from being offered, even when no customer has it.
    long long next = 1;
    while (static_cast<int>(gaps.size() + out.size()) < count && next <= top) {
        // When the rows run out, top + 1 stands in as the next used serial. The stretch up to top,
        // which can lie above the last existing row because of the high-water mark, is then
        // searched as well, and the loop ends without stepping the finished statement again.
        const long long used =
            statement.step() ? std::stoll(statement.text(0).substr(prefix.size())) : top + 1;
        // With next at 4 and used at 7, serials 4, 5 and 6 are gaps, and the search goes on at 8.
        for (; next < used && next <= top && static_cast<int>(gaps.size() + out.size()) < count; ++next)
            gaps.push_back(numberOf(next));
        // A row with serial 0 gives used + 1 = 1, and taking the larger value keeps next from
        // moving backwards.
        next = std::max(next, used + 1);
    }
    // The gaps all lie at or below top and the numbers in out above it, so appending out keeps the
    // result in ascending order.
    gaps.insert(gaps.end(), out.begin(), out.end());
    return gaps;
}

// ---- FRM_TBLBMIM1 ------------------------------------------------------------------

FRM_TBLBMIM1::FRM_TBLBMIM1(QWidget* parent, CandidateKind kind) : ChoiceListWindow(parent) {
    const bool free = kind == CandidateKind::FreeNumbers;
    setObjectName(free ? QStringLiteral("FRM_FreeMemberNo") : QStringLiteral("FRM_TBLBMIM1"));
    setWindowTitle(candidateText(kListCaption));
    setModal(true);

    auto* label3 =
        new QLabel(free ? QStringLiteral("会員番号が指定されていません。下記の番号が空いています。")
                        : QStringLiteral("該当の会員番号はありませんが、下記候補があります。"),
                   this);
    label3->setObjectName(QStringLiteral("Label1_3"));
    auto* label4 = new QLabel(free ? QStringLiteral("新規入力に使う番号を選択してください。")
                                   : QStringLiteral("下記に該当のものがあれば選択してください。"),
                              this);
    label4->setObjectName(QStringLiteral("Label1_4"));

    setListLook(12, 10, 60);
    // A free number has no shop, phone or name: its list shows the number's title alone.
    QStringList titles{QStringLiteral("会員番号"), QStringLiteral("登録店番"), QStringLiteral("電話番号"),
                       QStringLiteral("氏名(漢字）")};
    // Start columns of the titles, matched to the layout of candidateLine. They are cut together
    // with the titles below, so that each title keeps its own position.
    QList<int> columns{0, 8, 17, 32};
    if (free) {
        titles = titles.mid(0, 1);
        columns = columns.mid(0, 1);
    }
    QWidget* header = columnTitles(titles, columns);

    cmdCAN_ = commandButton("cmdCAN", QStringLiteral("閉る"));
    cmdSen_ = commandButton("cmdSen", QStringLiteral("選択"));

    auto* top = new QHBoxLayout;
    top->addWidget(label3);
    top->addStretch();
    top->addWidget(label4);
    auto* keys = ui::keyHintBar(this, {{"ESC", cmdCAN_}, {"Enter", cmdSen_}});

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(header);
    layout->addWidget(lstITIRAN_);
    layout->addLayout(keys);

    connect(cmdCAN_, &QPushButton::clicked, this, &FRM_TBLBMIM1::cancel);
    connect(cmdSen_, &QPushButton::clicked, this, &FRM_TBLBMIM1::choose);

    adjustSize();
    extraction::placeListWindow(*this);
}

void FRM_TBLBMIM1::setCandidates(const std::vector<extraction::CustMstRec>& candidates) {
    lstITIRAN_->clear();
    // members_ must hold one number per list row in the same order, because keyOfLine finds the
    // number by row index. Both setters refill the list and the vector together.
    members_.clear();
    for (const auto& rec : candidates) {
        lstITIRAN_->addItem(candidateText(candidateLine(rec)));
        members_.push_back(rec.M1KaiBan);
    }
}

void FRM_TBLBMIM1::setFreeNumbers(const std::vector<std::string>& numbers) {
    lstITIRAN_->clear();
    members_ = numbers;
    for (const auto& number : numbers)
        lstITIRAN_->addItem(candidateText(number));
    if (!numbers.empty())
        lstITIRAN_->setCurrentRow(0);
}

std::string FRM_TBLBMIM1::runModal(std::string& picked) {
    return runChoice(picked);
}

std::string FRM_TBLBMIM1::keyOfLine(int line) const {
    // Uses at, so a line outside the list throws std::out_of_range instead of reading past the
    // vector.
    return members_.at(static_cast<std::size_t>(line));
}

// ---- the check ---------------------------------------------------------------------------

void SP_BmiM1Show(BmiM1Param& block, db::Database& master) {
    // Set before the first return, so that a wrong digit count, a failed read and an empty result
    // all come back as cancelled.
    block.state = std::string(kListCancelled);
    if (charCount(block.digits) != 5)
        return;
    auto& wait = foundation::ItiJyunB::instance();
    wait.show();
    // The query below blocks the event loop, so pending events are processed now to let the wait
    // window appear first.
    letEventsRun();
    std::vector<extraction::CustMstRec> candidates;
    try {
        candidates = candidatesEndingWith(master, block.digits);
    } catch (const db::DbError& e) {
        // The wait window is taken down on this path too, before the message opens; otherwise it
        // would stay up behind it.
        wait.hide();
        letEventsRun();
        ui::showMessage("お客様マスタを読み込めませんでした。\n" + std::string(e.what()), ui::Buttons::Ok,
                        ui::Icon::Critical);
        return;
    }
    wait.hide();
    letEventsRun();
    if (candidates.empty())
        return;
    FRM_TBLBMIM1 form;
    form.setCandidates(candidates);
    block.state = form.runModal(block.picked);
}

void SP_FreeMemberNoShow(BmiM1Param& block, db::Database& master, std::string_view shopDigits) {
    // As in SP_BmiM1Show, cancelled is the outcome of each return that comes before the window
    // opens.
    block.state = std::string(kListCancelled);
    std::vector<std::string> numbers;
    try {
        numbers = freeMemberNumbers(master, shopDigits, 10);
    } catch (const db::DbError& e) {
        ui::showMessage("お客様マスタを読み込めませんでした。\n" + std::string(e.what()), ui::Buttons::Ok,
                        ui::Icon::Critical);
        return;
    }
    if (numbers.empty()) {
        ui::showMessage("空いている会員番号がありません。", ui::Buttons::Ok, ui::Icon::Exclamation);
        return;
    }
    FRM_TBLBMIM1 form(nullptr, CandidateKind::FreeNumbers);
    form.setFreeNumbers(numbers);
    block.state = form.runModal(block.picked);
}

void SP_CustNoCheck(EditField& txtKaiBan, bool serialCandidates, db::Database& master, std::string& result,
                    std::string_view extra) {
    // The existence test and the serial both use the text as read here. Blanks are trimmed only to
    // decide whether anything was typed.
    const std::string number = txtKaiBan.text();
    if (foundation::SP_TrimBlanks(number).empty()) {
        result = "NG";
        ui::showMessage(kMsgGiveNumber, ui::Buttons::Ok, ui::Icon::Critical);
        focusIfShown(txtKaiBan);
        return;
    }
    std::string digits;
    foundation::SP_CheckDigitsOnly(txtKaiBan, digits);
    // Nothing is shown and no focus is moved here when the digit check refuses the number.
    if (digits == "NG") {
        result = "NG";
        return;
    }
    // An exact match ends the check before any candidates are sought, so a registered number never
    // opens the list.
    if (memberExists(master, number)) {
        result = "OK";
        return;
    }

    std::string message;
    if (serialCandidates) {
        BmiM1Param block;
        block.digits = serialOf(number);
        SP_BmiM1Show(block, master);
        if (block.state == kListChosen) {
            // The pick came from a row just read from the master, so it is accepted without a
            // second existence test.
            txtKaiBan.setText(block.picked);
            result = "OK";
            return;
        }
        // A closed list, a serial without candidates and a failed candidate read all arrive here,
        // since each leaves the state cancelled.
        message = std::string(kMsgNoCandidate) + std::string(extra);
    } else {
        message = std::string(kMsgNoSuchNumber) + std::string(extra);
    }
    result = "NG";
    ui::showMessage(message, ui::Buttons::Ok);
    focusIfShown(txtKaiBan);
}

void SP_CustNoCheck(QWidget* txtKaiBan, bool serialCandidates, db::Database& master, std::string& result,
                    std::string_view extra) {
    // The wrapper lives only for this call, which is enough because the check is finished when it
    // returns.
    WidgetEditField field(txtKaiBan);
    SP_CustNoCheck(field, serialCandidates, master, result, extra);
}

void SP_CustNoCheck(QWidget* txtKaiBan, bool serialCandidates, std::string& result, std::string_view extra) {
    SP_CustNoCheck(txtKaiBan, serialCandidates, foundation::MasterDb(), result, extra);
}

} // namespace tmv::customers
