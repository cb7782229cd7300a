/*
 * Finds customers by partial matches: a modal dialog collects the conditions, searchCondition()
 * turns them into an SQL fragment with parameters, and a list window offers the matching rows.
 * SP_M1KakSearch() runs these steps in that order and reports the outcome in its parameter block.
 * The dialog is kept between searches, so its fields hold the last conditions until they are
 * cleared, while the list window is built anew each time.
 */
#include "customers/Search.h"

#include "customers/Chars.h"
#include "customers/EraDate.h"
#include "foundation/Databases.h"
#include "foundation/Focus.h"
#include "foundation/HardCopy.h"
#include "foundation/TextUtil.h"
#include "foundation/Wait.h"
#include "platform/codec/Cp932.h"
#include "platform/ui/Era.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ImDate.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace tmv::customers {
namespace {

// Runs the pending events once, so that a hidden window or an emptied field is redrawn before the
// caller goes on.
void letSearchEventsRun() {
    QCoreApplication::processEvents();
}

// Half-width blanks at both ends removed.
std::string trimHalfBlanks(std::string_view text) {
    // Only the half-width blank is removed; a full-width blank stays and becomes part of the text
    // searched for.
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return std::string(text);
}

// The first `count` characters of a UTF-8 text and the rest.
std::pair<std::string, std::string> splitChars(std::string_view text, std::size_t count) {
    return {charsOf(text, 0, count), charsOf(text, count)};
}

// The extra blank keeps two columns apart even when a value fills its whole width.
std::string fitted(std::string_view value, int width) {
    return fitDispWidth(foundation::SP_TrimBlanks(value), width) + " ";
}

ui::ImText* textField(QWidget* parent, const char* name, int maxBytes, ui::CharType type) {
    auto* field = new ui::ImText(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->SetMaxLength(maxBytes);
    field->setCharType(type);
    field->SetTag(QStringLiteral("IN"));
    return field;
}

QFrame* hintPanel(QWidget* parent, const char* name, const QString& text) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameShape(QFrame::Box);
    auto* label = new QLabel(text, panel);
    auto* layout = new QHBoxLayout(panel);
    layout->addWidget(label);
    panel->hide();
    return panel;
}

} // namespace

// Builds a LIKE pattern that finds the value anywhere in a column. Typed wildcards are escaped so
// they match themselves: "5%_a" becomes "%5\%\_a%". The backslash is escaped too, because the
// clause names it as the escape character. Going byte by byte is fine for UTF-8, where the bytes
// of a multi-byte character never equal these three signs.
std::string containsPattern(std::string_view value) {
    std::string pattern = "%";
    for (char c : value) {
        if (c == '\\' || c == '%' || c == '_')
            pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

// Each filled field adds one clause and one parameter in the same step, which keeps the question
// marks and the parameters in the same order. A telephone "03" and a memo "A" give two clauses
// joined by AND, with "%03%" and "%A%". Column names come from this code only; typed text goes in
// as parameters. With no field filled, the SQL stays empty.
CustCondition searchCondition(const SearchConditions& c) {
    CustCondition condition;
    auto add = [&condition](std::string_view column, const std::string& value) {
        if (value.empty())
            return;
        if (!condition.sql.empty())
            condition.sql += " AND ";
        condition.sql += std::string(column) + " LIKE ? ESCAPE '\\'";
        condition.params.emplace_back(containsPattern(value));
    };
    add("M1KhNamH", trimHalfBlanks(c.kanaName));
    add("M1KhNamZ", trimHalfBlanks(c.kanjiName));
    // 0 means that no date was entered. Without this test it would be formatted as text and search
    // for a date of zeros.
    if (c.birthDate != 0)
        add("M1KhBart", foundation::SP_FormatRight(c.birthDate, "00000000"));
    // Both halves form one search text: "123" and "4567" look for "1234567". The second half alone
    // looks for "4567" anywhere in the code.
    add("M1KhZIPC", trimHalfBlanks(c.zip1) + trimHalfBlanks(c.zip2));
    add("M1KhADD1", trimHalfBlanks(c.address1));
    add("M1KhTEL1", trimHalfBlanks(c.tel1));
    add("M1EmaAdr", trimHalfBlanks(c.email));
    add("M1KhMemo", trimHalfBlanks(c.memo));
    return condition;
}

std::string searchListLine(long sequence, const extraction::CustMstRec& rec) {
    // Split after three characters for display, so "1234567" appears as "123-4567". An empty code
    // still shows the dash, which keeps the line's pattern.
    const auto [zipHead, zipRest] = splitChars(rec.M1KhZIPC, 3);
    return foundation::SP_FormatRight(static_cast<std::int64_t>(sequence), "0000") + ": " + rec.M1KaiBan +
           "  " + birthDateColumn(rec.M1KhBart) + " " + zipHead + "-" + zipRest + " " + rec.M1KhTEL1 + " " +
           sexMark(rec.M1KhSeib) + fitted(rec.M1KhNamZ, 14) + fitted(rec.M1KhNamH, 14) +
           fitted(rec.M1KhADD1, 20);
}

// ---- FRM_SentkExp ------------------------------------------------------------------

FRM_SentkExp::FRM_SentkExp(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("FRM_SentkExp"));
    setWindowTitle(QStringLiteral("TBLBRST1  抽出条件の設定"));
    setModal(true);

    using ui::CharType;
    txtKhNamH_ = textField(this, "txtKhNamH", 16, CharType::FullWidthOnly);
    txtKhNamZ_ = textField(this, "txtKhNamZ", 16, CharType::FullWidthOnly);
    imdKhBart_ = new ui::ImDate(this);
    imdKhBart_->setObjectName(QStringLiteral("imdKhBart"));
    imdKhBart_->setDateFormat(ui::DateFormat::Era);
    imdKhBart_->SetTag(QStringLiteral("IN"));
    txtKhZIP1_ = textField(this, "txtKhZIP1", 3, CharType::Any);
    txtKhZIP2_ = textField(this, "txtKhZIP2", 4, CharType::Any);
    txtKhADD1_ = textField(this, "txtKhADD1", 64, CharType::FullWidthOnly);
    txtKhTEL1_ = textField(this, "txtKhTEL1", 16, CharType::Any);
    txtEmaAdr_ = textField(this, "txtEmaAdr", 64, CharType::Any);
    txtKhMemo_ = textField(this, "txtKhMemo", 60, CharType::FullWidthOnly);

    // The field is captured by value, since the loop variable is gone when a key is pressed. The
    // e-mail and memo fields are not in the list and so do not move on by themselves when full.
    for (ui::ImText* field : {txtKhNamH_, txtKhNamZ_, txtKhZIP1_, txtKhZIP2_, txtKhADD1_, txtKhTEL1_})
        connect(field, &ui::ImText::keyStroke, this,
                [field](int key) { foundation::SP_AutoTabWhenFull(field, key); });

    auto button = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        // In a QDialog, push buttons are auto-default, so Enter in a field would press one of
        // them.
        b->setAutoDefault(false);
        return b;
    };
    cmdAllCls_ = button("cmdAllCls", QStringLiteral("クリア"));
    cmdEsc_ = button("cmdEsc", QStringLiteral("ESC:キャンセル"));
    cmdF2_ = button("cmdF2", QStringLiteral("F2:一覧表示"));

    picHelpHan_ = hintPanel(this, "picHelpHan", QStringLiteral("半角文字は入力できません"));
    picHelp2_ = hintPanel(this, "picHelp2", QStringLiteral("F4キーでカレンダーから入力できます"));

    auto* form = new QGridLayout;
    int row = 0;
    auto addRow = [&](const QString& label, QWidget* field, QWidget* second = nullptr) {
        form->addWidget(new QLabel(label, this), row, 0);
        // A second field shares the cell with the first, with a dash between them; the two
        // postal-code halves use this.
        if (second) {
            auto* pair = new QHBoxLayout;
            pair->addWidget(field);
            pair->addWidget(new QLabel(QStringLiteral("-"), this));
            pair->addWidget(second);
            pair->addStretch();
            form->addLayout(pair, row, 1);
        } else {
            form->addWidget(field, row, 1);
        }
        ++row;
    };
    addRow(QStringLiteral("お名前（カナ）"), txtKhNamH_);
    addRow(QStringLiteral("お名前（漢字）"), txtKhNamZ_);
    addRow(QString::fromStdString(ui::eraGuide("生年月日")), imdKhBart_);
    addRow(QStringLiteral("郵便番号"), txtKhZIP1_, txtKhZIP2_);
    addRow(QStringLiteral("住所１"), txtKhADD1_);
    addRow(QStringLiteral("電話番号１"), txtKhTEL1_);
    addRow(QStringLiteral("Emaiアドレス"), txtEmaAdr_);
    addRow(QStringLiteral("メ  モ"), txtKhMemo_);
    // Widths are measured in the current font, so they follow its size. The second half holds four
    // characters against three and gets a quarter more: 40 pixels give 50.
    const int narrow = QFontMetrics(font()).horizontalAdvance(QStringLiteral("00000"));
    txtKhZIP1_->setFixedWidth(narrow);
    txtKhZIP2_->setFixedWidth(narrow + narrow / 4);
    // Room for 32 full-width characters, which matches the field's limit of 64 at two bytes each.
    txtKhADD1_->setMinimumWidth(QFontMetrics(font()).horizontalAdvance(QString(32, QChar(0x3042))));

    auto* explain = new QVBoxLayout;
    auto* label0 = new QLabel(QStringLiteral("複数の条件を指定した場合は（かつ）条件となります"), this);
    label0->setObjectName(QStringLiteral("Label1_0"));
    label0->setWordWrap(true);
    auto* label1 = new QLabel(
        QStringLiteral("１つの条件については、指定した一部の文字が含まれれば該当した事になります"), this);
    label1->setObjectName(QStringLiteral("Label1_1"));
    label1->setWordWrap(true);
    explain->addWidget(label0);
    explain->addWidget(label1);
    explain->addWidget(picHelpHan_);
    explain->addWidget(picHelp2_);
    explain->addStretch();

    auto* top = new QHBoxLayout;
    top->addLayout(form, 3);
    top->addLayout(explain, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdAllCls_);
    buttons->addStretch();
    buttons->addWidget(cmdEsc_);
    buttons->addWidget(cmdF2_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);

    connect(cmdF2_, &QPushButton::clicked, this, &FRM_SentkExp::run);
    connect(cmdEsc_, &QPushButton::clicked, this, &FRM_SentkExp::cancel);
    connect(cmdAllCls_, &QPushButton::clicked, this, &FRM_SentkExp::clear);
    new ui::FunctionKeys(this, {2});

    // The hint panels follow the focus.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        const bool fullWidthField =
            now == txtKhNamH_ || now == txtKhNamZ_ || now == txtKhADD1_ || now == txtKhMemo_;
        picHelpHan_->setVisible(fullWidthField);
        picHelp2_->setVisible(now == imdKhBart_);
    });

    // The size must be settled first, because the centring below uses width() and height().
    adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    foundation::SP_PlaceFormWideScreen(this);
}

// The state starts as cancelled, so only run() can turn the answer into a choice. exec() returns
// once run() or cancel() hides the dialog; its own result code is not used, which is why both set
// state_ before hiding.
std::string FRM_SentkExp::ask() {
    state_ = std::string(kListCancelled);
    foundation::SP_FocusFirstTagged(this);
    exec();
    return state_;
}

// Texts are returned as typed, and searchCondition() does the trimming. The fields can still be
// read after the dialog is hidden.
SearchConditions FRM_SentkExp::conditions() const {
    SearchConditions c;
    c.kanaName = txtKhNamH_->text().toStdString();
    c.kanjiName = txtKhNamZ_->text().toStdString();
    c.birthDate = imdKhBart_->Number();
    c.zip1 = txtKhZIP1_->text().toStdString();
    c.zip2 = txtKhZIP2_->text().toStdString();
    c.address1 = txtKhADD1_->text().toStdString();
    c.tel1 = txtKhTEL1_->text().toStdString();
    c.email = txtEmaAdr_->text().toStdString();
    c.memo = txtKhMemo_->text().toStdString();
    return c;
}

void FRM_SentkExp::run() {
    state_ = std::string(kListChosen);
    hide();
    letSearchEventsRun();
}

void FRM_SentkExp::cancel() {
    state_ = std::string(kListCancelled);
    hide();
    letSearchEventsRun();
}

// QDialog calls this on Esc. Passing it to cancel() gives the key the same effect as the button.
void FRM_SentkExp::reject() {
    cancel();
}

// The dialog is reused, so a field missing from this list would carry its old condition into later
// searches.
void FRM_SentkExp::clear() {
    for (ui::ImText* field :
         {txtKhNamH_, txtKhNamZ_, txtKhZIP1_, txtKhZIP2_, txtKhADD1_, txtKhTEL1_, txtEmaAdr_, txtKhMemo_})
        field->SetText(QString());
    imdKhBart_->SetNumber(0);
    letSearchEventsRun();
}

void FRM_SentkExp::mouseDoubleClickEvent(QMouseEvent* event) {
    foundation::SP_HardCopyForm(this);
    show();
    event->accept();
}

// Created at first use and then shared. The QPointer turns null if the dialog is ever destroyed,
// and the next call then builds a new one.
FRM_SentkExp& sentkExpForm() {
    static QPointer<FRM_SentkExp> form;
    if (!form)
        form = new FRM_SentkExp;
    return *form;
}

// ---- FRM_TBLBRSMJ2 -------------------------------------------------------------------

FRM_TBLBRSMJ2::FRM_TBLBRSMJ2(QWidget* parent)
    : CustListWindow(QStringLiteral("FRM_TBLBRSMJ2"), kSearchPageLines, 9.75, searchListLine, parent) {
    // The offsets must agree with searchListLine(): four sequence digits, ": ", a seven-character
    // member number and two blanks make 4 + 2 + 7 + 2 = 15, where the birth date starts. Change
    // both together.
    setHeader({QStringLiteral("SEQ"), QStringLiteral("生年月日")}, {0, 15});
}

void FRM_TBLBRSMJ2::mouseDoubleClickEvent(QMouseEvent* event) {
    foundation::SP_HardCopyForm(this);
    show();
    event->accept();
}

// When the conditions dialog is cancelled, only the state is set and param.picked keeps its value,
// so callers must test the state before using the number.
void SP_M1KakSearch(M1KakParam& param, db::Database& master) {
    FRM_SentkExp& conditionsForm = sentkExpForm();
    if (conditionsForm.ask() != kListChosen) {
        param.state = std::string(kListCancelled);
        return;
    }
    const CustCondition condition = searchCondition(conditionsForm.conditions());

    FRM_TBLBRSMJ2 list;
    param.state = list.showList(master, condition, param.picked);
}

void SP_M1KakSearch(M1KakParam& param) {
    SP_M1KakSearch(param, foundation::MasterDb());
}

} // namespace tmv::customers
