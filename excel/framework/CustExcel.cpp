// The condition record uses a member named like a Qt keyword: its header
// comes before any Qt header.
#include "exchange/CondSources.h"
#include "platform/records/FileOps.h"
#include "extraction/CondFormControl.h"
#include "extraction/ExtractServices.h"

#include "excel/framework/CustExcel.h"

#include "excel/framework/XlsCommon.h"
#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/FileDialog.h"
#include "foundation/FileUtil.h"
#include "foundation/Focus.h"
#include "foundation/HardCopy.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "menus/MenuWidgets.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FixedRecord.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

namespace tmv::excel {

namespace fs = std::filesystem;
using ui::tw;

namespace {

const QString kFace = QStringLiteral("ＭＳ Ｐ明朝");
// The purchase history: its entry exists but is never shown.
constexpr int kUnofferedKind = 3;

// The index of a row is at once the kind number in the remembered record and the position in opt_,
// so the rows must stay within 1 to 5; slot 0 of opt_ stays null.
const CustReport kReports[] = {
    {1, "お客様一覧", "TMVYP40X", "ポイント顧客一覧"},
    {2, "お客様内容(台帳)", "TMVYP41X", "ポイント顧客内容"},
    {3, "ポイント顧客購買履歴", "TMVYP50X", "ポイント顧客購買履歴"},
    {4, "お客様ＤＭ履歴", "TMVYP51X", "ポイント顧客ＤＭ履歴"},
    {5, "お客様メール履歴", "TMVYP52X", "ポイント顧客メール履歴"},
};

// All or nothing: five ASCII digits pass unchanged, leading zeros included, and everything else
// becomes the empty text that stands for no number. "00042" stays "00042", while "42" gives "".
std::string validNumber(const std::string& five) {
    if (five.size() != 5 || five.find_first_not_of("0123456789") != std::string::npos) return {};
    return five;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, double points, int left, int top) {
    return menus::placeLabel(parent, name, text, ui::screenFont(kFace, points), left, top);
}

} // namespace

// Looks the kind up by its index field, not by its place in the table. The pointer refers to the
// static table, so callers neither free it nor outlive it; kind 0, which values() gives when no
// button is checked, yields nullptr.
const CustReport* custReport(int index) {
    for (const CustReport& r : kReports)
        if (r.index == index) return &r;
    return nullptr;
}

// ---- remembered screen ------------------------------------------------------------

std::optional<CustExcelPrmRec> loadCustExcelPrm(const fs::path& file) {
    // The error_code overload keeps a failing existence test from throwing here, outside the try
    // block below.
    std::error_code ec;
    if (!fs::exists(file, ec)) return std::nullopt;
    records::FixedRecord rec(kCustExcelPrmLength);
    try {
        if (!records::readRecord(file, 1, rec)) return std::nullopt;
        CustExcelPrmRec out;
        // The kind is taken over without a range check; showValues decides whether it can be
        // selected.
        out.kind = foundation::SP_ToIntSafe(rec.text(0, 2));
        // A flag is on only for exactly "1"; blanks or foreign bytes read as "0", and the suffix
        // flag below is treated the same way.
        out.link = rec.text(2, 1) == "1" ? "1" : "0";
        out.sheets = foundation::SP_TrimBlanks(rec.text(3, 3));
        // The fixed fields before this point take 2 + 1 + 3 bytes, hence 6. The book text is read
        // from wherever off stands after the length-prefixed suffix, so the fields must be read in
        // the same order as saveCustExcelPrm writes them.
        std::size_t off = 6;
        out.suffix = rec.lengthPrefixedText(off) == "1" ? "1" : "0";
        out.book = foundation::SP_TrimBlanks(rec.text(off, 255));
        off += 255;
        out.lastDm = validNumber(rec.text(off, 5));
        out.lastMail = validNumber(rec.text(off + 5, 5));
        return out;
    } catch (const std::exception&) {
        // A record that cannot be decoded counts as no record at all, so loadScreen falls back to
        // the defaults instead of showing a half-read screen.
        return std::nullopt;
    }
}

// Mirror of loadCustExcelPrm: each offset and width here has its partner there, and changing one
// side alone makes existing files unreadable. The record is built from scratch, not read first.
// Exceptions pass to the caller; saveOnLeave turns them into a message.
void saveCustExcelPrm(const fs::path& file, const CustExcelPrmRec& r) {
    records::FixedRecord rec(kCustExcelPrmLength);
    char two[8];
    // Two digits with a leading zero fill the two-byte field, so kind 4 is stored as "04".
    std::snprintf(two, sizeof two, "%02d", r.kind);
    rec.setText(0, 2, two);
    rec.setText(2, 1, r.link == "1" ? "1" : "0");
    // Three bytes are enough because the input box accepts at most three digits.
    rec.setText(3, 3, r.sheets);
    std::size_t off = 6;
    rec.setLengthPrefixedText(off, r.suffix == "1" ? "1" : "0");
    rec.setText(off, 255, r.book);
    off += 255;
    rec.setText(off, 5, r.lastDm);
    rec.setText(off + 5, 5, r.lastMail);
    records::writeRecord(file, 1, rec);
}

// Kinds other than 2 pass whatever the box holds, so a value left in the disabled box cannot block
// F12. For kind 2, "1" and "999" pass and "0" fails.
bool sheetsPerBookOk(int kind, const std::string& sheets) {
    if (kind != 2) return true;
    const double n = foundation::SP_ToCurSafe(sheets).toDouble();
    return n >= 1 && n <= 999;
}

// The name is trimmed before the report name is appended, so typed blanks at the end do not land
// in the middle of the result. Kind 2 gives program TMVYP41X and, with suffix set, the book name
// extended by ポイント顧客内容. An unknown kind leaves the program empty and the book without a suffix.
CustExcelTarget custExcelTarget(int kind, const std::string& book, bool suffix) {
    CustExcelTarget t;
    t.book = foundation::SP_TrimBlanks(book);
    if (const CustReport* r = custReport(kind)) {
        t.program = r->program;
        if (suffix) t.book = appendReportName(t.book, r->reportName);
    }
    return t;
}

// Takes the book name as a separate argument because s.book is only the text as typed;
// prepareHandOver passes the finished name. The key file path travels in the RangeFrom slot, and
// the output device is filled in later by prepareHandOver.
ExcelJobRec custExcelJob(const CustExcelPrmRec& s, const std::string& book, const std::string& keyFile,
                         const std::string& outputFile) {
    ExcelJobRec job = frontEndJob(kCustExcelCode, book, outputFile, s.sheets, s.link);
    job.slot[job::RangeFrom] = keyFile;
    return job;
}

// ---- the screen ---------------------------------------------------------------------------

FRM_TMVYP011::FRM_TMVYP011(const exchange::CondSourceSettings* given, QWidget* parent) : FrontEndForm(parent) {
    ui::setUpFixedForm(*this, "FRM_TMVYP011", QStringLiteral("(TMVYP011) "), 11400, 9000, ui::screenFont(kFace, 11));
    menus::addHardCopyIcon(this, this);
    label(this, "lblTitle", QStringLiteral("Excel出力(顧客内容）"), 18, 840, 200);

    auto* frame = new QGroupBox(QStringLiteral("該当帳票"), this);
    frame->setObjectName("Frame1");
    frame->setGeometry(tw(240), tw(900), tw(4200), tw(2100));
    int top = 330;
    for (const CustReport& r : kReports) {
        // Radio buttons exclude one another only among siblings. With the form as its parent, the
        // button of kind 3 stays outside the group in the frame, so checking it would not clear
        // the others.
        auto* o = new QRadioButton(QString::fromUtf8(r.caption), r.index == kUnofferedKind ? static_cast<QWidget*>(this) : frame);
        o->setObjectName(QStringLiteral("optPrnSybt_%1").arg(r.index));
        if (r.index == kUnofferedKind) {
            // kept apart and never shown: only a remembered kind 3 selects it
            o->setGeometry(tw(240), tw(8600), tw(3000), tw(300));
            o->hide();
        } else {
            o->setGeometry(tw(240), tw(top), tw(3800), tw(380));
            // Only offered kinds move the position down, so the hidden one leaves no gap: kinds 1,
            // 2, 4 and 5 sit at 330, 750, 1170 and 1590.
            top += 420;
        }
        opt_[r.index] = o;
        connect(o, &QRadioButton::toggled, this, [this] { optionStates(); });
    }
    // Same default as CustExcelPrmRec::kind. This fires toggled while later controls do not exist
    // yet, which is why optionStates returns early when chkNama_ or upd_ is null.
    opt_[4]->setChecked(true);

    label(this, "Label2", QStringLiteral("1ブックのシート数"), 11, 4680, 1000);
    sheets_ = new ui::ImText(this);
    sheets_->setObjectName("txtExs");
    sheets_->SetMaxLength(3);
    sheets_->setCharType(ui::CharType::Digits);
    sheets_->SetTag("INPUT");
    sheets_->setGeometry(tw(6600), tw(960), tw(700), tw(400));
    upd_ = new QWidget(this);
    upd_->setObjectName("UpdExs");
    upd_->setGeometry(tw(7320), tw(960), tw(300), tw(400));
    auto* up = new QToolButton(upd_);
    up->setArrowType(Qt::UpArrow);
    up->setGeometry(0, 0, tw(300), tw(200));
    auto* down = new QToolButton(upd_);
    down->setArrowType(Qt::DownArrow);
    down->setGeometry(0, tw(200), tw(300), tw(200));
    // Shared by both arrows. The result is held within the range that sheetsPerBookOk accepts: up
    // from 999 stays 999 and down from 1 stays 1.
    auto step = [this](int by) {
        long v = foundation::SP_ToLongSafe(sheets_->Text().toStdString()) + by;
        v = std::clamp(v, 1L, 999L);
        sheets_->SetText(QString::number(v));
    };
    connect(up, &QToolButton::clicked, this, [step] { step(1); });
    connect(down, &QToolButton::clicked, this, [step] { step(-1); });

    auto* condFrame = new QGroupBox(QStringLiteral("抽出条件"), this);
    condFrame->setObjectName("Frame2");
    condFrame->setGeometry(tw(240), tw(3120), tw(10920), tw(2640));
    auto* cmdNew = ui::placeButton(condFrame, "cmdNew", QStringLiteral("設    定"), 8640, 300, 2040, 460);
    auto* cmdMae = ui::placeButton(condFrame, "cmdMae", QStringLiteral("前条件に戻す"), 8640, 860, 2040, 460);
    auto* cmdDM = ui::placeButton(condFrame, "cmdDM", QStringLiteral("ＤＭ設定から取得"), 8640, 1420, 2040, 460);
    auto* cmdEL = ui::placeButton(condFrame, "cmdEL", QStringLiteral("メール設定から取得"), 8640, 1980, 2040, 460);
    list1_ = new QListWidget(condFrame);
    list1_->setObjectName("List1");
    list1_->setFont(ui::screenFont(QStringLiteral("ＭＳ ゴシック"), 10.5));
    list1_->setGeometry(tw(180), tw(300), tw(8280), tw(2160));
    list1_->setFocusPolicy(Qt::NoFocus);

    auto* bookLabel = label(this, "Label3",
                            QStringLiteral("出力するExcelブック名(フォルダを指定しない場合はマイドキュメントに作成されます）"),
                            10, 240, 5940);
    (void)bookLabel;
    makeBookBox()->setGeometry(tw(240), tw(6300), tw(9240), tw(400));
    auto* cmdF9 = ui::placeButton(this, "cmdF9", QStringLiteral("F9:参照"), 9600, 6270, 1560, 460);
    chkNama_ = new QCheckBox(QStringLiteral("各シートに「抽出条件へ」というハイパーリンクを設定する。"), this);
    chkNama_->setObjectName("chkNama");
    chkNama_->setGeometry(tw(240), tw(6840), tw(9000), tw(360));
    chkAddFuka_ = new QCheckBox(QStringLiteral("出力ブック名に帳票名を付加する。"), this);
    chkAddFuka_->setObjectName("chkAddFuka");
    chkAddFuka_->setGeometry(tw(240), tw(7260), tw(9000), tw(360));

    auto* cmdEsc = ui::placeButton(this, "cmdEsc", QStringLiteral("ESC:前画面"), 240, 8040, 2040, 560);
    cmdF12_ = ui::placeButton(this, "cmdF12", QStringLiteral("F12:Excel出力"), 9120, 8040, 2040, 560);

    panels_ = std::make_unique<menus::InfoPanels>(*this, 6600, 9000, 120, 1800);

    // host_ is still null at this point. The lambdas read it only when a button is clicked, by
    // which time the constructor has created it.
    connect(cmdNew, &QPushButton::clicked, this, [this] { host_->set(); });
    connect(cmdMae, &QPushButton::clicked, this, [this] { host_->previous(); });
    connect(cmdDM, &QPushButton::clicked, this, [this] { host_->fromDm(); });
    connect(cmdEL, &QPushButton::clicked, this, [this] { host_->fromMail(); });
    connect(cmdF9, &QPushButton::clicked, this, [this] { browse(); });
    connect(cmdF12_, &QPushButton::clicked, this, [this] { run(); });
    connect(cmdEsc, &QPushButton::clicked, this, [this] { quit(); });
    new ui::FunctionKeys(this, {9, 12});

    // Works on a copy, so filling in the defaults does not alter the settings of the caller.
    exchange::CondSourceSettings settings = given ? *given : exchange::CondSourceSettings{};
    if (settings.condFile.empty()) settings.condFile = foundation::localFolderFile(kCustJobCondFile);
    // Gives the condition host the same sheets-per-book test that F12 uses, unless the caller
    // supplied a check of its own.
    if (!settings.check) settings.check = [this] { return checkSheetsPerBook() == "OK"; };
    // This member and the next are set whatever the caller passed; only the condition file and the
    // check can be overridden.
    settings.mailPurpose.clear();
    settings.keepLastNumbers = true;
    // Comes after list1_ is created, since the host receives that list. The settings are moved
    // away and must not be used below.
    host_ = std::make_unique<exchange::CondSourceHost>(this, list1_, std::move(settings));

    menus::centreForm(*this);
    foundation::SP_PlaceFormWideScreen(this);
    foundation::SP_SetWindowCaption(*this);
    panels_->show();
    // First pass that takes effect, because the call caused by the default kind came before the
    // controls were built.
    optionStates();
}

// Defined here and not in the header, where CondSourceHost is only declared: destroying the
// unique_ptr needs the complete type.
FRM_TMVYP011::~FRM_TMVYP011() = default;

void FRM_TMVYP011::loadScreen() {
    // An unreadable or missing record leaves the designed defaults; the
    // conditions of the previous use come from their own file (none at first).
    showValues(loadCustExcelPrm(foundation::localFolderFile("TMVYP01.PRM")).value_or(CustExcelPrmRec{}));
    // Comes after showValues, so the host already holds the last DM and mail numbers when it
    // starts.
    host_->start();
}

void FRM_TMVYP011::showValues(const CustExcelPrmRec& r) {
    // A remembered kind the screen does not offer (the purchase history, whose
    // generator is not part of the system) is not carried: the kind that runs
    // is always the one the screen shows.
    if (r.kind >= 1 && r.kind <= 5 && r.kind != kUnofferedKind) opt_[r.kind]->setChecked(true);
    showBook(r.book);
    chkNama_->setChecked(r.link == "1");
    chkAddFuka_->setChecked(r.suffix == "1");
    const long sheets = foundation::SP_ToLongSafe(r.sheets);
    // Zero stands for nothing remembered and shows as 250; other numbers appear as stored, and the
    // range is tested only by checkSheetsPerBook.
    sheets_->SetText(QString::number(sheets == 0 ? 250 : sheets));
    host_->lastDm = r.lastDm;
    host_->lastMail = r.lastMail;
    // Called explicitly because checking a button that is already checked emits no toggled signal.
    optionStates();
}

// Reads the screen as it stands, without checks, so it can also be saved on Esc with an invalid
// sheet count. The DM and mail numbers come from the host, which keeps them between showValues and
// here.
CustExcelPrmRec FRM_TMVYP011::values() const {
    CustExcelPrmRec r;
    // Stays 0 if no button is checked; custExcelTarget then returns an empty program.
    r.kind = 0;
    for (int i = 1; i <= 5; ++i)
        if (opt_[i]->isChecked()) {
            r.kind = i;
            break;
        }
    r.link = chkNama_->isChecked() ? "1" : "0";
    r.suffix = chkAddFuka_->isChecked() ? "1" : "0";
    r.sheets = sheets_->Text().toStdString();
    r.book = book_->Text().toStdString();
    r.lastDm = host_->lastDm;
    r.lastMail = host_->lastMail;
    return r;
}

void FRM_TMVYP011::optionStates() {
    // only the customer sheets use the sheets per book and the link; a
    // disabled box keeps its value, which is still saved and handed over
    if (!chkNama_ || !upd_) return; // still being built
    const bool sheetsKind = opt_[2] && opt_[2]->isChecked();
    chkNama_->setEnabled(sheetsKind);
    sheets_->setEnabled(sheetsKind);
    upd_->setEnabled(sheetsKind);
}

// Takes kind and sheet count from one values() snapshot. Used by run and, by default, as the check
// of the condition host, so both give the same message and put the focus in the same box.
std::string FRM_TMVYP011::checkSheetsPerBook() {
    const CustExcelPrmRec r = values();
    if (sheetsPerBookOk(r.kind, r.sheets)) return "OK";
    ui::showMessage("１～９９９の範囲で指定してください");
    foundation::SP_SafeSetFocus(sheets_);
    return "NG";
}

// The extraction comes first and the job is built only when it found someone, so each early return
// leaves without a job. It neither hides the form nor saves the screen; run does that once a job
// is there.
std::optional<FRM_TMVYP011::Prepared> FRM_TMVYP011::prepareHandOver(const std::string& device) {
    host_->takeFromForm();
    const fs::path keyFile = foundation::localFolderFile(kCustJobKeyFile);
    std::int64_t count = 0;
    try {
        extraction::ExtractRequest request;
        request.mode = extraction::RunMode::Create; // an older key file goes first
        request.keyPath = keyFile;
        request.pick = extraction::PickMode::All;
        count = extraction::SP_RunExtract(host_->current(), request).count;
    } catch (const std::exception& e) {
        // A failed extraction ends here with its reason in the message; run then returns with the
        // form still visible.
        ui::showMessage(std::string("抽出できませんでした\n") + e.what(), ui::Buttons::Ok, ui::Icon::Critical);
        return std::nullopt;
    }
    if (count == 0) {
        records::removeFile(keyFile); // no old customers for a generator to find
        ui::showMessage("抽出件数が０件です\n抽出条件を見直してください", ui::Buttons::Ok, ui::Icon::Critical);
        return std::nullopt;
    }
    const CustExcelPrmRec now = values();
    CustExcelTarget target = custExcelTarget(now.kind, now.book, now.suffix == "1");
    Prepared p;
    p.program = target.program;
    // the name is formed once here; the generator saves and opens exactly it
    p.job = custExcelJob(now, formBookName(target.book), keyFile.string(), foundation::Sys().settings.outputFile);
    // Set after custExcelJob, which knows nothing of the device; run passes "EXC".
    p.job.slot[job::OutputDevice] = device;
    return p;
}

// The two checks of the input come before the extraction, so a wrong entry is reported without
// running it and without replacing the key file.
void FRM_TMVYP011::run() {
    if (checkSheetsPerBook() != "OK") return;
    if (!bookNameChecked()) return;
    std::optional<Prepared> p = prepareHandOver("EXC");
    if (!p) return;
    hide();
    // Lets the hide take effect on the screen before the hand-over keeps this thread busy.
    foundation::processPendingEvents();
    foundation::LeaveSteps steps;
    // Saving comes before the databases are closed. The lambda uses this form, which therefore has
    // to stay alive until the hand-over call has finished.
    steps.close = [this] {
        saveOnLeave();
        foundation::SP_CloseDataBases();
    };
    steps.unloadForms = [] { extraction::unloadCondForm(); };
    foundation::SP_StartHandOverStyle(p->program, p->job, steps);
    // not started (message shown): the screen comes back
    show();
}

// Failures end in a message and are not passed on, so an unwritable file does not stop the user
// from leaving. Called from the close steps of both run and quit.
void FRM_TMVYP011::saveOnLeave() {
    try {
        saveCustExcelPrm(foundation::localFolderFile("TMVYP01.PRM"), values());
        host_->save();
    } catch (const std::exception& e) {
        ui::showMessage(std::string("画面の設定を保存できませんでした\n") + e.what(), ui::Buttons::Ok,
                        ui::Icon::Exclamation);
    }
}

void FRM_TMVYP011::quit() {
    // The first step does the same work as steps.close in run: save, then close the databases. The
    // second hides the form before the shared condition form is unloaded.
    foundation::SP_ExitToCaller(kCustExcelCode, {[this] {
                                                     saveOnLeave();
                                                     foundation::SP_CloseDataBases();
                                                 },
                                                 [this] {
                                                     hide();
                                                     extraction::unloadCondForm();
                                                 }});
}

// The casts hold because the first callback creates nothing but this form type. An empty afterShow
// is skipped, since calling an empty std::function would throw.
int SP_CustExcelMain(const std::function<void(FRM_TMVYP011&)>& afterShow) {
    return exchange::runCondSourceHost([] { return new FRM_TMVYP011; },
                                       [](QWidget& form) { static_cast<FRM_TMVYP011&>(form).loadScreen(); },
                                       [&](QWidget& form) {
                                           if (afterShow) afterShow(static_cast<FRM_TMVYP011&>(form));
                                       });
}

} // namespace tmv::excel
