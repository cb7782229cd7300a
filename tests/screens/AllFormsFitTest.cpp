// Every form of the suite, opened offscreen as the clerk first sees it, must
// show each caption whole: no label, button, group title or read-only box
// whose text is wider or taller than the room the widget gives it, and no
// control that runs past the edge of the window or the panel it sits in.
//
// The catalogue below names each form with a factory that builds it ready to
// show (notices switched on, classification captions filled). A new form is
// one more line in `catalogue()`; the test runs once at scale 1 and once at
// scale 2 (tests/screens/CMakeLists.txt). With TMV_SCREENSHOT_DIR set, a
// picture of each form is saved there for review.
// The condition form first: its record has a member named like a Qt keyword.
#include "extraction/CondForm.h"
#include "extraction/PickList.h"
#include "reports/dialogs/CustReport.h"
#include "reports/dialogs/RangeReport.h"

#include "excel/framework/Analysis.h"
#include "excel/framework/ChartOptions.h"
#include "excel/framework/CustExcel.h"
#include "excel/framework/ExcelMenu.h"
#include "excel/framework/ExcelRunForm.h"
#include "excel/framework/RunCheck.h"
#include "excel/tools/ToolForms.h"
#include "customers/CustEditBigHist.h"
#include "customers/CustEditForm.h"
#include "customers/MemberEntryForm.h"
#include "customers/PickList.h"
#include "customers/RegistrationWait.h"
#include "customers/Search.h"
#include "customers/ZipDictForm.h"
#include "exchange/ImportForms.h"
#include "exchange/ImportStep3.h"
#include "exchange/ExportForm.h"
#include "mail/prepare/MailPrepForms.h"
#include "mail/send/MailSendForms.h"
#include "settings/ShopForms.h"
#include "dm/DmPrepCore.h" // before Qt: its records have members named like a Qt keyword
#include "dm/AddrPrintForms.h"
#include "foundation/AddrErrForm.h"
#include "foundation/HardCopy.h"
#include "foundation/TemplateForm.h"
#include "foundation/Wait.h"
#include "launcher/LauncherForms.h"
#include "launcher/LoginDialog.h"
#include "launcher/StartScreen.h"
#include "mail/send/TimedSendForms.h"
#include "mail/timed/AutoSendForm.h"
#include "mail/timed/ManagerForms.h"
#include "menus/MainMenu.h"
#include "menus/MaintMenu.h"
#include "menus/WebMenu.h"
#include "mail/send/LogViewer.h"
#include "print/framework/PrinterChoice.h"
#include "print/framework/PrinterSettings.h"
#include "websend/AddrCorrectionForms.h"
#include "websend/BounceFetchProgram.h"
#include "websend/StopNotice.h"
#include "tests/customers/RegistrationFixture.h"
#include "tests/support/TextFits.h"
#include "websend/Wbxl020.h"
#include "websend/WebLogViewer.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QImage>
#include <QLabel>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tmv::test {
namespace {

using Factory = std::function<std::unique_ptr<QWidget>(Installation&)>;

// The name serves three times: as the suffix of the test's name, as the file name of the
// screenshot, and as the key the source tree check looks for. It must therefore be unique and made
// of letters, digits and underscores only, as GoogleTest demands of parameter names.
struct FormEntry {
    const char* name;
    Factory make;
};

// The result text comes from resultText itself, so a change of its wording is measured here too.
// Its '\r' is turned into '\n', the character at which a QLabel starts a new line.
std::unique_ptr<QWidget> webSubmitForm(Installation&) {
    auto form = std::make_unique<websend::FRM_WBXL0201>();
    form->applyNotices("SCR", 1);
    form->lblFrmmemo->setText(QStringLiteral("１２３４５６７８９０１２３４５６７８９０１２３４５６７８９０１２３４５６７８"));
    form->lblTyo->setText(QString::fromStdString(websend::resultText(3000, 2999)).replace('\r', '\n'));
    return form;
}

std::unique_ptr<QWidget> webDupList(Installation&) {
    auto form = std::make_unique<websend::FRM_WBXL0203>();
    form->setLines(websend::dupListLines({{"taro.yamada.1234@example.co.jp", "0001234", "山田　太郎"}}));
    return form;
}

// For forms that need nothing before they are shown. Form must have a default constructor and
// derive from QWidget, because the unique_ptr<Form> is converted to the unique_ptr<QWidget> of
// Factory. A form that needs texts, a mode or constructor arguments gets a factory of its own.
template <typename Form> Factory plain() {
    return [](Installation&) { return std::make_unique<Form>(); };
}

// Each classification group gets a name, a number and one item, so that the captions taken from
// the groups are not blank when the form is measured.
std::unique_ptr<QWidget> customerEditForm(Installation&) {
    auto form = std::make_unique<customers::FRM_TMVA0102>();
    std::array<extraction::ClassGroupRec, customers::kZokCount> groups{};
    // There is one name per group, and the loop below indexes this list by group, so it must hold
    // at least kZokCount names.
    const char* names[] = {"顧客区分", "来店経路", "趣味", "職業"};
    for (std::size_t i = 0; i < groups.size(); ++i) {
        groups[i].name = names[i];
        // The index starts at 0 and the numbers at 1: the first group becomes "01", the second
        // "02". The fixed "0" gives two digits up to the ninth group.
        groups[i].number = "0" + std::to_string(i + 1);
        groups[i].codes[0] = "01";
        groups[i].names[0] = "常連";
        // Must agree with the entries filled above: only index 0 of codes and names is set.
        groups[i].itemCount = 1;
    }
    form->setClassGroups(groups);
    form->applyMode(customers::CustEditMode::Modify);
    form->applyNotices("FIL", 1); // both notices at the top right shown
    return form;
}

std::unique_ptr<QWidget> memberEntryForm(Installation&) {
    auto form = std::make_unique<customers::FRM_TMVA0101>();
    form->showShopDigitsBox(true);
    form->applyNotices("FIL", 1);
    return form;
}

std::unique_ptr<QWidget> condForm(Installation&) {
    return std::make_unique<extraction::FRM_DMSentk1>();
}

// The form takes an Installer in its constructor, so plain() cannot build it. The Installer gets
// the folders of the test's own installation.
std::unique_ptr<QWidget> launcherForm(Installation& site) {
    return std::make_unique<launcher::FRM_LN1START>(
        launcher::Installer(site.programFolder, site.home.path()));
}

// The form wants a function that judges an entered text. This one refuses whatever it is given;
// the tests here only look at the form and enter nothing.
std::unique_ptr<QWidget> maintIdCheck(Installation&) {
    return std::make_unique<menus::IDCHK>([](std::string_view) { return false; });
}

std::unique_ptr<QWidget> hardCopy(Installation&) {
    auto form = std::make_unique<foundation::FRM_HDCOPY>();
    QImage picture(400, 300, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so it is filled before use. With the fixed date and
    // time the form shows the same content on each run.
    picture.fill(Qt::white);
    form->showPicture(picture, QDateTime(QDate(2024, 5, 1), QTime(10, 30)));
    return form;
}

// The postal choice with lines as long as the dictionary holds.
std::unique_ptr<QWidget> postalChoice(Installation&) {
    auto form = std::make_unique<customers::FRM_QXZIP>();
    form->fill({{"6028001", "京都府", "京都市上京区", "烏丸通今出川上る西入ル相国寺門前町"},
                {"0600042", "北海道", "札幌市中央区", "大通西（１～１９丁目）"}});
    return form;
}

// The customer pick list on its first page.
std::unique_ptr<QWidget> customerPickList(Installation& site) {
    // The rows have to be in the database before openList is handed it below. The names are long
    // on purpose for the first customer and ordinary for the second.
    insertCustomer(site.master(), "0000001", "長谷川　左衛門太郎", "ハセガワ　サエモンタロウ");
    insertCustomer(site.master(), "0000002", "山田　花子", "ヤマダ　ハナコ");
    auto form = std::make_unique<customers::FRM_TBLBRSM1>();
    form->openList(site.master(), {});
    return form;
}

// The import's defaults screen with its longest status texts.
std::unique_ptr<QWidget> importDefaults(Installation&) {
    auto form = std::make_unique<exchange::FRM_TMVV0202>();
    // This text is built by memberNoStatus, so it follows the program's wording; the two below are
    // copies and have to be kept in step by hand.
    form->status[0]->setText(QString::fromStdString(exchange::memberNoStatus(true, 8)));
    form->status[1]->setText(QStringLiteral("省略されています。設定する年月日の指定ができます。"));
    form->status[4]->setText(QStringLiteral("指定されています。区分を一覧から指定してください。"));
    form->applyNotices("FIL", 1);
    return form;
}

// The second look at KEIKADS2: the catalogue also holds it as built, without the cancel setting
// and with its own key text.
std::unique_ptr<QWidget> cancellableProgress(Installation&) {
    auto form = std::make_unique<foundation::KEIKADS2>();
    form->lblKey()->setText(QStringLiteral("インポート中"));
    form->setCancellable(true);
    return form;
}

// The web menus belong to a menu object; it lives as long as the test.
menus::WebMenu& webMenu() {
    // Built on the first call, which comes from a factory inside a running test, and kept until
    // the process ends, so the reference a form holds stays valid. Both web menu forms share this
    // one object, and so does whatever state they leave in it.
    static menus::WebMenu menu;
    return menu;
}

// The DM address print's screen with the longest texts its lists can hold.
std::unique_ptr<QWidget> dmAddrScreen(Installation&) {
    auto form = std::make_unique<dm::FRM_TMVD0201>();
    // The lists are filled before an index is chosen, since a combo box has no entry to select
    // while it is empty. Index 1 picks the second sheet, the one with the long name.
    form->setSheets({{"1", "A4 12面"}, {"2", "エーワン タックシール 12面 ２列×６段"}});
    form->setShops({{"0001", "銀座本店　ギフトカウンター"}});
    form->cmbSybt->setCurrentIndex(1);
    form->cmbShop->setCurrentIndex(0);
    form->setMemo("とても長いメモ：今年の夏に向けたご案内とご招待");
    form->applyNotices("SCR", 1);
    return form;
}

// The print dialog for postcards (with a long printer name) and for labels.
std::unique_ptr<QWidget> dmPrintDialog(bool labels) {
    // The kind is set before the settings are loaded. Since this takes a bool and not an
    // Installation, the catalogue wraps it in two lambdas, one for postcards and one for labels.
    auto form = std::make_unique<dm::FRM_Hagaki>();
    form->setKind(labels);
    dm::PostcardPrintSettings s;
    s.addressCount = 12345;
    // Equal to addressCount, so the range ends at the last address and both numbers show five
    // digits.
    s.last = 12345;
    form->toForm(s);
    form->setPeopleCount(1234567);
    form->setPrinterName("EPSON-PX-M5081F-Series-on-office-printserver");
    return form;
}

// The print-settings window with a long printer name, and printing into
// PDF files under a long file name.
Factory printSettings(bool toFiles) {
    // The flag is captured by value because the returned factory runs long after this call has
    // ended.
    return [toFiles](Installation& site) {
        // Written in both cases and before prepare(). The printer case stores an empty string, so
        // a PDF path set for the other entry cannot carry over, whichever of the two runs first.
        print::setPrintToFileSetting(toFiles ? (site.home.path() / "印刷" / "お客様宛名ラベル控え.pdf").string()
                                             : std::string());
        auto form = std::make_unique<print::FRM_PrnSet>();
        form->prepare("EPSON-PX-M5081F-Series-on-office-printserver");
        return form;
    };
}

std::unique_ptr<QWidget> dmStartPicker(Installation&) {
    auto form = std::make_unique<dm::FRM_Takku>();
    // The test itself only calls show(), so the grid has to be laid out here, before the form is
    // handed over.
    form->layOut(2, 6, 83.8, 42.3, 2, 2);
    return form;
}

// GoogleTest reads this list while it registers the tests, when a QApplication need not exist yet.
// The entries therefore hold only functions, and no widget may be built until a test calls make. A
// form with several looks has one entry for each, with a suffix such as _details. The suffixed
// name does not count for the source tree check, which wants the form's exact name.
const std::vector<FormEntry>& catalogue() {
    static const std::vector<FormEntry> forms = {
        // launcher
        {"FRM_LN1START", launcherForm},
        {"FRM_ln1iconCre", plain<launcher::FRM_ln1iconCre>()},
        {"FRM_TMVM0001", plain<launcher::FRM_TMVM0001>()},
        {"FRM_PASSWORD", plain<launcher::FRM_PASSWORD>()},
        // menus
        {"FRM_TMVM0101", plain<menus::FRM_TMVM0101>()},
        {"FRM_TMVM9101", plain<menus::FRM_TMVM9101>()},
        {"FRM_TMVM9102", plain<menus::FRM_TMVM9102>()},
        {"FRM_TMVM9102_details",
         [](Installation&) {
             auto form = std::make_unique<menus::FRM_TMVM9102>();
             form->showDetails();
             return form;
         }},
        {"IDCHK", maintIdCheck},
        {"FRM_WBXLM101", [](Installation&) { return std::make_unique<menus::FRM_WBXLM101>(webMenu()); }},
        {"FRM_WBXLM103", [](Installation&) { return std::make_unique<menus::FRM_WBXLM103>(webMenu()); }},
        // foundation
        {"FRM_HDCOPY", hardCopy},
        {"FRM_TEMPLATE", plain<foundation::FRM_TEMPLATE>()},
        {"FRM_CHKERR", plain<foundation::FRM_CHKERR>()},
        {"ItiJyunB", plain<foundation::ItiJyunB>()},
        {"Tyu_OMatI", plain<foundation::Tyu_OMatI>()},
        {"OMATI_LONG", plain<foundation::OMATI_LONG>()},
        {"KEIKADS2", plain<foundation::KEIKADS2>()},
        // extraction
        {"FRM_DMSentk1", condForm},
        {"Frm_TYuHelp1", plain<extraction::Frm_TYuHelp1>()},
        {"FRM_TBLBRSM4", plain<extraction::FRM_TBLBRSM4>()},
        {"FRM_TBLBRSM6", plain<extraction::FRM_TBLBRSM6>()},
        // customers
        {"FRM_TMVA0101", memberEntryForm},
        {"FRM_TMVA0102", customerEditForm},
        {"FRM_TMVA0104", plain<customers::FRM_TMVA0104>()},
        {"FRM_TMVA0105", plain<customers::FRM_TMVA0105>()},
        {"FRM_TBLBRSM1", customerPickList},
        {"FRM_TBLBRSMJ2", plain<customers::FRM_TBLBRSMJ2>()},
        {"FRM_SentkExp", plain<customers::FRM_SentkExp>()},
        {"FRM_QXZIP", postalChoice},
        {"FRM_ZipInit", plain<customers::FRM_ZipInit>()},
        {"SYORITYU", plain<customers::SYORITYU>()},
        // import
        {"FRM_TMVV0101", plain<exchange::FRM_TMVV0101>()},
        {"FRM_TMVV0111", plain<exchange::FRM_TMVV0111>()},
        {"FRM_TMVV0121", plain<exchange::FRM_TMVV0121>()},
        {"FRM_TMVV0122", plain<exchange::FRM_TMVV0122>()},
        {"FRM_TMVV0201", plain<exchange::FRM_TMVV0201>()},
        {"FRM_TMVV0202", importDefaults},
        {"FRM_TMVV0203", [](Installation&) { return std::make_unique<exchange::ImportListForm>(true); }},
        {"FRM_TMVV0204", [](Installation&) { return std::make_unique<exchange::ImportListForm>(false); }},
        {"FRM_TMVV0205", plain<exchange::FRM_TMVV0205>()},
        {"KEIKADS2_cancel", cancellableProgress},
        // reports
        {"FRM_TMVP0101", plain<reports::FRM_TMVP0101>()},
        {"FRM_TMVP0301", plain<reports::FRM_TMVP0301>()},
        {"FRM_TMVP0401", plain<reports::FRM_TMVP0401>()},
        // web sending
        {"FRM_WBXL0201", webSubmitForm},
        {"FRM_WBXL0203", webDupList},
        {"FRM_WBXL0204",
         [](Installation& site) -> std::unique_ptr<QWidget> {
             // LogViewerForm serves three entries in this list, each with its own log member. This
             // one also opens the log before it is shown; the other two are measured as built.
             auto viewer = std::make_unique<mail::LogViewerForm>(websend::webSendLogMember(), site.paths.ElogDir);
             viewer->SP_LogViewOpen();
             return viewer;
         }},
        {"FRM_WBXL0205",
         [](Installation&) -> std::unique_ptr<QWidget> {
             auto notice = websend::makeWebLimitNotice();
             // The figures add up as in a real notice, 29,999 + 3,000 = 32,999, with the thousands
             // separators that widen the text.
             notice->lblNowKen->setText(QStringLiteral(
                 "今月の送信済み数 29,999 件 このメール番号の件数 3,000 件 合計 32,999 件でオーバします。"));
             return notice;
         }},
        {"InDoubtDialog",
         [](Installation&) -> std::unique_ptr<QWidget> {
             auto dialog = std::make_unique<websend::InDoubtDialog>();
             websend::InFlightMail mail;
             mail.mailNo = "99999";
             mail.mailIndex = 6;
             mail.records = 500;
             mail.planned = 3000;
             mail.startedAt = "2026/12/31 23:59:59";
             // The lines come from inDoubtLines, so the wording and the line breaks are the
             // program's own; only the values of the record and the long memo are made up.
             dialog->setLines(websend::inDoubtLines(
                 mail, "１２３４５６７８９０１２３４５６７８９０１２３４５６７８９０１２３４５６７８"));
             return dialog;
         }},
        {"FRM_WBXL0209",
         [](Installation&) -> std::unique_ptr<QWidget> {
             return std::make_unique<mail::BodyViewWindow>("FRM_WBXL0209", QStringLiteral("(WBXL0209) "));
         }},
        // mail preparing and sending
        {"FRM_TMVL0101", plain<mail::FRM_TMVL0101>()},
        {"FRM_TMVL0102", plain<mail::FRM_TMVL0102>()},
        {"FRM_TMVL0106", plain<mail::FRM_TMVL0106>()},
        {"FRM_TMVL0201", plain<mail::FRM_TMVL0201>()},
        {"FRM_TMVL0204", plain<mail::FRM_TMVL0204>()},
        // DM preparing, export, shop settings
        {"FRM_TMVD0101", plain<dm::FRM_TMVD0101>()},
        {"FRM_TMVD0102", plain<dm::FRM_TMVD0102>()},
        {"FRM_TMVD0103", plain<dm::FRM_TMVD0103>()},
        {"FRM_TMVC1001", plain<exchange::FRM_TMVC1001>()},
        {"FRM_TMVE0101", plain<settings::FRM_TMVE0101>()},
        {"FRM_TMVE0102", plain<settings::FRM_TMVE0102>()},
        {"FRM_TMVE0103", plain<settings::FRM_TMVE0103>()},
        {"FRM_PASSWORDHen", plain<settings::FRM_PASSWORDHen>()},
        // timed sending
        {"FRM_TMVL0203", plain<mail::FRM_TMVL0203>()},
        {"FRM_JidoSnTyu", plain<mail::FRM_JidoSnTyu>()},
        {"FRM_JidoSnTyu2", plain<mail::FRM_JidoSnTyu2>()},
        {"FRM_TMVL0301", plain<mail::FRM_TMVL0301>()},
        {"FRM_TMVL0302", plain<mail::FRM_TMVL0302>()},
        {"FRM_TMVL2001", plain<mail::FRM_TMVL2001>()},
        // websend: fetch, unsubscribe notice, address correction
        {"FRM_WBXL1101", plain<websend::FRM_WBXL1101>()},
        {"FRM_RcvTyu2", plain<websend::FRM_RcvTyu2>()},
        {"FRM_RcvTyu", plain<websend::FRM_RcvTyu>()},
        {"FRM_RcvTyu_details",
         [](Installation&) {
             // One toggle on a new form gives the opposite of what the plain FRM_RcvTyu entry
             // shows, so the two entries together cover both states whichever one the form starts
             // in.
             auto form = std::make_unique<websend::FRM_RcvTyu>();
             form->toggleDetails();
             return form;
         }},
        {"FRM_MrcvWeb", plain<websend::FRM_MrcvWeb>()},
        {"FRM_WBXL1105",
         [](Installation& site) {
             return std::make_unique<mail::LogViewerForm>(websend::fetchLogMember(), site.paths.ElogDir);
         }},
        {"FRM_WBXL0301", plain<websend::FRM_WBXL0301>()},
        {"FRM_WBXL0304",
         [](Installation& site) {
             return std::make_unique<mail::LogViewerForm>(websend::stopLogMember(), site.paths.ElogDir);
         }},
        {"FRM_WBXL2101", plain<websend::FRM_WBXL2101>()},
        {"FRM_WBXL2102", plain<websend::FRM_WBXL2102>()},
        // spreadsheets
        {"FRM_TMVYM101", plain<excel::FRM_TMVYM101>()},
        {"FRM_TMVYP011", plain<excel::FRM_TMVYP011>()},
        {"FRM_TMVYP031",
         [](Installation&) { return std::make_unique<excel::FRM_TMVYP031>(excel::analysisSpec(excel::AnalysisKind::Dm)); }},
        {"FRM_TMVYP041",
         [](Installation&) { return std::make_unique<excel::FRM_TMVYP031>(excel::analysisSpec(excel::AnalysisKind::Mail)); }},
        {"Frm_excelRun", plain<excel::Frm_excelRun>()},
        {"Frm_excelGopt", plain<excel::Frm_excelGopt>()},
        {"Frm_excel2jyu",
         [](Installation&) {
             auto d = std::make_unique<excel::Frm_excel2jyu>();
             // A long path, as the caption has to have room for the book's folder as well as its
             // name.
             d->setBook("/home/taro/Documents/顧客リスト_ポイント顧客内容.xlsx");
             return d;
         }},
        {"FRM_TMVYS011", plain<excel::tools::FRM_TMVYS011>()},
        {"FRM_TMVYS011_HELP", plain<excel::tools::FRM_TMVYS011_HELP>()},
        {"FRM_TMVYS021", plain<excel::tools::FRM_TMVYS021>()},
        {"FRM_TMVYS031", plain<excel::tools::FRM_TMVYS031>()},
        {"FRM_TMVYS041", plain<excel::tools::FRM_TMVYS041>()},
        {"FRM_TMVYS04_PageSetup", plain<excel::tools::FRM_TMVYS04_PageSetup>()},
        // DM address print
        {"FRM_TMVD0201", dmAddrScreen},
        {"FRM_Hagaki_HG", [](Installation&) { return dmPrintDialog(false); }},
        {"FRM_Hagaki_TK", [](Installation&) { return dmPrintDialog(true); }},
        {"FRM_Takku", dmStartPicker},
        {"FRM_PrnSet", printSettings(false)},
        {"FRM_PrnSet_PDF", printSettings(true)},
    };
    return forms;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FormEntry. Without it a failure message would show the parameter as raw bytes.
void PrintTo(const FormEntry& entry, std::ostream* os) {
    *os << entry.name;
}

// Carries no state of its own. Each catalogue entry becomes a test, so one bad form does not hide
// the results of the others.
class AllFormsFit : public ::testing::TestWithParam<FormEntry> {};

TEST_P(AllFormsFit, EveryCaptionFitsItsWidget) {
    // Declared before the form and so destroyed after it: a form that still refers to the
    // installation or its database never outlives them. Each entry starts with a new installation.
    Installation site;
    Messages messages;
    std::unique_ptr<QWidget> form = GetParam().make(site);
    ASSERT_TRUE(form);
    form->show();
    // Runs the pending show, layout and paint events, so that the widgets have their final sizes
    // when they are measured.
    QApplication::processEvents();
    // The scale the run was registered for is the scale the form is drawn at.
    if (const QByteArray scale = qgetenv("QT_SCALE_FACTOR"); !scale.isEmpty()) {
        // With QT_SCALE_FACTOR=2 the ratio must be 2.0. Otherwise the run would measure the form
        // at another scale and pass without having tested the one it was registered for. When the
        // variable is not set, the check is left out.
        ASSERT_DOUBLE_EQ(form->devicePixelRatioF(), scale.toDouble());
    }
    // For review: TMV_SCREENSHOT_DIR=<folder> saves a picture of each form.
    if (const QByteArray folder = qgetenv("TMV_SCREENSHOT_DIR"); !folder.isEmpty())
        form->grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(GetParam().name) +
                          QStringLiteral(".png"));
    // Measured after the screenshot is saved, so a form that fails here still has its picture. The
    // expectations below do not stop the test, and one run reports both the texts that do not fit
    // and the controls that are cut off.
    const QStringList problems = textFitProblems(form.get());
    EXPECT_TRUE(problems.isEmpty()) << GetParam().name << " at scale "
                                    << qgetenv("QT_SCALE_FACTOR").toStdString() << ":\n  "
                                    << problems.join("\n  ").toStdString();
    // No control runs past the window's or its panel's edge (a strip of it
    // cut off along the bottom).
    const QStringList cut = cutOffWidgets(form.get());
    EXPECT_TRUE(cut.isEmpty()) << GetParam().name << ":\n  " << cut.join("\n  ").toStdString();
    form->hide();
}

// The era letters a guide offers are the letters the date boxes accept, 令和
// included.
TEST(AllForms, EraGuidesNameEveryEra) {
    // All the entries share this one installation, unlike in the test above. Rows that one factory
    // inserts are still there for the next, so two factories must not insert the same customer
    // number.
    Installation site;
    Messages messages;
    int guides = 0;
    for (const FormEntry& entry : catalogue()) {
        std::unique_ptr<QWidget> form = entry.make(site);
        // The search goes down through panels and group boxes at any depth. The form is not shown,
        // since only the texts are read.
        for (const QLabel* label : form->findChildren<QLabel*>()) {
            const QString text = label->text();
            // The opening "(M," marks a label as an era guide. A text with "(M,T,S,H)" is thus
            // picked up here and then fails below for the missing R, while labels without the mark
            // are passed over.
            if (!text.contains(QStringLiteral("(M,")))
                continue;
            ++guides;
            EXPECT_TRUE(text.contains(QStringLiteral("(M,T,S,H,R)")))
                << entry.name << " " << label->objectName().toStdString() << ": " << text.toStdString();
        }
    }
    // Without a lower bound the test would also pass if no guide were found at all, for example
    // after a change in how they are written.
    EXPECT_GE(guides, 3); // the edit screen, the search and the condition form have one each
}

// Every fixed form of the suite is in the catalogue above, so a new form is
// checked (captions, controls inside their window) from its first day.
TEST(AllForms, EveryFixedFormOfTheTreeIsInTheCatalogue) {
    namespace fs = std::filesystem;
    const fs::path root(TMV_SOURCE_DIR);
    // Matches a call such as setUpFixedForm(*this, "FRM_X" and captures FRM_X. The spaces may
    // include line breaks. The form's name has to stand in the call as a string literal, because
    // the sources are searched as plain text and not compiled.
    const std::regex fixedForm(R"re(setUpFixedForm\(\s*\*?\w+\s*,\s*"(\w+)")re");
    std::set<std::string> listed;
    for (const FormEntry& entry : catalogue())
        listed.insert(entry.name);
    std::vector<std::string> missing;
    int forms = 0;
    // The iterator is kept by name instead of using a range-based for, as skipping a folder needs
    // a call on the iterator itself.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        // The call rfind("build", 0) looks only at the start of the name, so build and build-debug
        // are both skipped at any depth. The folders tests and tools are compared by full path:
        // only those directly under the root are left out, and a deeper one such as excel/tools is
        // still searched.
        if (it->is_directory() && (name.rfind("build", 0) == 0 || name.front() == '.' || path == root / "tests" ||
                                   path == root / "tools")) {
            // Must come before the loop moves on, since the next step would otherwise enter the
            // folder. The continue alone skips just the folder's own entry.
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || path.extension() != ".cpp")
            continue;
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        // Needs a name of its own: the regex iterator keeps pointers into the string, and a
        // temporary would be gone after the loop header's first part.
        const std::string all = text.str();
        for (auto m = std::sregex_iterator(all.begin(), all.end(), fixedForm); m != std::sregex_iterator(); ++m) {
            // Counts each match, listed or not, so that the check after the loop can tell a
            // complete catalogue from a search that found nothing.
            ++forms;
            // Group 1 is the captured name. The path is given relative to the root, which makes
            // the message the same on each machine.
            if (!listed.count((*m)[1].str()))
                missing.push_back((*m)[1].str() + " (" + fs::relative(path, root).string() + ")");
        }
    }
    // A wrong root folder or a renamed set-up function would leave the missing list empty, and the
    // test would pass without having checked a form.
    EXPECT_GT(forms, 0) << "the check found none of the suite's forms";
    // ADD_FAILURE does not end the test, so one run names every form that still has to be added.
    for (const std::string& form : missing)
        ADD_FAILURE() << form << " is not in the catalogue of tests/screens/AllFormsFitTest.cpp";
}

INSTANTIATE_TEST_SUITE_P(Forms, AllFormsFit, ::testing::ValuesIn(catalogue()),
                         [](const ::testing::TestParamInfo<FormEntry>& tested) {
                             // Gives names such as
                             // Forms/AllFormsFit.EveryCaptionFitsItsWidget/FRM_HDCOPY in place of
                             // a running index, so a single form can be chosen with --gtest_filter
                             // and keeps its name when entries are added before it.
                             return std::string(tested.param.name);
                         });

} // namespace
} // namespace tmv::test
