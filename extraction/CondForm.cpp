/*
 * Builds the window in which the user sets extraction conditions on a set of tab pages, together
 * with a help window and the up-down arrows beside number boxes. The constructor runs Builder
 * once. Builder creates the widgets and passes those needed by name through add(), which files
 * them in registry_ under a name and an index. Controls then reads and writes values by looking up
 * the same names, so a name used while building is a contract with the code that uses the view.
 * The window does not close by itself: close requests and background double clicks are handed to
 * callbacks.
 */
#include "extraction/CondForm.h"

#include "foundation/DatesControls.h"
#include "foundation/Focus.h"
#include "foundation/HardCopy.h"
#include "foundation/TextUtil.h"
#include "platform/ui/Era.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ImDate.h"
#include "platform/ui/ImText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QSlider>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace tmv::extraction {
namespace {

// Sizes of the original screens are given in twips: 15 twips a pixel.
constexpr int px(int twips) {
    // The division drops any remainder. The main form's 14145 by 10035 twips become 943 by 669
    // pixels, and 9345 twips become 623.
    return twips / 15;
}

const QColor kLightCyan(0xC0, 0xFF, 0xFF);   // the purpose banner
const QColor kLightYellow(0xFF, 0xFF, 0xC0); // the calendar hint
const QColor kDarkBlue(0x0F, 0x4D, 0x75);    // the button bar
const QColor kDarkRed(0x80, 0x00, 0x00);     // the explanation sentences

// The order is fixed by the option indexes: modeFrame gives option i the caption at i - 1, so
// index 1 is 指定しない and index 4 is 除外する. Reordering the captions would change what a stored or
// tested index means to the user.
constexpr const char* kModeCaptions[] = {"指定しない", "指定（含める）", "指定（かつ）", "除外する"};

// The picture of the help window: the three stages and a worked example.
const char* kHelpPicture = R"(
<h3>抽出条件の考え方</h3>
<p>抽出条件は、次の３つの段階で働きます。</p>
<ol>
<li><b>指定（かつ）</b>の条件で、まずお客様を絞り込みます。</li>
<li><b>指定（含める）</b>の条件に合うお客様を、他の条件とは関係なく付け加えます。</li>
<li><b>除外する</b>の条件に合うお客様を、最後に取り除きます。</li>
</ol>
<p><b>例</b>　次の５人のお客様がいるとします。</p>
<table border="1" cellspacing="0" cellpadding="3">
<tr><th>会員番号</th><th>性別</th><th>初回登録日</th><th>誕生月</th></tr>
<tr><td>0000001</td><td>男</td><td>2020/04/01</td><td>８月</td></tr>
<tr><td>0000002</td><td>女</td><td>2021/06/15</td><td>８月</td></tr>
<tr><td>0000003</td><td>男</td><td>2022/01/10</td><td>３月</td></tr>
<tr><td>0000004</td><td>女</td><td>2019/11/20</td><td>５月</td></tr>
<tr><td>0000005</td><td>男</td><td>2023/07/07</td><td>12月</td></tr>
</table>
<p>条件：性別＝男を<b>指定（かつ）</b>、誕生月＝８月を<b>指定（含める）</b>、初回登録日＝2022/01/10を<b>除外する</b>。</p>
<p>第１段階（指定（かつ））：男性の 0000001、0000003、0000005 の３人が残ります。<br>
第２段階（指定（含める））：８月生まれの女性 0000002 が加わり、４人になります。<br>
第３段階（除外する）：2022/01/10 に登録した 0000003 が除かれます。</p>
<p>抽出されるのは 0000001、0000002、0000005 の<b>３人</b>です。</p>
)";

} // namespace

// ---------------------------------------------------------------- CondUpDown

CondUpDown::CondUpDown(QLineEdit* buddy, int maximum, QWidget* parent)
    : QWidget(parent), buddy_(buddy), maximum_(maximum) {
    // Margins and spacing are zero so that the two 16 by 11 buttons sit directly on each other and
    // read as one control, 22 pixels high.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    up_ = new QToolButton(this);
    down_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        // Without focus the arrows leave the cursor in the number box while they are clicked, and
        // the Tab order passes them by. showTabPage also skips them for this reason.
        b->setFocusPolicy(Qt::NoFocus);
        // With auto-repeat on, Qt emits clicked again and again while the button is held down, so
        // holding an arrow keeps calling stepBy.
        b->setAutoRepeat(true);
        b->setFixedSize(16, 11);
        layout->addWidget(b);
    }
    connect(up_, &QToolButton::clicked, this, [this] { stepBy(1); });
    connect(down_, &QToolButton::clicked, this, [this] { stepBy(-1); });
}

void CondUpDown::stepBy(int steps) {
    // A disabled pair of arrows does nothing, even when stepBy is called directly and not through
    // a click.
    if (!buddy_ || !isEnabled())
        return;
    const long long value = foundation::SP_ToCurSafe(buddy_->text().toStdString()).rounded();
    // The clamp works on the result, so a value typed above the maximum is pulled back on the next
    // step. With a maximum of 120, 150 and a step of -1 give 149, which becomes 120. At 0 a step
    // down stays at 0. The sum is made in long long, so it cannot overflow for values near the
    // limits of int.
    const long long next = std::clamp<long long>(value + steps, 0, maximum_);
    const QString text = QString::number(next);
    // An ImText is written through its own SetText, as Controls::setText does too; a plain line
    // edit gets the Qt setter.
    if (auto* box = qobject_cast<ui::ImText*>(buddy_))
        box->SetText(text);
    else
        buddy_->setText(text);
}

// ---------------------------------------------------------------- Frm_TYuHelp1

Frm_TYuHelp1::Frm_TYuHelp1(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("Frm_TYuHelp1"));
    setWindowTitle(QStringLiteral("抽出条件の説明"));
    setFont(ui::screenFont(QStringLiteral("ＭＳ 明朝"), 12));
    resize(px(7500), px(9345));
    picture_ = new QLabel(this);
    // Set directly and not through add(), because this window has no registry; the name is only
    // visible to Qt's own object lookup.
    picture_->setObjectName(QStringLiteral("imgHDCopy"));
    picture_->setTextFormat(Qt::RichText);
    picture_->setText(QString::fromUtf8(kHelpPicture));
    picture_->setWordWrap(true);
    picture_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    picture_->setMargin(8);
    ui::fillBackColor(picture_, Qt::white);
    close_ = new QPushButton(QStringLiteral("閉じる"), this);
    close_->setObjectName(QStringLiteral("Command1"));
    // Closing hides the window instead of destroying it, so the instance that helpWindow() keeps
    // can be shown again.
    connect(close_, &QPushButton::clicked, this, &QWidget::hide);
    auto* keys = new ui::FunctionKeys(this, {});
    keys->setCancelButton(close_);
}

void Frm_TYuHelp1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The bottom 20 pixels are kept for the close button and the rest goes to the help text. At
    // the initial 500 by 623 the text gets 500 by 603. The max() below keeps its height from going
    // negative in a very low window.
    const int below = px(300);
    picture_->setGeometry(0, 0, width(), std::max(0, height() - below));
    // adjustSize() has to come before the placement, because the button's width is used to set it
    // 4 pixels from the right edge. Its height is then cut to the reserved strip, so it does not
    // cover the text.
    close_->adjustSize();
    const int h = std::min(close_->sizeHint().height(), below);
    close_->setGeometry(width() - close_->width() - 4, height() - h, close_->width(), h);
}

// ---------------------------------------------------------------- the form rules' view

class FRM_DMSentk1::Controls : public CondControls {
public:
    // Keeps only a reference, so the view can be created before the controls exist, as the form's
    // constructor does. The form owns the view through controls_, so the reference does not
    // outlive it.
    explicit Controls(FRM_DMSentk1& form) : form_(form) {}

    // The lookups in this class tolerate a control that is not found: reads give false, an empty
    // text or 0, and writes do nothing. A misspelt name therefore shows up as a condition that has
    // no effect, not as a crash.
    bool checked(std::string_view name, int index) const override {
        auto* button = form_.get<QAbstractButton>(name, index);
        return button && button->isChecked();
    }
    void setChecked(std::string_view name, int index, bool on) override {
        if (auto* button = form_.get<QAbstractButton>(name, index))
            button->setChecked(on);
    }
    std::string text(std::string_view box) const override {
        auto* edit = form_.get<QLineEdit>(box);
        return edit ? edit->text().toStdString() : std::string();
    }
    void setText(std::string_view box, const std::string& text) override {
        // ImText is tried first because it is itself a QLineEdit; with the order reversed, its own
        // SetText would be bypassed.
        if (auto* entry = form_.get<ui::ImText>(box))
            entry->SetText(QString::fromStdString(text));
        else if (auto* edit = form_.get<QLineEdit>(box))
            edit->setText(QString::fromStdString(text));
    }
    int dateNumber(std::string_view box) const override {
        auto* date = form_.get<ui::ImDate>(box);
        return date ? date->Number() : 0;
    }
    void setDateNumber(std::string_view box, std::string_view yyyymmdd) override {
        if (auto* date = form_.get<ui::ImDate>(box))
            foundation::SP_SetDateCtlNumber(*date, yyyymmdd);
    }
    void setMonthDay(std::string_view box, std::string_view mmdd) override {
        if (auto* date = form_.get<ui::ImDate>(box))
            foundation::SP_SetDateCtlMonthDay(*date, mmdd);
    }
    int itemCount(std::string_view list) const override {
        auto* l = form_.get<QListWidget>(list);
        return l ? l->count() : 0;
    }
    bool itemChecked(std::string_view list, int item) const override {
        auto* l = form_.get<QListWidget>(list);
        // QListWidget::item() gives null for a row outside the list, so an item number past the
        // end counts as unchecked here and is ignored in setItemChecked.
        QListWidgetItem* it = l ? l->item(item) : nullptr;
        return it && it->checkState() == Qt::Checked;
    }
    void setItemChecked(std::string_view list, int item, bool on) override {
        auto* l = form_.get<QListWidget>(list);
        if (QListWidgetItem* it = l ? l->item(item) : nullptr)
            it->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }

private:
    FRM_DMSentk1& form_;
};

// ---------------------------------------------------------------- building the form

struct FRM_DMSentk1::Builder {
    // The form being filled. Builder lives only for the duration of build(); the widgets it makes
    // belong to their Qt parents and stay.
    FRM_DMSentk1& f;

    // What modeFrame hands back: the group box, which the caller still has to put into a page
    // layout, and the column at its right, into which the caller puts the value controls. Those
    // controls take the box as their parent.
    struct Frame {
        QGroupBox* box;
        QVBoxLayout* values;
    };

    // Widths are counted in digit zeros of the widget's current font, so fields follow the font
    // size. A 7-digit number box in a font with 8-pixel digits is 7 * 8 + 14 = 70 pixels wide.
    int charWidth(QWidget* w) const { return w->fontMetrics().horizontalAdvance(QLatin1Char('0')); }

    // A frame with its four mode options at the left and room for the values.
    Frame modeFrame(QWidget* parent, const QString& title, const char* group) {
        auto* box = new QGroupBox(title, parent);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(6, 2, 6, 4);
        auto* modes = new QVBoxLayout;
        modes->setSpacing(0);
        // The explicit group keeps the four modes exclusive among themselves only. Radio buttons
        // under one parent otherwise exclude each other, and in frames such as 性別 picking a value
        // would then clear the mode.
        auto* buttons = new QButtonGroup(box);
        for (int i = 1; i <= 4; ++i) {
            auto* option = new QRadioButton(QString::fromUtf8(kModeCaptions[i - 1]), box);
            // The four modes share one name and differ by index 1 to 4. This pair is how the rules
            // ask which mode is on, so the numbering must stay in step with kModeCaptions.
            f.add(option, group, i);
            buttons->addButton(option, i);
            modes->addWidget(option);
        }
        // A new frame starts with 指定しない, so a condition has no effect until the user picks another
        // mode.
        buttons->button(1)->setChecked(true);
        modes->addStretch(1);
        row->addLayout(modes);
        auto* values = new QVBoxLayout;
        values->setSpacing(4);
        row->addLayout(values, 1);
        return {box, values};
    }

    ui::ImText* number(QWidget* parent, const char* name, int length) {
        auto* box = new ui::ImText(parent);
        box->setCharType(ui::CharType::Digits);
        box->SetMaxLength(length);
        // The width is reckoned for at least two digits, so a box for a single digit would not
        // become too narrow to use.
        box->setFixedWidth(charWidth(box) * std::max(length, 2) + 14);
        box->setAlignment(Qt::AlignRight);
        f.add(box, name);
        return box;
    }

    ui::ImText* textBox(QWidget* parent, const char* name, int length) {
        auto* box = new ui::ImText(parent);
        box->SetMaxLength(length);
        f.add(box, name);
        return box;
    }

    ui::ImDate* date(QWidget* parent, const char* name, ui::DateFormat format, bool upMovesBack) {
        auto* box = new ui::ImDate(parent);
        box->setDateFormat(format);
        // The enum values are bit flags: Enter and Down are set for any date field, and Up is
        // added on request. dateRange asks for it on the second date only, so Up there leads back
        // towards the first.
        int keys = ui::MoveOnEnter | ui::MoveOnDown;
        if (upMovesBack)
            keys |= ui::MoveBackOnUp;
        box->setMoveKeys(keys);
        // Room depends on the written form: an era date needs the most, a western date less, and a
        // month and day the least. A new DateFormat would fall into the last case and get only 8
        // characters.
        const int chars = format == ui::DateFormat::Era ? 18 : format == ui::DateFormat::Western ? 15 : 8;
        box->setFixedWidth(charWidth(box) * chars + 14);
        f.add(box, name);
        return box;
    }

    QPushButton* button(QWidget* parent, const char* name, const QString& caption, int index = kSingle) {
        auto* b = new QPushButton(caption, parent);
        f.add(b, name, index);
        return b;
    }

    QSlider* slider(QWidget* parent, const char* name, int maximum) {
        auto* s = new QSlider(Qt::Horizontal, parent);
        s->setRange(0, maximum);
        // A page step is a tenth of the range: 9 for 99, 12 for 120 and 99 for 999. The lower
        // bound of 1 keeps paging working for a maximum below 10, where the division gives 0.
        s->setPageStep(std::max(1, maximum / 10));
        s->setMinimumWidth(90);
        f.add(s, name);
        return s;
    }

    // The box must already exist, since the arrows keep a pointer to it and read and write its
    // text directly. Its maximum should match that of the slider in the same row, as sliderRow
    // ensures by passing one value to both.
    CondUpDown* upDown(QWidget* parent, const char* name, QLineEdit* box, int maximum) {
        auto* u = new CondUpDown(box, maximum, parent);
        f.add(u, name);
        return u;
    }

    QLabel* label(QWidget* parent, const QString& text) { return new QLabel(text, parent); }

    QLabel* guide(QWidget* parent, const QString& text) {
        auto* l = new QLabel(text, parent);
        QFont font = l->font();
        // One point smaller than the label's inherited font. This relies on a font sized in
        // points: for one sized in pixels pointSizeF() is -1.
        font.setPointSizeF(font.pointSizeF() - 1);
        l->setFont(font);
        l->setWordWrap(true);
        return l;
    }

    struct Columns {
        QWidget* page;
        QVBoxLayout* left;
        QVBoxLayout* right;
    };

    // A tab page of two columns sharing its width in the given proportion.
    static Columns twoColumns(int leftShare, int rightShare) {
        // The page has no parent yet; addTab() in build() takes it over. The two columns are owned
        // by the page's layout.
        auto* page = new QWidget;
        auto* columns = new QHBoxLayout(page);
        auto* left = new QVBoxLayout;
        auto* right = new QVBoxLayout;
        columns->addLayout(left, leftShare);
        columns->addLayout(right, rightShare);
        return {page, left, right};
    }

    // The row "from ～ to" of two dates.
    QHBoxLayout* dateRange(QWidget* parent, const char* from, const char* to, ui::DateFormat format) {
        ui::ImDate* first = date(parent, from, format, false);
        QLabel* wave = label(parent, QStringLiteral("～"));
        // Creation order matters as well as layout order, because Qt builds the Tab order from it:
        // the from date comes before the to date.
        ui::ImDate* last = date(parent, to, format, true);
        return row({first, wave, last});
    }

    static QHBoxLayout* row(std::initializer_list<QWidget*> widgets, bool stretch = true) {
        auto* r = new QHBoxLayout;
        r->setSpacing(4);
        for (QWidget* w : widgets)
            r->addWidget(w);
        // The trailing stretch takes the spare width, so the widgets stay packed at the left.
        // sliderRow passes false because it still appends a button or a word and adds the stretch
        // itself at the end.
        if (stretch)
            r->addStretch(1);
        return r;
    }

    // A value option array in a group of its own.
    void valueOptions(QWidget* parent, QLayout* into, const char* name,
                      std::initializer_list<const char*> captions) {
        // A group apart from the mode options, so that choosing a value leaves the mode as it is,
        // and the other way round.
        auto* group = new QButtonGroup(parent);
        int i = 1;
        for (const char* caption : captions) {
            auto* option = new QRadioButton(QString::fromUtf8(caption), parent);
            f.add(option, name, i);
            group->addButton(option, i);
            into->addWidget(option);
            ++i;
        }
        // Index 1 is preselected, so exactly one value is on from the start. The caption list must
        // not be empty, or button(1) would be null.
        group->button(1)->setChecked(true);
    }

    // A number box with its up-down, slider and, when given, a Min or Max button and a closing word.
    QHBoxLayout* sliderRow(QWidget* parent, const char* box, int length, const char* upDownName,
                           const char* sliderName, int maximum, const char* buttonName,
                           const char* buttonCaption, const QString& after) {
        // The number box comes first because the up-down needs it as its buddy. Box, up-down and
        // slider get the same maximum, but the box limits only the number of characters: with
        // length 3 and maximum 120 a user can still type 999, which the next step of the arrows
        // brings down to 120.
        ui::ImText* b = number(parent, box, length);
        CondUpDown* u = upDown(parent, upDownName, b, maximum);
        QSlider* s = slider(parent, sliderName, maximum);
        auto* r = row({b, u, s}, false);
        // A null button name leaves the button out, as monthsFrame does; the caption is then not
        // read.
        if (buttonName)
            r->addWidget(button(parent, buttonName, QString::fromUtf8(buttonCaption)));
        if (!after.isEmpty())
            r->addWidget(label(parent, after));
        r->addStretch(1);
        return r;
    }

    // A from-to number condition "opt<stem>": the boxes txt<stem>_F and _T, each
    // with its up-down, slider and Min or Max button.
    Frame rangeFrame(QWidget* page, const QString& title, const std::string& stem, int length, int maximum) {
        // The stem ties the parts of one condition together. "TosNen" gives the modes optTosNen
        // and, for the lower side, txtTosNen_F, updTosNen_F, sldTosNen_F and cmdTosNen_F, with _T
        // for the upper side. Code that knows the stem can reach all of them.
        Frame frame = modeFrame(page, title, ("opt" + stem).c_str());
        struct Side {
            const char* suffix;
            const char* caption;
            const char* after;
        };
        for (const Side& side : {Side{"_F", "Min", "以上"}, Side{"_T", "Max", "以下"}}) {
            const std::string named = stem + side.suffix;
            // The names are temporary strings whose c_str() is valid until the end of this
            // statement. That is enough, because add() copies the name into both the object name
            // and the registry key.
            frame.values->addLayout(sliderRow(
                frame.box, ("txt" + named).c_str(), length, ("upd" + named).c_str(), ("sld" + named).c_str(),
                maximum, ("cmd" + named).c_str(), side.caption, QString::fromUtf8(side.after)));
        }
        frame.values->addStretch(1);
        return frame;
    }

    // A months-since condition "opt<stem>": the box txt<stem>_A with its up-down and slider.
    Frame monthsFrame(QWidget* page, const QString& title, const std::string& stem, int maximum) {
        Frame frame = modeFrame(page, title, ("opt" + stem).c_str());
        // There is one bound only, so the suffix is _A and no Min or Max button is made. "DmkHas"
        // leads to txtDmkHas_A, updDmkHas_A and sldDmkHas_A.
        const std::string named = stem + "_A";
        frame.values->addLayout(sliderRow(frame.box, ("txt" + named).c_str(), 3, ("upd" + named).c_str(),
                                          ("sld" + named).c_str(), maximum, nullptr, nullptr,
                                          QStringLiteral("ヵ月以上経過")));
        frame.values->addStretch(1);
        return frame;
    }

    // A hidden note of the top strip: an information icon and a text on a coloured ground.
    QFrame* noteStrip(const QString& name, const QColor& colour, QLabel* text) {
        auto* note = new QFrame(&f);
        note->setObjectName(name);
        ui::fillBackColor(note, colour);
        auto* r = new QHBoxLayout(note);
        r->setContentsMargins(4, 1, 6, 1);
        auto* icon = new QLabel(note);
        icon->setPixmap(ui::standardIcon(QStyle::SP_MessageBoxInformation).pixmap(18, 18));
        r->addWidget(icon);
        // The text label arrives without a parent and is taken over here, so it is owned by the
        // note and is shown and hidden with it.
        text->setParent(note);
        r->addWidget(text);
        // A hidden widget takes no space in a layout, so the top strip closes up until the note is
        // shown.
        note->hide();
        return note;
    }

    // ---- tabs

    QWidget* basicTab() {
        auto [page, left, right] = twoColumns(4, 5);

        // Each frame is built in the same order: modeFrame first, then the value controls with the
        // frame's box as parent, then the box into a column. Controls given the page as parent
        // would fall outside the group box.
        Frame member = modeFrame(page, QStringLiteral("会員番号"), "optKihKai");
        {
            ui::ImText* from = number(member.box, "txtKihKai_F", 7);
            QLabel* wave = label(member.box, QStringLiteral("～"));
            ui::ImText* to = number(member.box, "txtKihKai_T", 7);
            member.values->addLayout(row({from, wave, to}));
            member.values->addStretch(1);
        }
        left->addWidget(member.box);

        Frame sex = modeFrame(page, QStringLiteral("性別"), "optKihSeI");
        {
            auto* r = new QHBoxLayout;
            valueOptions(sex.box, r, "optKihSeI_A", {"男", "女"});
            r->addStretch(1);
            sex.values->addLayout(r);
            sex.values->addStretch(1);
        }
        left->addWidget(sex.box);

        Frame shop = modeFrame(page, QStringLiteral("登録店番"), "optMisBan");
        // The closing stretch in the frames keeps the value controls at the top when the layout
        // makes a frame taller than it needs to be.
        shop.values->addLayout(row({number(shop.box, "txtMisBan_A", 4)}));
        shop.values->addStretch(1);
        left->addWidget(shop.box);

        Frame first = modeFrame(page, QStringLiteral("初回来店日"), "optKihHjm");
        {
            QWidget* p = first.box;
            // The period buttons are registered singly and not as an array, so each is found by
            // its own name without an index.
            first.values->addLayout(row(
                {button(p, "cmdA0", QStringLiteral("当月")), button(p, "cmdAA", QStringLiteral("前月")),
                 button(p, "cmdB0", QStringLiteral("前2ヵ月")), button(p, "cmdC0", QStringLiteral("前6ヵ月")),
                 button(p, "cmdD0", QStringLiteral("前１年"))}));
            first.values->addLayout(dateRange(p, "imdSeiFR", "imdSeiTO", ui::DateFormat::Western));
            QLabel* before = label(p, QStringLiteral("上記の後日付に"));
            ui::ImText* months = number(p, "txtKihHjm_X", 2);
            CondUpDown* u = upDown(p, "updKihHjm", months, 99);
            QSlider* s = slider(p, "sldKihHjm", 99);
            // Narrower than the 90 pixels slider() sets, because this row also holds two labels,
            // the number box, its arrows and a button.
            s->setMinimumWidth(70);
            QLabel* after = label(p, QStringLiteral("ヵ月後の"));
            QPushButton* set = button(p, "cmdKihHjm_X", QStringLiteral("日付設定"));
            first.values->addLayout(row({before, months, u, s, after, set}));
        }
        right->addWidget(first.box, 4);

        Frame zip = modeFrame(page, QStringLiteral("郵便番号"), "optKihZip");
        {
            // The postal code is held in two boxes of 3 and 4 digits; the hyphen between them is
            // only a label and is in neither text.
            ui::ImText* head = number(zip.box, "txtKihZip_A", 3);
            QLabel* dash = label(zip.box, QStringLiteral("-"));
            ui::ImText* tail = number(zip.box, "txtKihZip_B", 4);
            zip.values->addLayout(row({head, dash, tail}));
            zip.values->addWidget(guide(zip.box, QStringLiteral("必要な前桁数のみ指定してください。")));
            zip.values->addWidget(guide(zip.box, QStringLiteral("指定した番号を含むものを抽出します。")));
            zip.values->addWidget(guide(zip.box, QStringLiteral("ある程度地域を絞り込むことができます。")));
            zip.values->addStretch(1);
        }
        right->addWidget(zip.box, 3);

        Frame address = modeFrame(page, QStringLiteral("住所"), "optKihAdr");
        {
            ui::ImText* box = textBox(address.box, "txtKihAdr_A", 255);
            box->setMinimumHeight(box->sizeHint().height() * 2 - 6);
            address.values->addWidget(box);
            address.values->addWidget(guide(
                address.box, QStringLiteral("ここで指定した文字を含むものを抽出します。(住所１の内容）")));
            address.values->addWidget(
                guide(address.box, QStringLiteral("ある程度地域を絞り込むことができます。")));
            address.values->addStretch(1);
        }
        right->addWidget(address.box, 3);
        return page;
    }

    QWidget* ageTab() {
        auto [page, left, right] = twoColumns(6, 4);

        Frame birth = modeFrame(page, QStringLiteral("生年月日"), "optTosTan");
        {
            birth.values->addLayout(dateRange(birth.box, "imdTosTan_F", "imdTosTan_T", ui::DateFormat::Era));
            birth.values->addWidget(guide(birth.box, QString::fromStdString(ui::eraGuide("元号"))));
            birth.values->addStretch(1);
        }
        left->addWidget(birth.box);

        Frame month = modeFrame(page, QStringLiteral("誕生月"), "optTosTuk");
        {
            auto* grid = new QGridLayout;
            grid->setHorizontalSpacing(10);
            grid->setVerticalSpacing(0);
            for (int m = 1; m <= 12; ++m) {
                // Months 1 to 9 are written with full-width digits and 10 to 12 with ordinary
                // ones. The test is also needed because codecWideDigit has only ten entries and
                // does not check its argument.
                const QString caption = m < 10 ? QString::fromUtf8(codecWideDigit(m)) + QStringLiteral("月")
                                               : QString::number(m) + QStringLiteral("月");
                auto* box = new QCheckBox(caption, month.box);
                f.add(box, "chkTosTuk", m);
                // Fills the grid downwards, three months to a column: month 5 goes to row 1,
                // column 1, and month 12 to row 2, column 3. The clear button follows in column 4,
                // and the empty column 5 takes the spare width.
                grid->addWidget(box, (m - 1) % 3, (m - 1) / 3);
            }
            grid->addWidget(button(month.box, "cmdCLR", QStringLiteral("クリア")), 0, 4);
            grid->setColumnStretch(5, 1);
            month.values->addLayout(grid);
            month.values->addStretch(1);
        }
        left->addWidget(month.box);

        left->addWidget(rangeFrame(page, QStringLiteral("年齢/推定年齢"), "TosNen", 2, 99).box);

        Frame birthday = modeFrame(page, QStringLiteral("誕生日"), "optTosBar");
        {
            ui::ImDate* day = date(birthday.box, "imdTosBar_A", ui::DateFormat::MonthDay, false);
            birthday.values->addLayout(row({day}));
            birthday.values->addLayout(row({button(birthday.box, "cmdNow", QStringLiteral("本日")),
                                            button(birthday.box, "cmdNow2", QStringLiteral("明日"))}));
            birthday.values->addStretch(1);
        }
        right->addStretch(1);
        right->addWidget(birthday.box);
        right->addStretch(1);
        return page;
    }

    static const char* codecWideDigit(int digit) {
        static const char* wide[] = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
        return wide[digit];
    }

    QWidget* explanationTab() {
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        auto* group = new QButtonGroup(page);
        struct Demo {
            int index;
            const char* mode;
            const char* kind;
            const char* sentence;
        };
        // These sample options share the name optEmlSbt with the modes of the メール種別 frame, which
        // use 1 to 4. Their indexes 5, 6, 7 and 0 avoid those, since add() would otherwise
        // overwrite one entry with another. members("optEmlSbt") returns both sets, so code
        // walking that name has to choose by index.
        const Demo demos[] = {
            {5, "指定しない", "", "抽出条件に含めません。"},
            {6, "指定（含める）", "（OR 条件）",
             "この条件を指定すると条件に合致するデータは他の条件とは無関係に必ずデータに含まれます。"},
            {7, "指定（かつ）", "（AND 条件）",
             "この条件を指定すると条件に合致するデータかつ他の条件が合致するデータが対象になります。"},
            {0, "除外する", "（NOT 条件）",
             "この条件を指定すると条件に合致するデータは他の条件とは無関係に必ずデータから除外されます。"},
        };
        for (const Demo& d : demos) {
            auto* option = new QRadioButton(QString::fromUtf8(d.mode), page);
            f.add(option, "optEmlSbt", d.index);
            // The group uses the same numbers as the registry, so button(5) below is the 指定しない
            // sample, not the fifth option.
            group->addButton(option, d.index);
            auto* kind = label(page, QString::fromUtf8(d.kind));
            column->addLayout(row({option, kind}));
            auto* sentence = new QLabel(QString::fromUtf8(d.sentence), page);
            sentence->setWordWrap(true);
            sentence->setFont(ui::screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 14.25));
            QPalette palette = sentence->palette();
            palette.setColor(QPalette::WindowText, kDarkRed);
            sentence->setPalette(palette);
            sentence->setContentsMargins(24, 0, 0, 6);
            column->addWidget(sentence);
        }
        group->button(5)->setChecked(true);
        column->addStretch(1);
        return page;
    }

    QWidget* dmTab() {
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);

        column->addWidget(monthsFrame(page, QStringLiteral("前回ＤＭ発送日から"), "DmkHas", 120).box);
        column->addWidget(rangeFrame(page, QStringLiteral("DM送付回数"), "DmkHKs", 3, 999).box);

        Frame consent = modeFrame(page, QStringLiteral("DM送付許諾"), "optDmkOSR");
        {
            auto* r = new QHBoxLayout;
            valueOptions(consent.box, r, "optDmkYNo", {"許諾の者", "拒否の者"});
            r->addStretch(1);
            consent.values->addLayout(r);
            consent.values->addStretch(1);
        }
        column->addWidget(consent.box);
        return page;
    }

    QWidget* mailTab() {
        auto [page, left, right] = twoColumns(6, 4);

        left->addWidget(monthsFrame(page, QStringLiteral("前回メール送信日から"), "EmlHas", 999).box);
        left->addWidget(rangeFrame(page, QStringLiteral("メール送信回数"), "EmlHKs", 3, 999).box);

        Frame consent = modeFrame(page, QStringLiteral("メール送付許諾"), "optEmlOSR");
        // The options go straight into the vertical value column and are stacked, while the two on
        // the DM page are placed side by side in a row of their own.
        valueOptions(consent.box, consent.values, "optEmlYNo",
                     {"許諾の者", "拒否の者", "メールアドレス誤りの者"});
        consent.values->addStretch(1);
        left->addWidget(consent.box);

        Frame kind = modeFrame(page, QStringLiteral("メール種別"), "optEmlSbt");
        {
            const char* captions[] = {"PCメール", "携帯メール", "種別不明"};
            for (int i = 1; i <= 3; ++i) {
                auto* box = new QCheckBox(QString::fromUtf8(captions[i - 1]), kind.box);
                f.add(box, "chkEmlSbt", i);
                kind.values->addWidget(box);
            }
            kind.values->addStretch(1);
        }
        right->addWidget(kind.box);
        right->addStretch(1);
        return page;
    }

    QWidget* memoTab() {
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        Frame memo = modeFrame(page, QStringLiteral("メモ"), "optKhmemo");
        ui::ImText* box = textBox(memo.box, "txtKhmemo_A", 255);
        box->setMinimumHeight(box->sizeHint().height() * 2 - 6);
        memo.values->addWidget(box);
        memo.values->addWidget(guide(memo.box, QStringLiteral("ここで指定した文字を含むものを抽出します。")));
        memo.values->addStretch(1);
        column->addWidget(memo.box);
        column->addStretch(1);
        return page;
    }

    QWidget* classTab() {
        auto* page = new QWidget;
        auto* grid = new QGridLayout(page);
        for (int g = 1; g <= 4; ++g) {
            const std::string modeName = "optBun" + std::to_string(g);
            const std::string listName = "lstZok" + std::to_string(g);
            const std::string frameName = "frmBun" + std::to_string(g);
            Frame frame = modeFrame(page, QStringLiteral("分類") + QString::fromUtf8(codecWideDigit(g)),
                                    modeName.c_str());
            // modeFrame does not register the box itself. It is added here under frmBun1 to
            // frmBun4, so that the whole frame can be reached by name.
            f.add(frame.box, frameName.c_str());
            auto* list = new QListWidget(frame.box);
            // Items are marked by their check boxes, and Controls reads only the check state. A
            // selection highlight would be a second mark with no meaning.
            list->setSelectionMode(QAbstractItemView::NoSelection);
            f.add(list, listName.c_str());
            auto* buttons = new QVBoxLayout;
            // The two buttons are arrays counted from 0, while the list, frame and mode names
            // count from 1. Index 2 of cmdBunKai0 therefore belongs to lstZok3 and optBun3.
            buttons->addWidget(button(frame.box, "cmdBunKai0", QStringLiteral("全チェック"), g - 1));
            buttons->addWidget(button(frame.box, "cmdBunKai1", QStringLiteral("全チェック解除"), g - 1));
            buttons->addStretch(1);
            auto* r = new QHBoxLayout;
            r->addWidget(list, 1);
            r->addLayout(buttons);
            frame.values->addLayout(r);
            // Two frames to a row: 1 and 2 at the top, 3 and 4 below.
            grid->addWidget(frame.box, (g - 1) / 2, (g - 1) % 2);
        }
        return page;
    }

    // ---- the window

    void build() {
        f.setObjectName(QStringLiteral("FRM_DMSentk1"));
        f.setWindowTitle(QStringLiteral("FRM_DMSentk1 抽出条件の設定"));
        // CustomizeWindowHint with only the title hint gives a title bar without a close button,
        // so the user leaves through the buttons of the form. Requests from the system can still
        // arrive and are handled in closeEvent.
        f.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        f.setFont(ui::screenFont(QStringLiteral("ＭＳ 明朝"), 10));
        auto* column = new QVBoxLayout(&f);
        column->setContentsMargins(1, 1, 1, 1);
        column->setSpacing(2);

        // The strip: hard copy, purpose banner, calendar hint, count.
        auto* strip = new QHBoxLayout;
        QWidget* hardCopy = foundation::makeHardCopyPicture(&f);
        strip->addWidget(hardCopy);

        // Created without a parent; noteStrip takes it over two lines below. The pointer is kept
        // in the form so that the banner's text can be changed later.
        f.lblHelp9_ = new QLabel(QStringLiteral("ＤＭを拒否している人は対象になりません。"));
        f.lblHelp9_->setObjectName(QStringLiteral("lblHelp9"));
        f.picHelp9_ = noteStrip(QStringLiteral("picHelp9"), kLightCyan, f.lblHelp9_);
        strip->addWidget(f.picHelp9_);

        f.picHelp2_ = noteStrip(QStringLiteral("picHelp2"), kLightYellow,
                                new QLabel(QStringLiteral("F4キーでカレンダーから入力できます")));
        strip->addWidget(f.picHelp2_);
        strip->addStretch(1);

        f.lblKen_ = new QLabel(QStringLiteral("件数"), &f);
        f.lblKen_->setObjectName(QStringLiteral("lblKen"));
        f.lblKen_->setMinimumWidth(220);
        f.lblKen_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        f.lblKen_->setContentsMargins(6, 2, 8, 2);
        ui::fillBackColor(f.lblKen_, kDarkBlue);
        {
            QPalette palette = f.lblKen_->palette();
            palette.setColor(QPalette::WindowText, Qt::yellow);
            f.lblKen_->setPalette(palette);
            QFont font = ui::screenFont(QStringLiteral("ＭＳ 明朝"), 12);
            font.setBold(true);
            f.lblKen_->setFont(font);
        }
        strip->addWidget(f.lblKen_);
        column->addLayout(strip);

        // The tabs.
        f.tabs_ = new QTabWidget(&f);
        f.tabs_->setObjectName(QStringLiteral("SSTab1"));
        f.tabs_->setFixedHeight(px(6255));
        // The order of these calls fixes the page indexes, 0 for 基本情報 to 6 for 分類情報, which
        // showTabPage takes as its argument. It also fixes the order in which the keyboard moves
        // through the pages.
        f.tabs_->addTab(basicTab(), QStringLiteral("基本情報"));
        f.tabs_->addTab(ageTab(), QStringLiteral("年齢情報"));
        f.tabs_->addTab(explanationTab(), QStringLiteral("説　明"));
        f.tabs_->addTab(dmTab(), QStringLiteral("ＤＭ情報"));
        f.tabs_->addTab(mailTab(), QStringLiteral("メール情報"));
        f.tabs_->addTab(memoTab(), QStringLiteral("基本情報メモ欄"));
        f.tabs_->addTab(classTab(), QStringLiteral("分類情報"));
        f.tabs_->setCurrentIndex(0);
        column->addWidget(f.tabs_);

        // The summary of the conditions in use.
        f.list1_ = new QListWidget(&f);
        f.list1_->setObjectName(QStringLiteral("List1"));
        f.list1_->setFont(ui::screenFont(QStringLiteral("ＭＳ 明朝"), 12));
        f.list1_->setFixedHeight(px(2700));
        f.list1_->setSelectionMode(QAbstractItemView::SingleSelection);
        // The summary is for reading, so it stays out of the Tab order and a click on it does not
        // take the focus from the condition being edited.
        f.list1_->setFocusPolicy(Qt::NoFocus);
        {
            QPalette palette = f.list1_->palette();
            const QColor info = QApplication::palette().color(QPalette::ToolTipBase);
            palette.setColor(QPalette::Base, info);
            f.list1_->setPalette(palette);
        }
        column->addWidget(f.list1_);

        // The button bar.
        auto* bar = new QFrame(&f);
        bar->setObjectName(QStringLiteral("Picture1"));
        ui::fillBackColor(bar, kDarkBlue);
        auto* buttons = new QHBoxLayout(bar);
        buttons->setContentsMargins(6, 4, 6, 4);
        QPushButton* esc = button(bar, "cmdEsc", QStringLiteral("ESC: キャンセル"));
        buttons->addWidget(esc);
        QPushButton* debug = button(bar, "cmdDebug", QStringLiteral("DEBUG_SQLクリップ"));
        // Hidden but still registered, so it can be found by name and shown; while hidden it
        // leaves no gap in the bar.
        debug->hide();
        buttons->addWidget(debug);
        buttons->addStretch(1);
        buttons->addWidget(button(bar, "cmdHelp", QStringLiteral("説明")));
        buttons->addWidget(button(bar, "cmdTeplate", QStringLiteral("テンプレート機能")));
        buttons->addWidget(button(bar, "cmdAllDel", QStringLiteral("全て指定しないに")));
        buttons->addSpacing(20);
        buttons->addWidget(button(bar, "cmdF1", QStringLiteral("F1: 件数確認")));
        buttons->addWidget(button(bar, "cmdF12", QStringLiteral("F12: 選択完了")));
        column->addWidget(bar);

        // The window cannot be resized. Of the 669 pixels in height the tabs take 417 and the
        // summary 180, which leaves 72 for the strip, the button bar, the margins and the gaps.
        // Any change to one of these heights has to fit in that.
        f.setFixedSize(px(14145), px(10035));
    }
};

// ---------------------------------------------------------------- FRM_DMSentk1

FRM_DMSentk1::FRM_DMSentk1(QWidget* parent) : QWidget(parent), controls_(std::make_unique<Controls>(*this)) {
    // Must run before anything that uses tabs_ or the registry, both of which are filled here.
    Builder{*this}.build();
    // The function keys F1 and F12 press their buttons; Esc presses cmdEsc.
    new ui::FunctionKeys(this, {1, 12});
    // Ctrl+Tab and Ctrl+PgDn go to the next tab page, Ctrl+Shift+Tab and
    // Ctrl+PgUp to the one before (round), wherever the focus is in the form.
    const auto step = [this](int by) {
        const int n = tabs_->count();
        // Adding n keeps the left side from going negative, since % in C++ keeps the sign. With 7
        // pages, one back from page 0 is (0 - 1 + 7) % 7 = 6, and one on from page 6 is 14 % 7 =
        // 0.
        showTabPage((tabs_->currentIndex() + by + n) % n);
    };
    // The lambda copies step into the connection. A reference would dangle once the constructor
    // has returned.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, [step] { step(1); });
    // Shift+Tab can reach Qt as Key_Backtab or as Key_Tab with Shift, depending on the platform,
    // so both forms are bound.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                                     QKeySequence(Qt::CTRL | Qt::Key_PageUp)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, [step] { step(-1); });
}

void FRM_DMSentk1::showTabPage(int index) {
    tabs_->setCurrentIndex(index);
    // The focus goes to the page's first control that can take it, so that it
    // never stays on a control of a page that is no longer shown.
    QWidget* page = tabs_->currentWidget();
    // While the form is not shown only the page is switched; there is no focus to move yet.
    if (!page || !isVisible())
        return;
    QWidget* w = page;
    // Qt's focus chain is a ring through the whole window, so the walk normally ends when it comes
    // back to the page. The count is a second limit that prevents an endless loop if the page is
    // not met again.
    for (int guard = 0; guard < 2000; ++guard) {
        w = w->nextInFocusChain();
        if (w == page)
            break;
        // The chain also passes through the other pages and the button bar, hence the ancestor
        // test. The remaining tests drop controls that are hidden, disabled or not reachable with
        // Tab, such as the up-down arrows.
        if (page->isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    // Reached when the page has no control that can take the focus. The tab bar remains visible
    // whichever page is shown.
    tabs_->tabBar()->setFocus(Qt::TabFocusReason);
}

FRM_DMSentk1::~FRM_DMSentk1() {
    // The help window is created without a parent, so Qt does not delete it along with the form.
    // If it was never opened the pointer is null and delete does nothing.
    delete help_;
}

QWidget* FRM_DMSentk1::add(QWidget* widget, const char* name, int index) {
    widget->setObjectName(QString::fromUtf8(name));
    // Only members of a control array carry the Index property, so a handler shared by an array
    // can read from the sender which member it was.
    if (index != kSingle)
        widget->setProperty("Index", index);
    // A second widget with the same name and index replaces the first in the registry, though the
    // first stays on screen. The registry does not own the widgets; their Qt parents do.
    registry_[{std::string(name), index}] = widget;
    return widget;
}

QWidget* FRM_DMSentk1::control(std::string_view name, int index) const {
    // Name and index must both match. A control added with an index is not found under its name
    // with kSingle, and the reverse holds too.
    auto it = registry_.find({std::string(name), index});
    return it == registry_.end() ? nullptr : it->second;
}

std::vector<QWidget*> FRM_DMSentk1::members(std::string_view name) const {
    std::vector<QWidget*> out;
    // Keys are ordered by name and then by index, so the entries of one name lie together. INT_MIN
    // is the smallest possible index, so the search starts at the first of them whatever its
    // index, and stops at the next name. The result is in rising index order, and empty for an
    // unknown name.
    for (auto it = registry_.lower_bound({std::string(name), INT_MIN});
         it != registry_.end() && it->first.first == name; ++it)
        out.push_back(it->second);
    return out;
}

Frm_TYuHelp1& FRM_DMSentk1::helpWindow() {
    // Created on first use and then kept. Placement happens only this once, so a window the user
    // has moved is not put back on a later call. Showing it is left to the caller.
    if (!help_) {
        help_ = new Frm_TYuHelp1;
        // Centred on the screen, then into one half of a wide screen.
        if (const QScreen* screen = help_->screen()) {
            // The screen's own origin is added because a second monitor does not start at 0. On a
            // 1920-pixel screen that starts at x = 1920, the 500-pixel window goes to 1920 + 710 =
            // 2630.
            const QRect area = screen->geometry();
            help_->move(area.x() + (area.width() - help_->width()) / 2,
                        area.y() + (area.height() - help_->height()) / 2);
        }
        foundation::SP_PlaceFormWideScreen(help_);
    }
    return *help_;
}

void FRM_DMSentk1::closeEvent(QCloseEvent* event) {
    // The window is left only through its buttons; a request of the window
    // system to close it is taken as its cancel button.
    event->ignore();
    // The callback is optional; without one the request is simply dropped and the window stays. As
    // the event is ignored, calling close() on this form does not close it either, so a handler
    // has to hide or delete it.
    if (onCloseRequest)
        onCloseRequest();
}

void FRM_DMSentk1::mouseDoubleClickEvent(QMouseEvent* event) {
    // Double clicks that a child control handles itself do not come here; those on the bare form
    // do, along with those a child leaves unhandled, which Qt passes up to the parent.
    QWidget::mouseDoubleClickEvent(event);
    if (onBackgroundDoubleClick)
        onBackgroundDoubleClick();
}

} // namespace tmv::extraction
