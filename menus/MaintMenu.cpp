/*
 * Runs the maintenance menu with its password dialog and its about box. runMaintMenu() takes the
 * lock through load(), opens the databases, reads the login and lets only level 2 pass to
 * prepare(); anyone else is sent back through leave(). Items named after a program go through
 * chooseItem() to startItem(), which hands SP_StartFromMenu the steps for saving the state,
 * closing the databases and freeing the lock. The special item asks IDCHK first and then takes the
 * same path. Counting, the manual, the support page and the about box work from inside the menu
 * and leave it open.
 */
#include "menus/MaintMenu.h"

#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/DesktopViewer.h"
#include "foundation/FileUtil.h"
#include "foundation/OpenDoc.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "menus/Credentials.h"
#include "menus/MenuState.h"
#include "menus/UserSettings.h"
#include "platform/codec/Cp932.h"
#include "platform/db/Database.h"
#include "platform/process/Programs.h"
#include "platform/records/FileOps.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace tmv::menus {

namespace {

const QString kMaintItemFace = QStringLiteral("ＭＳ Ｐ明朝");
// The most detail lines readVersionFile() takes over; further ones are dropped.
constexpr std::size_t kVersionLineLimit = 30000;

// Makes a coloured strip that serves as parent for labels; its position and size are in twips, and
// its children are placed from the strip's own corner.
QWidget* band(QWidget* parent, const char* name, int left, int top, int width, int height, unsigned colour) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    w->setGeometry(tw(left), tw(top), tw(width), tw(height));
    // A child widget does not fill itself with its palette colour unless this is set, so the strip
    // would stay invisible.
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, vbColor(colour));
    w->setPalette(pal);
    w->setMouseTracking(true);
    return w;
}

// Used by both the menu item and the link of the about box; an empty address ends in a message
// instead of an open call.
void openSupport(QWidget* parent, const std::string& address) {
    if (address.empty()) {
        ui::showMessage("サポート情報のアドレスが設定されていません", ui::Buttons::Ok, ui::Icon::Exclamation);
        return;
    }
    foundation::SP_ShellExecOpen(parent, address, "", "");
}

} // namespace

// ---- core -------------------------------------------------------------------------------------

std::string manualMissingMessage(const std::filesystem::path& manual) {
    return "操作マニュアルのファイルが見つかりません。\n" + manual.string();
}

std::string noBrowserMessage(const std::filesystem::path& manual) {
    return "操作マニュアルを表示できません。\n"
           "このパソコンには、Webブラウザがインストールされていません。\n"
           "マニュアルのファイル：\n" +
           manual.string();
}

// Turns a database exception into a result: it holds either a count or the text of what went
// wrong, and a set count is what callers test for success.
RowCount countTableRows(db::Database& master, std::string_view table) {
    RowCount result;
    try {
        // A table name cannot be bound as a parameter, so it is quoted and put into the statement.
        const std::optional<db::Value> v =
            master.scalar("SELECT COUNT(*) AS 件数 FROM " + db::quoteIdentifier(table));
        // An answer of another type, or none, counts as an error and not as zero rows.
        if (v && std::holds_alternative<std::int64_t>(*v))
            result.count = std::get<std::int64_t>(*v);
        else
            result.error = "件数が返されませんでした";
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    return result;
}

std::string countCaption(const RowCount& count) {
    return count.count ? countCaption(*count.count) : "エラー";
}

std::string countErrorMessage(std::string_view table, const RowCount& count) {
    return "件数を数えられません\n" + std::string(table) + "\n" + count.error;
}

std::string countCaption(std::int64_t count) {
    return foundation::plainTrim(foundation::SP_FormatRight(count, "###,##0")) + " 件";
}

VersionInfo readVersionFile(const std::filesystem::path& file) {
    // An unreadable or empty file leaves both version and details empty, which the about box shows
    // as blank.
    VersionInfo info;
    const std::optional<std::string> bytes = records::readWholeFile(file);
    if (!bytes)
        return info;
    const std::vector<std::string> lines = foundation::SP_SplitLines(codec::fromCp932Lossy(*bytes));
    if (lines.empty())
        return info;
    info.version = trimHalfBlanks(lines.front());
    // The first line is the version, so a file of 4 lines gives 3 details and a file of one line
    // gives none. The subtraction cannot go below zero because an empty list has already returned.
    const std::size_t details = std::min(lines.size() - 1, kVersionLineLimit);
    info.details.assign(lines.begin() + 1, lines.begin() + 1 + static_cast<std::ptrdiff_t>(details));
    return info;
}

// ---- IDCHK ------------------------------------------------------------------------------------

IDCHK::IDCHK(std::function<bool(std::string_view)> storedMatches, QWidget* parent)
    : QDialog(parent), storedMatches_(std::move(storedMatches)) {
    const QFont mincho = screenFont(QStringLiteral("ＭＳ 明朝"), 12);
    setUpFixedForm(*this, "IDCHK", QStringLiteral("IDチェック"), 7065, 3510, mincho, true);
    setModal(true);

    auto* image = new QLabel(this);
    image->setObjectName("Image1");
    image->setPixmap(menuPicture(4, QSize(tw(1500), tw(2900))));
    image->setGeometry(tw(120), tw(300), tw(1500), tw(2900));
    auto* l1 =
        placeLabel(this, "Label1", QStringLiteral("保守員専用メニューにつき、一般のかたは利用できません。"),
                   mincho, 1800, 300);
    l1->setWordWrap(true);
    l1->setGeometry(tw(1800), tw(300), tw(5100), tw(700));
    placeLabel(this, "Label2", QStringLiteral("保守員用パスワード"), mincho, 1800, 1250);
    txtPAS_ = new ui::ImText(this);
    txtPAS_->setObjectName("txtPAS");
    txtPAS_->SetTag("IN");
    txtPAS_->setEchoMode(QLineEdit::Password);
    txtPAS_->setGeometry(tw(1800), tw(1650), tw(3000), tw(400));

    auto* enter = placeButton(this, "cmdHosyu", QStringLiteral("保守員として入る"), 1800, 2600, 2400, 520);
    auto* close = placeButton(this, "Command1", QStringLiteral("この画面を閉じる"), 4500, 2600, 2400, 520);
    connect(enter, &QPushButton::clicked, this, &IDCHK::check);
    connect(close, &QPushButton::clicked, this, &IDCHK::reject);
    // Esc closes without access; it never presses "保守員として入る".
    auto* keys = new ui::FunctionKeys(this, {});
    keys->setCancelButton(close);
}

// Runs the dialog and answers OK or CAN. The result starts as CAN and only check() turns it to OK,
// so every other way of closing counts as refused.
std::string IDCHK::ask() {
    result_ = "CAN";
    txtPAS_->SetText({});
    centreForm(*this);
    txtPAS_->setFocus();
    exec();
    return result_;
}

// A wrong entry keeps the dialog open with the text selected, so that typing replaces it; a right
// one sets the result before accept() ends the exec() in ask().
void IDCHK::check() {
    const std::string entry = txtPAS_->Text().toStdString();
    if (maintPasswordAccepted(entry, storedMatches_, UserSettings::masterWord())) {
        result_ = "OK";
        accept();
        return;
    }
    result_ = "CAN";
    ui::showMessage("パスワードが違います", ui::Buttons::Ok);
    txtPAS_->selectAll();
    txtPAS_->setFocus();
}

// Qt also comes here when the window is closed by its frame, so that path ends as CAN too.
void IDCHK::reject() {
    result_ = "CAN";
    QDialog::reject();
}

// ---- about box --------------------------------------------------------------------------------

FRM_TMVM9102::FRM_TMVM9102(QWidget* parent) : QWidget(parent) {
    setUpFixedForm(*this, "FRM_TMVM9102", QStringLiteral("LINNAについて"), 5955, 3195,
                   screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 9.75));

    auto* image = new QLabel(this);
    image->setObjectName("Image1");
    image->setPixmap(birdPicture().scaled(tw(990), tw(960), Qt::KeepAspectRatio));
    image->setGeometry(tw(60), tw(60), tw(990), tw(960));
    placeLabel(this, "Label1(0)", QStringLiteral("お得意様連絡帳"), screenFont(kMaintItemFace, 11.25), 1200,
               120);
    auto* title = new QLabel(QStringLiteral("タムヴVer1 "), this);
    title->setObjectName("Label1(1)");
    title->setFont(screenFont(QStringLiteral("ＭＳ 明朝"), 20.25));
    title->setAlignment(Qt::AlignCenter);
    title->setGeometry(tw(1100), tw(600), tw(3700), tw(600));
    lblVer_ = new QLabel(this);
    lblVer_->setObjectName("lblVer");
    lblVer_->setAlignment(Qt::AlignCenter);
    lblVer_->setGeometry(tw(1100), tw(1300), tw(3700), tw(350));
    QFont linkFont = font();
    linkFont.setUnderline(true);
    // The label's text is also the address that eventFilter() opens, so any change of the text
    // changes the target.
    link_ = new QLabel(QString::fromStdString(UserSettings::supportUrl()), this);
    link_->setObjectName("Label3");
    link_->setFont(linkFont);
    link_->setGeometry(tw(300), tw(2000), tw(5300), tw(350));
    link_->setCursor(Qt::PointingHandCursor);
    setForeColor(link_, vbColor(0x00C00000));
    // A plain QLabel has no click signal; the filter catches the released button instead.
    link_->installEventFilter(this);

    auto* ok = placeButton(this, "Command1", QStringLiteral("OK"), 2300, 2550, 1300, 450);
    cmdSyo_ = placeButton(this, "cmdSyo", QStringLiteral("詳細"), 4900, 60, 950, 400);
    list_ = new QListWidget(this);
    list_->setObjectName("List1");
    list_->setFont(screenFont(QStringLiteral("ＭＳ 明朝"), 9.75));
    list_->setGeometry(0, tw(3210), tw(5955), tw(4545));
    // Below the window's first height: shown with the details only, so that
    // it takes no Tab stop unseen.
    list_->hide();
    connect(ok, &QPushButton::clicked, this, &QWidget::close);
    connect(cmdSyo_, &QPushButton::clicked, this, &FRM_TMVM9102::showDetails);
}

// Replaces whatever the box showed before, since the menu keeps one box and fills it anew each
// time it is opened.
void FRM_TMVM9102::fill(const VersionInfo& info) {
    list_->clear();
    lblVer_->setText(QString::fromStdString(info.version));
    for (const std::string& line : info.details)
        list_->addItem(QString::fromStdString(line));
}

void FRM_TMVM9102::showDetails() {
    // Hidden first so that it can be clicked once only; a second run would move the window up by
    // another 2000 twips.
    cmdSyo_->hide();
    move(x(), y() - tw(2000));
    // The height grows from 3195 to 8220 twips. The list starts at 3210, just below the old edge,
    // and ends at 3210 + 4545 = 7755, inside the new one.
    setFixedSize(width(), tw(8220));
    list_->show();
}

void FRM_TMVM9102::keyPressEvent(QKeyEvent* e) {
    // This is a plain QWidget and not a QDialog, so Escape has to be handled here.
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

bool FRM_TMVM9102::eventFilter(QObject* watched, QEvent* e) {
    if (watched == link_ && e->type() == QEvent::MouseButtonRelease) {
        openSupport(this, link_->text().toStdString());
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

// ---- the menu ---------------------------------------------------------------------------------

FRM_TMVM9101::FRM_TMVM9101(QWidget* parent)
    : MenuForm("FRM_TMVM9101", QStringLiteral("(TMVM9101) "), 11865, parent) {
    build();
}

FRM_TMVM9101::~FRM_TMVM9101() = default;

void FRM_TMVM9101::build() {
    QWidget* titleBar = band(this, "picTitle", 1860, 210, 8310, 660, 0x00A46506);
    QLabel* title = placeLabel(titleBar, "Label6(1)", QStringLiteral("保守メニュー"),
                               screenFont(QStringLiteral("ＭＳ 明朝"), 14.25), 3300, 150);
    setForeColor(title, Qt::white);

    // hover chooses between lighting up under the mouse and lighting up on keyboard focus only;
    // left and top count from the band's corner, and name decides below which click handler is
    // connected.
    struct Placed {
        const char* name;
        const char* caption;
        int tab;
        int left, top;
        double points;
        bool hover;
    };
    struct Band {
        const char* name;
        int top, height;
        unsigned colour;
        std::vector<Placed> items;
    };
    const std::vector<Band> bands = {
        {"picBand1",
         1290,
         1440,
         0x00E0E0E0,
         {{"cmdTMVS100", "ＩＤの登録修正", 15, 600, 120, 14.25, true},
          {"cmdTMVS200", "分類情報の設定", 28, 600, 570, 14.25, true},
          {"cmdTMVS900", "タックシール用紙設定", 11, 600, 1020, 14.25, true}}},
        {"picBand2", 2835, 420, 0x00C0C0FF, {{"cmdTMVR100", "データのリストア", 17, 600, 60, 14.25, true}}},
        {"picBand3", 3330, 510, 0x00FFFFC0, {{"cmdKensu", "件数の確認", 19, 600, 90, 14.25, true}}},
        {"picBand4",
         3915,
         1050,
         0x00FFC0C0,
         {{"cmdTMVV010", "お客様情報のインポート（外部データの取込）", 30, 600, 90, 14.25, true},
          {"cmdTMVS700", "お客様情報の一括削除", 31, 600, 540, 14.25, true}}},
        {"picBand5",
         5040,
         780,
         0x00C0FFFF,
         {{"cmdLiveUp", "最新版のチェック", 14, 600, 60, 12, false},
          {"cmdDispManu", "操作マニュアルの表示", 33, 3000, 60, 12, true},
          {"Label1", "タムヴについて", 13, 6600, 60, 12, false}}},
    };
    for (const Band& b : bands) {
        QWidget* w = band(this, b.name, 1410, b.top, 9225, b.height, b.colour);
        for (const Placed& p : b.items) {
            auto* item = new ItemLabel(p.name, QString::fromUtf8(p.caption), w);
            item->setFont(screenFont(kMaintItemFace, p.points));
            item->adjustSize();
            item->move(tw(p.left), tw(p.top));
            setTabPosition(item, p.tab);
            const QString name = QString::fromUtf8(p.name);
            if (p.hover)
                connect(item, &ItemLabel::hovered, this,
                        [this, name] { hiliteMenuItem(*this, name, false); });
            else // no light under the mouse, but the keyboard's focus shows
                connect(item, &ItemLabel::focused, this,
                        [this, name] { hiliteMenuItem(*this, name, false); });
            // mid(3) cuts off cmd, so cmdTMVS100 starts program TMVS100. The names without TMV are
            // matched one by one; a new item with any other name would do nothing when clicked.
            if (name.startsWith("cmdTMV"))
                connect(item, &ItemLabel::clicked, this, [this, name] { chooseItem(name.mid(3)); });
            else if (name == "cmdKensu")
                connect(item, &ItemLabel::clicked, this, &FRM_TMVM9101::showRecordCounts);
            else if (name == "cmdLiveUp")
                connect(item, &ItemLabel::clicked, this, &FRM_TMVM9101::openSupportPage);
            else if (name == "cmdDispManu")
                connect(item, &ItemLabel::clicked, this, &FRM_TMVM9101::openManual);
            else if (name == "Label1")
                connect(item, &ItemLabel::clicked, this, &FRM_TMVM9101::showAboutBox);
        }
    }
    QWidget* notes = findChild<QWidget*>("picBand5");
    auto* dummy = new QLabel(
        QStringLiteral("操作マニュアルはWebブラウザで表示されます。"),
        notes);
    dummy->setObjectName("cmdDummy");
    dummy->setFont(screenFont(kMaintItemFace, 8.25));
    dummy->adjustSize();
    dummy->move(tw(600), tw(480));
    setTabPosition(dummy, 32);

    QWidget* counts = band(this, "picKen", 1410, 5850, 9225, 1365, 0x00FFFFC0);
    placeLabel(counts, "Label2", QStringLiteral("各種件数"), screenFont(kMaintItemFace, 12, true), 300, 60);
    const char* names[] = {"Label3", "Label5", "Label7"};
    const char* captions[] = {"お客様情報", "ＤＭ履歴情報", "メール履歴情報"};
    const char* values[] = {"lblKenM1", "lblKenMB", "lblKenMC"};
    // The rows stand 300 twips apart, at 420, 720 and 1020. Each value label starts with a text
    // saying the count is under way and is found again by name in showRecordCounts().
    for (int i = 0; i < 3; ++i) {
        placeLabel(counts, names[i], QString::fromUtf8(captions[i]), screenFont(kMaintItemFace, 12), 900,
                   420 + 300 * i);
        auto* value = new QLabel(QStringLiteral("件数調査中"), counts);
        value->setObjectName(values[i]);
        value->setFont(screenFont(kMaintItemFace, 12));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setGeometry(tw(3600), tw(420 + 300 * i), tw(2400), tw(300));
    }
    counts->hide();

    auto* special = new ItemLabel("cmdTMVM920", QStringLiteral("特殊メンテ"), this);
    special->setFont(screenFont(kMaintItemFace, 14.25));
    special->adjustSize();
    special->move(tw(10290), tw(8220));
    // The same 7 is set by hand in specialMaintenance(); the two have to stay equal for the item
    // to be marked on return.
    setTabPosition(special, 7);
    // load() shows it again when the debug flag is 1.
    special->hide();
    connect(special, &ItemLabel::clicked, this, &FRM_TMVM9101::specialMaintenance);
    connect(special, &ItemLabel::hovered, this, [this] { hiliteMenuItem(*this, "cmdTMVM920", false); });

    auto* esc = new ItemLabel("cmdESC", QStringLiteral("Esc:前画面"), this);
    esc->setFont(screenFont(kMaintItemFace, 14.25));
    setForeColor(esc, vbColor(0x00C00000));
    esc->adjustSize();
    esc->move(tw(90), tw(8220));
    setTabPosition(esc, 1);
    connect(esc, &ItemLabel::clicked, this, [this] { leave(); });
    connect(esc, &ItemLabel::focused, this, [this] { hiliteMenuItem(*this, "cmdESC", false); });
    orderItemsByTabPosition(*this);
}

bool FRM_TMVM9101::load() {
    centreForm(*this);
    // The lock comes before the window set-up, and runMaintMenu() opens the databases only after
    // it, so a second instance ends before opening them.
    lock_ = lockOnce(foundation::Sys().paths.LocalDir, kMaintMenuCode, kMenuRunningMessage);
    if (!lock_)
        return false;
    setUpWindow();
    if (QWidget* special = findChild<QWidget*>("cmdTMVM920"))
        special->setVisible(foundation::Sys().settings.debugFlag == 1);
    return true;
}

void FRM_TMVM9101::prepare(int rememberedItem) {
    item_ = rememberedItem;
    show();
    foundation::processPendingEvents();
    markMenuItem(*this, item_);
    focusFirstItem(*this, item_);
}

void FRM_TMVM9101::chooseItem(const QString& code) {
    QWidget* item = findChild<QWidget*>("cmd" + code);
    // Blocks further clicks; startItem() enables the form again when SP_StartFromMenu comes back.
    setEnabled(false);
    if (item)
        item_ = tabPosition(item);
    startItem(code);
}

// Shared by chooseItem() and specialMaintenance(). Both set item_ first, because the close step
// writes it.
void FRM_TMVM9101::startItem(const QString& code) {
    foundation::LeaveSteps steps;
    // Order matters: the state is saved and the databases are closed while the lock is still held,
    // so another instance of this menu cannot get past load() in between.
    steps.close = [this] {
        MenuStateFile::forMenu(foundation::Sys().paths.LocalDir, kMaintMenuCode).write(item_, -1, nullptr);
        foundation::SP_CloseDataBases();
        if (lock_)
            lock_->release();
    };
    steps.unloadForms = [this] {
        // The about box is made without a parent window, so it would stay on the screen after the
        // menu is hidden.
        if (about_)
            about_->close();
        hide();
        foundation::processPendingEvents();
    };
    foundation::SP_StartFromMenu(kMaintMenuCode, code.toStdString(), steps);
    setEnabled(true);
}

void FRM_TMVM9101::specialMaintenance() {
    // The lambda passes the trimmed entry on to the check of the stored password; the dialog
    // itself tries the master word before it.
    IDCHK dialog([](std::string_view entry) { return foundation::SP_MaintenancePasswordMatches(entry); },
                 this);
    if (dialog.ask() == "CAN")
        return;
    setEnabled(false);
    item_ = 7;
    startItem("TMVM920");
}

void FRM_TMVM9101::showRecordCounts() {
    QWidget* panel = findChild<QWidget*>("picKen");
    panel->show();
    // Counting holds up the event loop, so without this the panel and its waiting text would not
    // be painted before the first count is done.
    foundation::processPendingEvents();
    const std::pair<const char*, std::string_view> counts[] = {{"lblKenM1", "M1_お客様マスタ"},
                                                               {"lblKenMB", "MB_お客様ＤＭ履歴"},
                                                               {"lblKenMC", "MC_お客様メール履歴"}};
    // The tables are counted one by one; a failure writes the error word into its own row, shows
    // the reason and goes on with the next table.
    for (const auto& [name, table] : counts) {
        RowCount n;
        if (foundation::DbOpened())
            n = countTableRows(foundation::MasterDb(), table);
        else
            n.error = "データベースが開かれていません";
        findChild<QLabel*>(name)->setText(QString::fromStdString(countCaption(n)));
        if (!n.count)
            ui::showMessage(countErrorMessage(table, n), ui::Buttons::Ok, ui::Icon::Critical);
    }
}

void FRM_TMVM9101::openSupportPage() {
    auto* item = findChild<QLabel*>("cmdLiveUp");
    item->setText(QStringLiteral("お待ちください"));
    // Lets the waiting caption be painted before the opening call holds up the event loop.
    foundation::processPendingEvents();
    openSupport(this, UserSettings::supportUrl());
    item->setText(QStringLiteral("最新版のチェック"));
}

void FRM_TMVM9101::openManual() {
    auto* item = findChild<QLabel*>("cmdDispManu");
    const QString caption = item->text();
    item->setText(QStringLiteral("お待ちください"));
    foundation::processPendingEvents();
    const std::filesystem::path manual = process::programFolder() / kManualFileName;
    // With an error code is_regular_file() answers false instead of throwing, so an unreadable
    // folder ends in the message for a missing manual.
    std::error_code ec;
    // The desktop's opener reports success before any program took the page,
    // so what can show it is asked first.
    if (!std::filesystem::is_regular_file(manual, ec))
        ui::showMessage(manualMissingMessage(manual), ui::Buttons::Ok, ui::Icon::Exclamation);
    else if (!foundation::canShowDocument(manual) || !foundation::openFileQuietly(manual.string()))
        ui::showMessage(noBrowserMessage(manual), ui::Buttons::Ok, ui::Icon::Exclamation);
    // Reached after each of the outcomes, so the waiting text does not stay.
    item->setText(caption);
}

void FRM_TMVM9101::showAboutBox() {
    if (!about_)
        about_ = std::make_unique<FRM_TMVM9102>();
    about_->fill(VersionInfo{});
    about_->fill(readVersionFile(process::programFolder() / "verdata.dat"));
    centreForm(*about_);
    about_->show();
}

void FRM_TMVM9101::leave() {
    if (about_)
        about_->close();
    hide();
    foundation::processPendingEvents();
    foundation::SP_CloseDataBases();
    const std::string back = foundation::SP_ReadModori(kMaintMenuCode);
    if (lock_)
        lock_->release();
    foundation::SP_RunProgramAndEnd(back);
    // Ends the process if the call above comes back, since runMaintMenu() relies on leave() not
    // returning.
    process::endProcess(0);
}

int runMaintMenu(const std::function<void(FRM_TMVM9101&)>& afterShow) {
    startUpInMenuMode();
    auto* form = new FRM_TMVM9101;
    if (!form->load()) {
        delete form;
        process::endProcess(0);
    }
    foundation::SP_OpenDataBases();
    foundation::SP_ReadLoginId();
    // The main menu tests the same level on its own item; this test also covers a start by any
    // other way. It needs the login read just above, and leave() ends the process, so prepare() is
    // not reached.
    if (foundation::Sys().loginId.level != "2") {
        ui::showMessage("この処理には保守可能権限が必要です", ui::Buttons::Ok);
        form->leave();
    }
    form->prepare(MenuStateFile::forMenu(foundation::Sys().paths.LocalDir, kMaintMenuCode).read().item);
    if (afterShow)
        afterShow(*form);
    return QApplication::exec();
}

} // namespace tmv::menus
