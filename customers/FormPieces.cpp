/*
 * Builds the bands, frames, labels and links that entry screens have in common, wires an index
 * choice to its field, and moves the work between screens. The builders nest: placeButtonBand lays
 * its buttons on a placeBlueBand, and the exit and run bands are button bands with fixed names and
 * captions. Widgets created here get a Qt parent, which deletes them, so the pointers handed back
 * are for use and not for freeing. The screen moves hide before they show and let pending events
 * run in between; printFromScreen returns through switchScreen when the start comes back.
 */
#include "customers/FormPieces.h"

#include "extraction/CondForm.h"
#include "extraction/CondFormControl.h"
#include "foundation/Chaining.h"
#include "foundation/Focus.h"
#include "foundation/HardCopy.h"
#include "platform/process/Programs.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"

#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>

namespace tmv::customers {

QWidget* placeBlueBand(QWidget* parent, const char* name, int top, int height, int width) {
    auto* band = new QWidget(parent);
    band->setObjectName(name);
    band->setGeometry(0, tw(top), tw(width), tw(height));
    setBackColor(band, kTitleBlue);
    return band;
}

// Each new button is stored through its slot before the call returns, so every slot must point to
// a live pointer variable. The order of the list is also the order in which the buttons are
// created, which Qt takes as the tab order until setTabChain changes it.
QWidget* placeButtonBand(QWidget* form, const char* name, int top, std::initializer_list<BandButton> buttons,
                         int width) {
    QWidget* band = placeBlueBand(form, name, top, 900, width);
    for (const BandButton& button : buttons)
        *button.slot = placeButton(band, button.name, button.caption, button.left, 150, button.width, 600);
    return band;
}

QPushButton* placeMenuExitBand(QWidget* form, int top, int left) {
    // A local can serve as the slot because the band fills it during the call and does not keep
    // its address.
    QPushButton* esc = nullptr;
    placeButtonBand(form, "picExit", top, {{&esc, "cmdEsc", QStringLiteral("ESC:メニューへ"), left, 2600}});
    return esc;
}

QWidget* placePrintFrame(QWidget* form, const char* name, const QString& title, int top, QPushButton*& f7,
                         QPushButton*& f8) {
    QWidget* frame = ui::placeGroup(form, name, title, 300, top, 11280, 1200);
    f7 = placeButton(frame, "cmdF7", QStringLiteral("F7:プレビュー"), 3000, 450, 2400, 600);
    f8 = placeButton(frame, "cmdF8", QStringLiteral("F8:印刷"), 6000, 450, 2400, 600);
    return frame;
}

// With left 150 and step 2900 the buttons start at 150, 3050, 5950 and 8850, and the last ends at
// 11650. The band has the default width of 11880, so left + 3 * step + 2800 must stay within that
// or the last button is cut off.
void placeNumberRunBand(QWidget* form, int top, int left, int step, int width, QPushButton*& f5,
                        QPushButton*& f10, QPushButton*& f11, QPushButton*& f12) {
    placeButtonBand(form, "picRUN", top,
                    {{&f5, "cmdF5", QStringLiteral("F5:複　写"), left, width},
                     {&f10, "cmdF10", QStringLiteral("F10:削　除"), left + step, width},
                     {&f11, "cmdF11", QStringLiteral("F11:新規入力"), left + 2 * step, width},
                     {&f12, "cmdF12", QStringLiteral("F12:修　正"), left + 3 * step, 2800}});
}

void placeCondControls(QWidget* frame, int top, int height, const std::array<std::pair<int, int>, 4>& buttons,
                       const QRect& list, double points, QPushButton*& cmdNew, QPushButton*& cmdMae,
                       QPushButton*& cmdDM, QPushButton*& cmdEL, QListWidget*& List1) {
    // The names, captions, slots and the caller's (left, width) pairs are matched by index alone,
    // so a change of order in one must be made in all four.
    const char* const names[] = {"cmdNew", "cmdMae", "cmdDM", "cmdEL"};
    const QString captions[] = {QStringLiteral("設    定"), QStringLiteral("前条件に戻す"),
                                QStringLiteral("ＤＭ設定から取得"), QStringLiteral("メール設定から取得")};
    QPushButton** slots[] = {&cmdNew, &cmdMae, &cmdDM, &cmdEL};
    for (std::size_t i = 0; i < buttons.size(); ++i)
        *slots[i] = placeButton(frame, names[i], captions[i], buttons[i].first, top, buttons[i].second, height);
    List1 = new QListWidget(frame);
    List1->setObjectName("List1");
    List1->setFont(screenFont(QStringLiteral("ＭＳ ゴシック"), points));
    List1->setGeometry(tw(list.x()), tw(list.y()), tw(list.width()), tw(list.height()));
}

// Links neighbours pair by pair: for A, B, C it sets A to B, then B to C. Qt needs the pairs in
// this order, and the controls must already sit in the same window. An empty list or a single
// control changes nothing.
void setTabChain(std::initializer_list<QWidget*> chain) {
    QWidget* before = nullptr;
    for (QWidget* control : chain) {
        if (before)
            QWidget::setTabOrder(before, control);
        before = control;
    }
}

void printFromScreen(QWidget* screen, std::string_view code, const foundation::HandOverRec& record,
                     const foundation::LeaveSteps& leave) {
    // The check comes before the screen is hidden, so a program that cannot be started leaves the
    // user on a visible screen with the focus restored.
    if (process::checkProgram(code) != process::StartResult::Started) {
        ui::showMessage(foundation::programMissingMessage(code));
        foundation::SP_FocusFirstTagged(screen);
        return;
    }
    screen->hide();
    foundation::processPendingEvents(1);
    foundation::SP_StartHandOverStyle(code, record, leave);
    // Reached only when the start returns instead of ending the process. The list of leaving
    // windows is empty because nothing but this screen was hidden, and that is the one to show
    // again.
    switchScreen({}, screen, true);
}

// Null entries in `leaving` are skipped, but `to` must not be null. The focus is set last, because
// a window that is not yet shown and active cannot take the keyboard focus.
void switchScreen(std::initializer_list<QWidget*> leaving, QWidget* to, bool focusFirst) {
    for (QWidget* window : leaving)
        if (window)
            window->hide();
    foundation::processPendingEvents(1);
    to->show();
    to->activateWindow();
    foundation::processPendingEvents(1);
    if (focusFirst)
        foundation::SP_FocusFirstTagged(to);
}

QLabel* placeTitleBand(QWidget* form, const char* labelName, const QString& title, int labelWidth,
                       int width) {
    QWidget* band = placeBlueBand(form, "Picture4", 0, 560, width);
    QLabel* text = ui::placeLabel(band, labelName, title, 900, 80, labelWidth, 400);
    text->setFont(screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 14, true));
    setForeColor(text, Qt::white);
    QWidget* hardCopy = foundation::makeHardCopyPicture(form);
    // The icon is created on the form and then moved into the band. move() counts from the
    // parent's corner, so it has to follow setParent.
    hardCopy->setParent(band);
    hardCopy->move(tw(90), tw(90));
    hardCopy->setFocusPolicy(Qt::NoFocus);
    return text;
}

void showAsLink(QLabel* label) {
    setForeColor(label, QColor(0, 0, 255));
    // Starting from the label's own font keeps its family and size; only the underline is added.
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    label->setCursor(Qt::PointingHandCursor);
}

// `load` runs before the screen is shown, so the user first sees it already filled. `load` must
// hold a callable: an empty one throws, and F12 would then stay disabled.
void showFirstNumberScreen(QWidget* screen, QPushButton* f12, extraction::ExtractCondRec& cond,
                           const std::function<void()>& load) {
    extraction::SP_ReadExtractClassGroups();
    extraction::SP_ExtractCondForm("JB", "", cond);
    // F12 stays off until the screen is shown, so it cannot be clicked while the values are only
    // partly loaded.
    f12->setEnabled(false);
    load();
    foundation::processPendingEvents(1);
    if (extraction::condFormLoaded()) // a new form opens on its first tab
        extraction::condForm().SSTab1()->setCurrentIndex(0);
    screen->show();
    f12->setEnabled(true);
    foundation::processPendingEvents(1);
    foundation::SP_FocusFirstTagged(screen);
}

ClickLabel* placeLink(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
                      int height) {
    auto* link = new ClickLabel(name, text, parent);
    link->setGeometry(tw(left), tw(top), tw(width), tw(height));
    showAsLink(link);
    return link;
}

QWidget* placeClickHint(QWidget* form, int left, int top) {
    auto* hint = new QWidget(form);
    hint->setObjectName("picHELP1");
    setBackColor(hint, kPaleYellow);
    hint->setGeometry(tw(left), tw(top), tw(5600), tw(330));
    auto* box = new QFrame(hint);
    box->setFrameShape(QFrame::Box);
    // The box is centred in the hint's height: 75 above, 180 for the box and 75 below make 330.
    // The text starts at 330, which is 60 to the right of the box's edge at 270.
    box->setGeometry(tw(90), tw(75), tw(180), tw(180));
    QLabel* text =
        ui::placeLabel(hint, "Label10", QStringLiteral("内の言葉をｸﾘｯｸするとその値を入力できます"), 330, 0, 5200, 330);
    text->setFont(screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
    // Starts hidden; connectIndexChoice ties its showing to the focus of the field.
    hint->hide();
    return hint;
}

QWidget* placeChoicePanel(QWidget* frame, int top, int width) {
    auto* panel = new QWidget(frame);
    panel->setObjectName("Picture5");
    panel->setGeometry(tw(1000), tw(top), tw(width), tw(520));
    return panel;
}

ClickLabel* placeChoiceLabel(QWidget* panel, const char* name, const QString& text, int left, int width) {
    auto* label = new ClickLabel(name, text, panel);
    label->setGeometry(tw(left), tw(60), tw(width), tw(400));
    return label;
}

// The field is the context object of these connections, so Qt drops them when it is destroyed.
// Each value must be Latin-1 text.
void connectIndexChoice(ui::ImText* field, QWidget* hint,
                        std::initializer_list<std::pair<ClickLabel*, const char*>> choices) {
    QObject::connect(field, &ui::ImText::keyStroke, field,
                     [field](int key) { foundation::SP_AutoTabWhenFull(field, key); });
    for (const auto& [label, value] : choices) {
        // The text is copied into the lambda, which outlives the `choices` list.
        const QString text = QString::fromLatin1(value);
        QObject::connect(label, &ClickLabel::clicked, field, [field, text] {
            // The labels are separate widgets and still react to clicks while the field is
            // disabled, so the test has to be made here.
            if (!field->isEnabled())
                return;
            field->SetText(text);
            foundation::SP_SafeSetFocus(field);
        });
    }
    ui::showWhileFocused(field, hint);
}

void setBoxEditable(QWidget* box, bool editable) {
    box->setEnabled(editable);
    setBackColor(box, editable ? QColor(Qt::white) : disabledBoxColor());
}

// Setting the text of a field can run a change handler that empties the memo, as the one for the
// member number does. So the memo is read before SetText and put back after it. If the text is
// already formatted, nothing is set and no handler runs.
void reformatKeepingMemo(ui::ImText* field, QLabel* memo, const QString& formatted) {
    if (formatted == field->Text())
        return;
    const QString kept = memo->text();
    field->SetText(formatted);
    memo->setText(kept);
}

} // namespace tmv::customers
