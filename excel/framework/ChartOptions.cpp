/*
 * Keeps the user's chart choices (line or column, grid lines, data table) in a small marked file
 * and lets them be changed in a modal dialog. SP_ChartOptionsDialog reads the file, primes the one
 * shared dialog with it and the caller's mask, runs it, and writes the choices back only after
 * "OK". The dialog lives for the whole process, so prime has to run before each exec to clear what
 * the previous use left. Writing throws on failure; the dialog call turns that into a message and
 * "CAN", so "OK" also means the choices were saved.
 */
#include "excel/framework/ChartOptions.h"

#include "foundation/SysStartUp.h"
#include "platform/records/FileOps.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/MessageBox.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include <stdexcept>

namespace tmv::excel {

namespace fs = std::filesystem;

// ---- the record -----------------------------------------------------------------------

void SP_ChartMaskAll(ChartOptionMask& mask) { mask.fill("1"); }

// A missing, unreadable, short or unmarked file gives the default record, with no error to the
// caller. Seven bytes are the least that can be decoded: the mark "YUK" and one character for each
// of the four choices. "YUK2101" reads as column chart, Y grid on, X grid off, data table on; any
// other character counts as line chart or off.
ChartOptionRec SP_ReadChartOptions(const fs::path& file) {
    ChartOptionRec rec;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return rec;
    auto bytes = records::readWholeFile(file);
    if (!bytes || bytes->size() < 7 || bytes->compare(0, 3, "YUK") != 0) return rec;
    rec.saved = true;
    rec.column = (*bytes)[3] == '2';
    rec.gridY = (*bytes)[4] == '1';
    rec.gridX = (*bytes)[5] == '1';
    rec.dataTable = (*bytes)[6] == '1';
    return rec;
}

// Only the first seven bytes belong to these choices; whatever follows them in an existing file is
// carried over unchanged. Throws std::runtime_error when the old content cannot be read or the new
// cannot be stored.
void writeChartOptions(const fs::path& file, const ChartOptionRec& rec) {
    std::string bytes;
    std::error_code ec;
    if (fs::exists(file, ec)) {
        auto old = records::readWholeFile(file);
        // Going on with empty content here would replace the rest of the file with blanks.
        if (!old) throw std::runtime_error("グラフの設定ファイルを読めません: " + file.string());
        bytes = std::move(*old);
    }
    // Pads a new or short file with spaces to the full record length; a longer file keeps its
    // length.
    if (bytes.size() < kChartOptionLength) bytes.resize(kChartOptionLength, ' ');
    bytes.replace(0, 7, std::string("YUK") + (rec.column ? '2' : '1') + (rec.gridY ? '1' : '0') +
                            (rec.gridX ? '1' : '0') + (rec.dataTable ? '1' : '0'));
    try {
        records::replaceFileAtomically(file, bytes);
    } catch (const std::exception& e) {
        throw std::runtime_error("グラフの設定を保存できません: " + file.string() + "\n" + e.what());
    }
}

// ---- the dialog ---------------------------------------------------------------------------

namespace {

constexpr int kPicW = 64, kPicH = 44;

// The sample pictures: small drawings of what each option gives.
QPixmap samplePicture(char what) {
    // `what` selects the drawing: 'Y' or 'X' adds grid lines, 'C' draws columns, 'T' puts a table
    // below, and anything else is the plain line chart.
    QPixmap pix(kPicW, kPicH);
    pix.fill(Qt::white);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    // The table needs room under the axis, so 'T' ends the plot at y = 28 instead of 38.
    const int left = 6, right = kPicW - 4, top = 4, bottom = what == 'T' ? kPicH - 16 : kPicH - 6;
    p.setPen(QPen(QColor(0xC0, 0xC0, 0xC0), 1));
    // Grid lines are painted first so that the axes and the data lie over them.
    if (what == 'Y')
        for (int y = top; y < bottom; y += 8) p.drawLine(left, y, right, y);
    if (what == 'X')
        for (int x = left + 10; x < right; x += 12) p.drawLine(x, top, x, bottom);
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(left, top, left, bottom);
    p.drawLine(left, bottom, right, bottom);
    const int values[] = {14, 24, 18, 30};
    if (what == 'C') {
        for (int i = 0; i < 4; ++i)
            p.fillRect(left + 5 + i * 13, bottom - values[i], 8, values[i], QColor(0x33, 0x66, 0xCC));
    } else {
        p.setPen(QPen(QColor(0x33, 0x66, 0xCC), 2));
        QPointF points[4];
        // 34 is the plot height without a table (38 - 4), so the values are drawn at full size
        // there and shrink with the table: 30 becomes 30 * 24 / 34, about 21 pixels.
        for (int i = 0; i < 4; ++i) points[i] = QPointF(left + 8 + i * 14, bottom - values[i] * (bottom - top) / 34.0);
        p.drawPolyline(points, 4);
    }
    if (what == 'T') {
        p.setPen(QPen(Qt::black, 1));
        p.drawRect(left, bottom + 3, right - left, 9);
        for (int x = left + 14; x < right; x += 14) p.drawLine(x, bottom + 3, x, bottom + 12);
    }
    return pix;
}

QLabel* picture(QWidget* parent, const char* name, char what) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setPixmap(samplePicture(what));
    // Two pixels more than the picture each way, leaving room for the box frame.
    l->setFixedSize(kPicW + 2, kPicH + 2);
    l->setFrameShape(QFrame::Box);
    return l;
}

} // namespace

Frm_excelGopt::Frm_excelGopt(QWidget* parent) : QDialog(parent) {
    setObjectName("Frm_excelGopt");
    setWindowTitle(QStringLiteral("Frm_excelGopt"));
    // With only the title hint given, the window has no close button; it is left through the two
    // buttons or their keys.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    auto* root = new QVBoxLayout(this);
    Label1 = new QLabel(QStringLiteral("グラフの緒元を指定してください。"), this);
    Label1->setObjectName("Label1");
    root->addWidget(Label1);
    auto* panels = new QHBoxLayout;
    picSyu = new QGroupBox(QStringLiteral("グラフの種類"), this);
    picSyu->setObjectName("picSyu");
    auto* kinds = new QGridLayout(picSyu);
    optGS1 = new QRadioButton(QStringLiteral("折れ線"), picSyu);
    optGS1->setObjectName("optGS1");
    optGS2 = new QRadioButton(QStringLiteral("縦棒"), picSyu);
    optGS2->setObjectName("optGS2");
    imgGS1 = picture(picSyu, "imgGS1", 'L');
    imgGS2 = picture(picSyu, "imgGS2", 'C');
    kinds->addWidget(imgGS1, 0, 0);
    kinds->addWidget(optGS1, 0, 1);
    kinds->addWidget(imgGS2, 1, 0);
    kinds->addWidget(optGS2, 1, 1);
    picOPT = new QGroupBox(QStringLiteral("オプション"), this);
    picOPT->setObjectName("picOPT");
    auto* opts = new QGridLayout(picOPT);
    chkMY = new QCheckBox(QStringLiteral("Ｙ軸目盛り線"), picOPT);
    chkMY->setObjectName("chkMY");
    chkMX = new QCheckBox(QStringLiteral("X軸目盛り線"), picOPT);
    chkMX->setObjectName("chkMX");
    chkDT = new QCheckBox(QStringLiteral("データテーブルの表示"), picOPT);
    chkDT->setObjectName("chkDT");
    imgMY = picture(picOPT, "imgMY", 'Y');
    imgMX = picture(picOPT, "imgMX", 'X');
    imgDT = picture(picOPT, "imgDT", 'T');
    QCheckBox* boxes[] = {chkMY, chkMX, chkDT};
    QLabel* pics[] = {imgMY, imgMX, imgDT};
    for (int i = 0; i < 3; ++i) {
        opts->addWidget(pics[i], i, 0);
        opts->addWidget(boxes[i], i, 1);
    }
    panels->addWidget(picSyu);
    panels->addWidget(picOPT);
    root->addLayout(panels);
    auto* buttons = new QHBoxLayout;
    cmdEsc = new QPushButton(QStringLiteral("ESC:キャンセル"), this);
    cmdEsc->setObjectName("cmdEsc");
    cmdF12 = new QPushButton(QStringLiteral("F12:実行"), this);
    cmdF12->setObjectName("cmdF12");
    // Without this, Enter in the dialog would press one of the buttons.
    for (QPushButton* b : {cmdEsc, cmdF12}) b->setAutoDefault(false);
    buttons->addWidget(cmdEsc);
    buttons->addStretch();
    buttons->addWidget(cmdF12);
    root->addLayout(buttons);
    // A QLabel has no click signal, so eventFilter turns a click on a picture into a change of its
    // option.
    for (QLabel* l : {imgGS1, imgGS2, imgMY, imgMX, imgDT}) l->installEventFilter(this);
    connect(cmdF12, &QPushButton::clicked, this, [this] { finish("OK"); });
    connect(cmdEsc, &QPushButton::clicked, this, [this] { finish("CAN"); });
    adjustSize();
    if (auto* screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());
}

// Mask entry 0 frees the chart kind, entries 1 to 3 the Y grid, the X grid and the data table; "1"
// means the user may change it. A locked option still takes its saved value, and chosen() reads it
// back, so it is stored again unchanged.
void Frm_excelGopt::prime(const ChartOptionRec& rec, const ChartOptionMask& mask) {
    // reset, then the saved choice
    optGS1->setChecked(true);
    for (QCheckBox* c : {chkMY, chkMX, chkDT}) c->setChecked(false);
    if (rec.saved) {
        // The two radio buttons share a parent and exclude each other, so this also clears optGS1.
        if (rec.column) optGS2->setChecked(true);
        chkMY->setChecked(rec.gridY);
        chkMX->setChecked(rec.gridX);
        chkDT->setChecked(rec.dataTable);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{optGS1, optGS2, imgGS1, imgGS2, chkMY, imgMY, chkMX, imgMX,
                                                      chkDT, imgDT})
        w->setEnabled(false);
    // a kind the user cannot change is taken out of view (and back when a
    // later call lets it be changed)
    const bool kind = mask[0] == "1";
    for (QWidget* w : {static_cast<QWidget*>(optGS1), static_cast<QWidget*>(optGS2), static_cast<QWidget*>(imgGS1),
                       static_cast<QWidget*>(imgGS2)})
        w->setEnabled(kind);
    // The dialog is normally hidden at this point, when isVisible() would be false for each child;
    // isVisibleTo tells whether the panel would show along with the dialog.
    if (picSyu->isVisibleTo(this) != kind) {
        picSyu->setVisible(kind);
        layout()->activate();
        adjustSize();
    }
    const std::pair<QCheckBox*, QLabel*> switches[] = {{chkMY, imgMY}, {chkMX, imgMX}, {chkDT, imgDT}};
    for (std::size_t i = 0; i < 3; ++i) {
        if (mask[i + 1] != "1") continue;
        switches[i].first->setEnabled(true);
        switches[i].second->setEnabled(true);
    }
    // Stands until finish sets another word, so a run that ends any other way counts as cancelled.
    result_ = "CAN";
}

ChartOptionRec Frm_excelGopt::chosen() const {
    ChartOptionRec rec;
    rec.saved = true;
    rec.column = optGS2->isChecked();
    rec.gridY = chkMY->isChecked();
    rec.gridX = chkMX->isChecked();
    rec.dataTable = chkDT->isChecked();
    return rec;
}

// Both buttons and both keys end here. The word is set before done() lets exec() return, because
// the caller reads it right afterwards.
void Frm_excelGopt::finish(const char* word) {
    result_ = word;
    hide();
    done(result_ == "OK" ? QDialog::Accepted : QDialog::Rejected);
}

void Frm_excelGopt::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F12) {
        ui::pressAsKey(cmdF12);
        return;
    }
    // Handled here because QDialog's own Escape handling would reject the dialog without going
    // through finish.
    if (event->key() == Qt::Key_Escape) {
        cmdEsc->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

// An event filter sees the mouse release even on a disabled label, so the enabled state is tested
// here to keep locked options locked. Kind pictures select, option pictures toggle; the release is
// consumed for a disabled picture too.
bool Frm_excelGopt::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* pic = qobject_cast<QLabel*>(watched);
        if (pic && pic->isEnabled()) {
            if (pic == imgGS1) optGS1->setChecked(true);
            else if (pic == imgGS2) optGS2->setChecked(true);
            else if (pic == imgMY) chkMY->toggle();
            else if (pic == imgMX) chkMX->toggle();
            else if (pic == imgDT) chkDT->toggle();
        }
        return pic != nullptr;
    }
    return QDialog::eventFilter(watched, event);
}

// Refuses a close request from the window system, so the dialog cannot vanish without an answer.
void Frm_excelGopt::closeEvent(QCloseEvent* event) { event->ignore(); }

// Built on the first call, which must come after the QApplication exists, and never deleted.
Frm_excelGopt& chartOptionsDialog() {
    static Frm_excelGopt* dialog = nullptr; // loaded for the rest of the process
    if (!dialog) dialog = new Frm_excelGopt;
    return *dialog;
}

// `result` becomes "OK" or "CAN". The file is read afresh on each call, so changes made to it in
// between show up.
void SP_ChartOptionsDialog(const ChartOptionMask& mask, std::string& result, const fs::path& file) {
    Frm_excelGopt& dialog = chartOptionsDialog();
    dialog.prime(SP_ReadChartOptions(file), mask);
    dialog.exec();
    result = dialog.resultWord();
    if (result != "OK") return;
    try {
        writeChartOptions(file, dialog.chosen());
    } catch (const std::exception& e) {
        ui::showMessage(e.what(), ui::Buttons::Ok, ui::Icon::Exclamation);
        // The choices are not on disk, so the caller must not go on as if they were.
        result = "CAN";
    }
}

void SP_ChartOptionsDialog(const ChartOptionMask& mask, std::string& result) {
    SP_ChartOptionsDialog(mask, result, fs::path(foundation::Sys().paths.LocalDir) / kChartOptionFile);
}

} // namespace tmv::excel
