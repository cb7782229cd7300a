/*
 * Runs the screen that sends DM or mail analysis reports to Excel; one form serves both, and an
 * AnalysisSpec supplies the texts, control names and program code that differ. The start routine
 * opens the databases, fills the form from the remembered record and enters the event loop. The
 * output button checks the input against the master, picks the generator program for the chosen
 * report, packs the values into a job and hands over to that program. Leaving by either way is
 * given close_() as its closing step, which remembers the screen and closes the databases, so
 * nothing may query them after it.
 */
#include "excel/framework/Analysis.h"

#include "excel/framework/ChartOptions.h"
#include "excel/framework/XlsCommon.h"
#include "extraction/DmMaster.h"
#include "extraction/PickList.h"
#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/FileDialog.h"
#include "foundation/FileUtil.h"
#include "foundation/HandOver.h"
#include "foundation/HardCopy.h"
#include "menus/MenuWidgets.h"
#include "platform/codec/Cp932.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "mail/prepare/MailMaster.h"
#include "platform/process/Programs.h"
#include "platform/records/FileOps.h"
#include "platform/records/FixedRecord.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <tuple>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tmv::excel {

namespace fs = std::filesystem;

// The two specs are function statics, so the returned reference stays valid for the rest of the
// run. Their from and to names become the object names of the number boxes, and the input check
// returns the same names as the place to put the focus.
const AnalysisSpec& analysisSpec(AnalysisKind kind) {
    static const AnalysisSpec dm{AnalysisKind::Dm, "TMVYP03", "FRM_TMVYP031", "Excel出力(ＤＭ分析）", "ＤＭ番号の範囲",
                                 "ＤＭ番号", "txtDmmBan", "txtDmmBanA", "250", "ESC:前画面"};
    static const AnalysisSpec mail{AnalysisKind::Mail, "TMVYP04", "FRM_TMVYP041", "Excel出力(メール分析）",
                                   "メール番号の範囲", "メール番号", "txtEmlBan", "txtEmlBanA", "999", "ESC:メニューへ"};
    return kind == AnalysisKind::Dm ? dm : mail;
}

// ---- remembered screen ---------------------------------------------------------------

std::optional<AnalysisPrmRec> loadAnalysisPrm(const fs::path& file) {
    // A missing file, an unreadable record and a field that throws while being unpacked all give
    // nullopt, and the caller then starts from its own defaults.
    records::FixedRecord rec(kAnalysisPrmLength);
    std::error_code ec;
    if (!fs::exists(file, ec) || !records::readRecord(file, 1, rec)) return std::nullopt;
    try {
        AnalysisPrmRec out;
        out.report = foundation::SP_ToIntSafe(rec.text(0, 2));
        std::size_t off = 2;
        // The eight texts have no fixed offsets: each one starts where the one before ended, and
        // off carries that position on to the book name. The order of this list must therefore
        // stay the same as in saveAnalysisPrm(), or old records are read into the wrong fields.
        for (std::string* f : {&out.from, &out.order, &out.to, &out.months, &out.days, &out.sheets, &out.link, &out.suffix})
            *f = rec.lengthPrefixedText(off);
        out.book = foundation::SP_TrimBlanks(rec.text(off, 255));
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool saveAnalysisPrm(const fs::path& file, const AnalysisPrmRec& r) {
    try {
        records::FixedRecord rec(kAnalysisPrmLength);
        char two[8];
        // Two digits fill the fixed field at offset 0: report 7 is stored as "07" and report 10 as
        // "10".
        std::snprintf(two, sizeof two, "%02d", r.report);
        rec.setText(0, 2, two);
        std::size_t off = 2;
        for (const std::string* f : {&r.from, &r.order, &r.to, &r.months, &r.days, &r.sheets, &r.link, &r.suffix})
            rec.setLengthPrefixedText(off, *f);
        rec.setText(off, 255, r.book);
        records::writeRecord(file, 1, rec);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---- checks, target, job -----------------------------------------------------------------

AnalysisCheck checkAnalysisInput(const AnalysisSpec& spec, const AnalysisPrmRec& s, db::Database& master) {
    AnalysisCheck c;
    // Fills the one result and returns it, so the first failed check decides the message, the
    // control to focus and whether the critical icon is shown. ok is set only after the last check
    // has passed.
    auto fail = [&](std::string message, std::string focus, bool critical) {
        c.message = std::move(message);
        c.focus = std::move(focus);
        c.critical = critical;
        return c;
    };
    // The ends are compared as numbers, so "9" to "00010" is a valid range although it would be
    // reversed as text. A 0 counts as not given.
    const double from = foundation::SP_ToCurSafe(s.from).toDouble(), to = foundation::SP_ToCurSafe(s.to).toDouble();
    if (from == 0) return fail("指定してください", spec.fromName, true);
    if (to == 0) return fail("指定してください", spec.toName, true);
    if (from > to) return fail("範囲の指定が間違っています", spec.toName, true);
    if (s.report == 10 || s.report == 8) {
        if (foundation::SP_ToIntSafe(s.months) == 0) return fail("指定してください", "txtYum", true);
        // Looks at the characters, not the value, so a sign, blank or letter anywhere in the text
        // is refused, as in "-3". An empty text has no such character, which is why the test for 0
        // stands before it.
        if (s.months.find_first_not_of("0123456789") != std::string::npos)
            return fail("数字以外は指定できません(マイナスも指定できません)", "txtYum", true);
    }
    if (s.report == 9) {
        if (foundation::SP_ToIntSafe(s.days) == 0) return fail("指定してください", "txtZeg", true);
        if (s.days.find_first_not_of("0123456789") != std::string::npos)
            return fail("数字以外は指定できません(マイナスも指定できません)", "txtZeg", true);
    }
    if (s.report == 10) {
        // Only report 10 uses the number of sheets, so a bad value left in the disabled field does
        // not block the other reports.
        double n = foundation::SP_ToCurSafe(s.sheets).toDouble();
        if (n < 1 || n > 999) return fail("１～９９９の範囲で指定してください", "txtExs", false);
    }
    const bool dm = spec.kind == AnalysisKind::Dm;
    // Both ends are inclusive and need not exist themselves: 00001 to 99999 passes as soon as one
    // number lies between them. A query that gives no row is treated like a count of 0.
    auto count = master.prepare(dm ? "SELECT COUNT(*) FROM \"M4_ＤＭマスタ\" WHERE M4DmmBan >= ? AND M4DmmBan <= ?"
                                   : "SELECT COUNT(*) FROM \"M6_メールマスタ\" WHERE M6EmlBan >= ? AND M6EmlBan <= ?");
    count.bind(1, s.from).bind(2, s.to);
    if (!count.step() || count.int64(0) == 0) return fail("該当範囲のデータはありません", spec.fromName, false);
    c.ok = true;
    return c;
}

// Chooses the generator by report and kind: report 7 gives TMVYP17X for DM and TMVYP27X for mail.
// A report outside 7 to 10 leaves the program name empty. The report name is used only when the
// suffix is wanted, and is then added to the trimmed book name.
AnalysisTarget analysisJobTarget(const AnalysisSpec& spec, int report, const std::string& book, bool suffix) {
    const bool dm = spec.kind == AnalysisKind::Dm;
    AnalysisTarget t;
    std::string reportName;
    switch (report) {
    case 7: t.program = dm ? "TMVYP17X" : "TMVYP27X"; reportName = dm ? "ＤＭ発送履歴" : "メール送信履歴"; break;
    case 8: t.program = dm ? "TMVYP18X" : "TMVYP28X"; reportName = dm ? "ＤＭ有効率" : "メール有効率"; break;
    case 9:
        t.program = dm ? "TMVYP19X" : "TMVYP29X";
        reportName = dm ? "ＤＭ発送前後来店者数推移" : "メール送信前後来店者数推移";
        break;
    case 10: t.program = dm ? "TMVYP10X" : "TMVYP20X"; reportName = dm ? "ＤＭ番号内容" : "メール番号内容"; break;
    default: break;
    }
    t.book = foundation::SP_TrimBlanks(book);
    if (suffix) t.book = appendReportName(t.book, reportName);
    return t;
}

ExcelJobRec analysisJob(const AnalysisSpec& spec, const AnalysisPrmRec& s, const std::string& book,
                        const std::string& outputFile) {
    // The report number is not put into a slot here, because the choice of program already carries
    // it. The book is a separate argument since run() passes the finished name, which can differ
    // from the s.book the user typed.
    ExcelJobRec job = frontEndJob(spec.code, book, outputFile, s.sheets, s.link);
    job.slot[job::RangeFrom] = s.from;
    job.slot[job::RangeTo] = s.to;
    job.slot[job::ValidMonths] = s.months;
    job.slot[job::AroundDays] = s.days;
    return job;
}

// ---- the screen -----------------------------------------------------------------------------

namespace {

ui::ImText* numberBox(QWidget* parent, const std::string& name, int bytes) {
    auto* t = new ui::ImText(parent);
    // The object name is more than a label: field() and the focus step in run() find the box by
    // it.
    t->setObjectName(QString::fromStdString(name));
    t->SetMaxLength(bytes);
    t->setCharType(ui::CharType::Digits);
    t->SetTag("INPUT");
    t->setFixedWidth(90);
    return t;
}

// The text shown beside a number is the memo for a DM and the subject for a mail. Both come from
// the master database, which must be open whenever a memo is refreshed.
std::string memoOf(const AnalysisSpec& spec, const std::string& number) {
    if (spec.kind == AnalysisKind::Dm) return extraction::getDmMemo(foundation::MasterDb(), number).memo;
    std::string status, subject;
    mail::SP_GetMailSubject(foundation::MasterDb(), number, status, subject);
    return subject;
}

// The program code names the file, so the DM and mail screens remember their values apart, in
// TMVYP03.PRM and TMVYP04.PRM.
fs::path prmPath(const AnalysisSpec& spec) { return fs::path(foundation::Sys().paths.LocalDir) / (spec.code + ".PRM"); }

} // namespace

FRM_TMVYP031::FRM_TMVYP031(const AnalysisSpec& spec, QWidget* parent) : FrontEndForm(parent), spec_(spec) {
    setObjectName(QString::fromStdString(spec.formName));
    // Dropping the four characters of "FRM_" turns FRM_TMVYP031 into "(TMVYP031) ".
    setWindowTitle(QString::fromStdString("(" + spec.formName.substr(4) + ") "));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 24, 12, 12); // room for the hard-copy icon at the top left
    auto* title = new QLabel(QString::fromStdString(spec.title), this);
    title->setObjectName("lblTitle");
    QFont f = title->font();
    f.setPointSizeF(16);
    f.setBold(true);
    title->setFont(f);
    auto* top = new QHBoxLayout;
    top->addWidget(title);
    top->addStretch();
    // the information panels: the default device when it is not the
    // printer, the debug mode; a click on the form toggles them
    auto* pnlOUT = new QWidget(this);
    pnlOUT->setObjectName("pnlOUT");
    auto* outLayout = new QVBoxLayout(pnlOUT);
    outLayout->setContentsMargins(0, 0, 0, 0);
    outLayout->addWidget(new QLabel("ﾌﾟﾘﾝﾀｰ出力先", pnlOUT));
    auto* lblOUT = new QLabel(pnlOUT);
    lblOUT->setObjectName("lblOUT");
    outLayout->addWidget(lblOUT);
    auto* pnlDEBUG = new QLabel("デバッグモード", this);
    pnlDEBUG->setObjectName("pnlDEBUG");
    top->addWidget(pnlOUT);
    top->addWidget(pnlDEBUG);
    panels_ = std::make_unique<menus::InfoPanels>(pnlOUT, lblOUT, pnlDEBUG);
    root->addLayout(top);
    menus::addHardCopyIcon(this, this);

    auto* reports = new QGroupBox("該当帳票", this);
    auto* rl = new QVBoxLayout(reports);
    const bool dm = spec.kind == AnalysisKind::Dm;
    opt10_ = new QRadioButton(dm ? "ＤＭ番号内容(台帳)(有効期間も指定してください）" : "メール番号内容(台帳)(有効期間も指定してください）", reports);
    opt10_->setObjectName("optPrnSybt_10");
    opt7_ = new QRadioButton(dm ? "ＤＭ発送履歴" : "メール送信履歴", reports);
    opt7_->setObjectName("optPrnSybt_7");
    // the reports whose generators the suite does not have: never shown
    opt8_ = new QRadioButton(dm ? "ＤＭ有効率" : "メール有効率", reports);
    opt8_->setObjectName("optPrnSybt_8");
    opt9_ = new QRadioButton(dm ? "ＤＭ発送前後来店者数推移" : "メール送信前後来店者数推移", reports);
    opt9_->setObjectName("optPrnSybt_9");
    opt8_->hide();
    opt9_->hide();
    rl->addWidget(opt10_);
    rl->addWidget(opt7_);
    // Must stay before the toggled connections below. enableFields() goes through values(), which
    // reads number boxes, check boxes and the book box that are not made until later in this
    // constructor.
    opt10_->setChecked(true);
    root->addWidget(reports);
    for (QRadioButton* o : {opt7_, opt8_, opt9_, opt10_})
        connect(o, &QRadioButton::toggled, this, [this] { enableFields(); });

    auto* range = new QGroupBox(QString::fromStdString(spec.rangeFrame), this);
    auto* g = new QGridLayout(range);
    from_ = numberBox(range, spec.fromName, 5);
    to_ = numberBox(range, spec.toName, 5);
    memoFrom_ = new QLabel(range);
    memoFrom_->setObjectName("lblFrmmemo");
    memoTo_ = new QLabel(range);
    memoTo_->setObjectName("lblFrmmemoA");
    auto button = [this](const char* name, const char* text, QWidget* owner) {
        auto* b = new QPushButton(text, owner);
        b->setObjectName(name);
        return b;
    };
    g->addWidget(new QLabel(QString::fromStdString(spec.boxLabel), range), 0, 0);
    g->addWidget(from_, 0, 1);
    g->addWidget(new QLabel("から", range), 0, 2);
    auto* c3 = button("Command3", "最初から", range);
    auto* c4 = button("Command4", "最新を", range);
    auto* f2 = button("cmdF2", "F2:一覧表示", range);
    order_ = numberBox(range, "txtJyunb", 1);
    order_->setFixedWidth(30);
    g->addWidget(c3, 0, 3);
    g->addWidget(c4, 0, 4);
    g->addWidget(f2, 0, 5);
    g->addWidget(order_, 0, 6);
    auto* orders = new QHBoxLayout;
    // Each word carries its value in the orderValue property. The event filter recognises the
    // labels by that property alone, so another word needs only an entry here.
    for (auto [name, text, value] : {std::tuple{"lbl1Jyunb", "1:先頭から", "1"}, std::tuple{"lbl2Jyunb", "2:指定番号以降", "2"}}) {
        auto* l = new QLabel(text, range);
        l->setObjectName(name);
        l->installEventFilter(this);
        l->setProperty("orderValue", value);
        orders->addWidget(l);
    }
    g->addLayout(orders, 0, 7);
    picHELP1_ = new QLabel("内の言葉をｸﾘｯｸするとその値を入力できます", range);
    picHELP1_->setObjectName("picHELP1");
    picHELP1_->hide();
    g->addWidget(picHELP1_, 1, 7);
    order_->installEventFilter(this);
    g->addWidget(memoFrom_, 1, 1, 1, 7);
    g->addWidget(new QLabel(QString::fromStdString(spec.boxLabel), range), 2, 0);
    g->addWidget(to_, 2, 1);
    g->addWidget(new QLabel("まで", range), 2, 2);
    auto* c2 = button("Command2", "最後まで", range);
    auto* c1 = button("Command1", "からと同じ", range);
    auto* f3 = button("cmdF3", "F3:一覧表示", range);
    g->addWidget(c2, 2, 3);
    g->addWidget(c1, 2, 4);
    g->addWidget(f3, 2, 5);
    g->addWidget(memoTo_, 3, 1, 1, 7);
    root->addWidget(range);

    auto* opts = new QGridLayout;
    months_ = numberBox(this, "txtYum", 3);
    sheets_ = numberBox(this, "txtExs", 3);
    days_ = numberBox(this, "txtZeg", 3);
    // The box is kept out of the layout but still holds a value: showValues() fills it and
    // values() reads it, so the remembered days survive a visit to this screen.
    days_->hide();
    opts->addWidget(new QLabel("有効期間", this), 0, 0);
    opts->addWidget(months_, 0, 1);
    opts->addWidget(new QLabel("ヵ月", this), 0, 2);
    opts->addWidget(new QLabel("1ブックのシート数", this), 1, 0);
    opts->addWidget(sheets_, 1, 1);
    root->addLayout(opts);
    root->addWidget(new QLabel("出力するExcelブック名(フォルダを指定しない場合はマイドキュメントに作成されます）", this));
    auto* bookRow = new QHBoxLayout;
    makeBookBox()->setMinimumWidth(420);
    auto* f9 = button("cmdF9", "F9:参照", this);
    bookRow->addWidget(book_, 1);
    bookRow->addWidget(f9);
    root->addLayout(bookRow);
    chkNama_ = new QCheckBox("各シートに「抽出条件へ」というハイパーリンクを設定する。", this);
    chkNama_->setObjectName("chkNama");
    chkAddFuka_ = new QCheckBox("出力ブック名に帳票名を付加する。", this);
    chkAddFuka_->setObjectName("chkAddFuka");
    root->addWidget(chkNama_);
    root->addWidget(chkAddFuka_);
    auto* bottom = new QHBoxLayout;
    auto* esc = button("cmdEsc", spec.escCaption.c_str(), this);
    auto* f12 = button("cmdF12", "F12:Excel出力", this);
    bottom->addWidget(esc);
    bottom->addStretch();
    bottom->addWidget(f12);
    root->addLayout(bottom);

    keys_ = new ui::FunctionKeys(this, {2, 3, 9, 12});
    connect(f12, &QPushButton::clicked, this, [this] { run(); });
    connect(f9, &QPushButton::clicked, this, [this] { browse(); });
    connect(f2, &QPushButton::clicked, this, [this] { pickFrom(); });
    connect(f3, &QPushButton::clicked, this, [this] { pickTo(); });
    connect(esc, &QPushButton::clicked, this, [this] { quit(); });
    connect(c3, &QPushButton::clicked, this, [this] { from_->SetText("00001"); refreshMemo(true); });
    connect(c4, &QPushButton::clicked, this, [this] {
        // The newest number becomes both ends of the range. Its memo comes with the same lookup,
        // so no refreshMemo() is needed.
        auto newest = spec_.kind == AnalysisKind::Dm ? extraction::getNewestDmNo(foundation::MasterDb())
                                                     : extraction::getNewestMailNo(foundation::MasterDb());
        from_->SetText(QString::fromStdString(newest.number));
        to_->SetText(QString::fromStdString(newest.number));
        memoFrom_->setText(QString::fromStdString(newest.memo));
        memoTo_->setText(QString::fromStdString(newest.memo));
    });
    connect(c2, &QPushButton::clicked, this, [this] { to_->SetText("99999"); });
    // Setting a text from code does not fire textEdited, so the old memo would stay beside the
    // copied number without this refresh.
    connect(c1, &QPushButton::clicked, this, [this] { to_->SetText(from_->Text()); refreshMemo(false); });
    for (auto [box, label] : {std::pair{from_, memoFrom_}, std::pair{to_, memoTo_}}) {
        // textEdited fires for typing only. The memo goes at the first keystroke, as it described
        // the former number, while values set by the buttons and pick lists keep theirs.
        connect(box, &QLineEdit::textEdited, label, [label = label] { label->clear(); });
        connect(box, &QLineEdit::editingFinished, this, [box = box] {
            char five[24];
            // Pads to the five digits of the master's numbers when the field is left or Enter is
            // pressed: 12 becomes 00012. An entry that reads as 0 becomes 00000, which the input
            // check refuses as not given.
            std::snprintf(five, sizeof five, "%05ld", static_cast<long>(foundation::SP_ToLongSafe(box->Text().toStdString())));
            box->SetText(five);
        });
    }
    panels_->show();
}

// Defined here because deleting the panels through unique_ptr needs the complete InfoPanels type.
FRM_TMVYP031::~FRM_TMVYP031() = default;

// Gives null when no number box of that name exists on the form.
ui::ImText* FRM_TMVYP031::field(const char* name) const { return findChild<ui::ImText*>(name); }

void FRM_TMVYP031::refreshMemo(bool from) {
    auto* box = from ? from_ : to_;
    (from ? memoFrom_ : memoTo_)->setText(QString::fromStdString(memoOf(spec_, box->Text().toStdString())));
}

void FRM_TMVYP031::showValues(const AnalysisPrmRec& r) {
    // a report the screen cannot show (8, 9, or none) is not carried
    if (r.report == 7) opt7_->setChecked(true);
    else opt10_->setChecked(true);
    showBook(r.book);
    from_->SetText(QString::fromStdString(r.from));
    // An empty order would leave the list of the from field without a mode, so it starts at 1.
    order_->SetText(QString::fromStdString(r.order.empty() ? "1" : r.order));
    to_->SetText(QString::fromStdString(r.to));
    months_->SetText(QString::fromStdString(r.months));
    days_->SetText(QString::fromStdString(r.days));
    chkNama_->setChecked(r.link == "1");
    chkAddFuka_->setChecked(r.suffix == "1");
    const long sheets = foundation::SP_ToLongSafe(r.sheets);
    // A missing or zero count takes the default of the kind, 250 for DM and 999 for mail. Other
    // values are rewritten from the number, so "007" shows as 7.
    sheets_->SetText(QString::fromStdString(sheets == 0 ? spec_.sheetsDefault : std::to_string(sheets)));
    refreshMemo(true);
    refreshMemo(false);
    // Called outright because toggled does not fire when the remembered report is the one already
    // chosen, as with report 10 on a new form.
    enableFields();
}

AnalysisPrmRec FRM_TMVYP031::values() const {
    AnalysisPrmRec r;
    // Report 10 is the fallback when none of the other three buttons is checked. Fields that are
    // disabled for the report are read all the same, so their values are remembered for the next
    // time.
    r.report = opt7_->isChecked() ? 7 : opt8_->isChecked() ? 8 : opt9_->isChecked() ? 9 : 10;
    r.from = from_->Text().toStdString();
    r.order = order_->Text().toStdString();
    r.to = to_->Text().toStdString();
    r.months = months_->Text().toStdString();
    r.days = days_->Text().toStdString();
    r.sheets = sheets_->Text().toStdString();
    r.link = chkNama_->isChecked() ? "1" : "0";
    r.suffix = chkAddFuka_->isChecked() ? "1" : "0";
    r.book = book_->Text().toStdString();
    return r;
}

// Follows the report rules of checkAnalysisInput(): months for 10 and 8, days for 9, sheets for
// 10. The two must change together, or a check could send the focus to a disabled field.
void FRM_TMVYP031::enableFields() {
    const int report = values().report;
    months_->setEnabled(report == 10 || report == 8);
    days_->setEnabled(report == 9);
    chkNama_->setEnabled(report == 10 || report == 9);
    sheets_->setEnabled(report == 10);
}

void FRM_TMVYP031::close_() {
    // The values come from the live controls, so the form must still exist at this point. The
    // result of the save is ignored: a record that cannot be written does not keep the user from
    // leaving.
    saveAnalysisPrm(prmPath(spec_), values());
    foundation::SP_CloseDataBases();
}

void FRM_TMVYP031::run() {
    const AnalysisPrmRec screen = values();
    AnalysisCheck c = checkAnalysisInput(spec_, screen, foundation::MasterDb());
    if (!c.ok) {
        // The check knows controls by name only, so the lookup may find nothing; the message is
        // shown in either case.
        if (auto* w = findChild<QWidget*>(QString::fromStdString(c.focus))) w->setFocus();
        ui::showMessage(c.message, ui::Buttons::Ok, c.critical ? ui::Icon::Critical : ui::Icon::None);
        return;
    }
    if (!bookNameChecked()) return;
    // Read again after the book name check, so that the job gets the book box as it stands now and
    // not as it was before the check.
    const AnalysisPrmRec now = values();
    if (now.report == 9) {
        ChartOptionMask mask;
        SP_ChartMaskAll(mask);
        std::string answer;
        SP_ChartOptionsDialog(mask, answer);
        if (answer != "OK") return;
    }
    AnalysisTarget target = analysisJobTarget(spec_, now.report, now.book, now.suffix == "1");
    // the name is formed once here; the generator saves and opens exactly it
    ExcelJobRec job = analysisJob(spec_, now, formBookName(target.book), foundation::Sys().settings.outputFile);
    // Hidden and the pending events handled first, so the screen is off the display before the
    // other program is started.
    hide();
    foundation::processPendingEvents();
    foundation::LeaveSteps steps;
    // The closing work is passed as a step for the hand-over to run, not done here, because the
    // form is needed again when the program does not start.
    steps.close = [this] { close_(); };
    foundation::SP_StartHandOverStyle(target.program, job, steps);
    // not started (message shown): the screen comes back
    show();
}

void FRM_TMVYP031::pickFrom() {
    std::string result;
    // The list mode is checked before the list opens; "NG" ends the pick with the from field
    // unchanged.
    extraction::checkPickListMode(order_, result);
    if (result == "NG") return;
    extraction::PickListParam p;
    p.start = from_->Text().toStdString();
    p.mode = foundation::SP_ToIntSafe(order_->Text().toStdString());
    if (spec_.kind == AnalysisKind::Dm) extraction::SP_OpenDmPickList(p);
    else extraction::SP_BrsM6Show(p);
    // Only "SEN" brings a picked number. Any other state leaves both the field and its memo as
    // they were.
    if (p.state != "SEN") return;
    from_->SetText(QString::fromStdString(p.picked));
    refreshMemo(true);
}

void FRM_TMVYP031::pickTo() {
    extraction::PickListParam p;
    // The list for the upper end starts from the lower one, so the user picks onward from there.
    // Its mode is fixed at 5, which is why order_ is neither read nor checked here.
    p.start = from_->Text().toStdString();
    p.mode = 5;
    if (spec_.kind == AnalysisKind::Dm) extraction::SP_OpenDmPickList(p);
    else extraction::SP_BrsM6Show(p);
    if (p.state != "SEN") return;
    to_->SetText(QString::fromStdString(p.picked));
    refreshMemo(false);
}

void FRM_TMVYP031::quit() {
    foundation::LeaveSteps steps;
    // Uses the same close_() as the hand-over in run(), so the screen is remembered whether the
    // user leaves by the output or by the Esc button.
    steps.close = [this] { close_(); };
    steps.unloadForms = [this] { hide(); };
    foundation::SP_ExitToCaller(spec_.code, steps);
}

bool FRM_TMVYP031::eventFilter(QObject* watched, QEvent* event) {
    // the list-order words put their value into the box while it is open
    if (event->type() == QEvent::MouseButtonRelease && watched->property("orderValue").isValid()) {
        // A click while the box is disabled changes nothing, yet it is still consumed by the
        // return below.
        if (order_->isEnabled()) {
            order_->SetText(watched->property("orderValue").toString());
            order_->setFocus();
        }
        return true;
    }
    // The hint is visible only while the order box has the focus. The event is passed on
    // afterwards, so the box still handles its own focus change.
    if (watched == order_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        picHELP1_->setVisible(event->type() == QEvent::FocusIn);
    return ExcelScreen::eventFilter(watched, event);
}

int SP_AnalysisStart(AnalysisKind kind, const std::function<void(FRM_TMVYP031&)>& afterShow) {
    const AnalysisSpec& spec = analysisSpec(kind);
    foundation::processPendingEvents(2);
    foundation::SP_SysStartUp();
    // Must come before showValues(), which looks up the memos of both range ends in the master.
    foundation::SP_OpenDataBases();
    auto* form = new FRM_TMVYP031(spec);
    menus::centreForm(*form);
    foundation::SP_SetWindowCaption(*form);
    // Used when no record can be loaded. The order is set here, and showValues() supplies the
    // number of sheets and falls back to report 10.
    AnalysisPrmRec defaults;
    defaults.order = "1";
    form->showValues(loadAnalysisPrm(prmPath(spec)).value_or(defaults));
    form->show();
    // Runs once with the form filled and visible, before the event loop starts.
    if (afterShow) afterShow(*form);
    return QApplication::exec();
}

} // namespace tmv::excel
