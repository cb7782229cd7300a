/*
 * Wires the number box, subject label and list-start box that a window has created, and runs the
 * pick list that fills them. The subject belongs to the number shown, so a change of the number's
 * text empties it, and code that sets both must set the number first. Focus events reach the form
 * through its event filter, which formats the number on leaving and toggles the hint. The body
 * previews stand apart from this and depend only on the body box's change signal.
 */
#include "mail/prepare/MailScreens.h"

#include "extraction/PickList.h"
#include "foundation/Focus.h"
#include "foundation/HardCopy.h"
#include "foundation/TextChecks.h"
#include "foundation/TextUtil.h"
#include "mail/prepare/MailMaster.h"
#include "platform/ui/ImText.h"

#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>

namespace tmv::mail {

MobilePreviews placeMobilePreviews(QWidget* form, QPlainTextEdit* body) {
    auto preview = [form](const char* name, double points, int top) {
        auto* box = new QPlainTextEdit(form);
        box->setObjectName(name);
        box->setFont(ui::screenFont(QStringLiteral("ＭＳ 明朝"), points));
        box->setTabChangesFocus(true);
        box->setWordWrapMode(QTextOption::WrapAnywhere);
        box->setGeometry(ui::tw(12180), ui::tw(top), ui::tw(2700), ui::tw(3105));
        return box;
    };
    MobilePreviews p;
    p.label13 = ui::placeLabel(form, "Label3", QStringLiteral("中 １３行"), 12180, 30, 2700, 300);
    p.box13 = preview("txtKeitai01", 11.25, 330);
    p.label16 = ui::placeLabel(form, "Label4", QStringLiteral("小 １６行"), 12180, 3570, 2700, 300);
    p.box16 = preview("txtKeitai02", 9, 3840);
    // The struct is captured by value because `p` is a local; `form` as context ends the
    // connection when the form is destroyed. The previews stay empty until the first change, so
    // place them before the body is filled.
    QObject::connect(body, &QPlainTextEdit::textChanged, form, [body, p] {
        const QString text = body->toPlainText();
        p.box13->setPlainText(text);
        p.box16->setPlainText(text);
    });
    return p;
}

// ---------------------------------------------------------------- mail-number window

MailNumberForm::MailNumberForm(QWidget* parent) : MainForm(parent) {}

std::string MailNumberForm::mailNo() const {
    return number_->Text().toStdString();
}

void MailNumberForm::setMailNo(const std::string& number) {
    number_->SetText(QString::fromStdString(number));
    // Needed when the same number is set again: the text does not change then, so textChanged
    // would not empty the label.
    subject_->clear();
}

void MailNumberForm::setSubject(const std::string& subject) {
    subject_->setText(QString::fromStdString(subject));
}

void MailNumberForm::formatMailNo() {
    const std::string digits = number_->Text().trimmed().toStdString();
    std::int64_t value = 0;
    // Nine digits at most keep std::stoll from throwing on overflow. " 42 " is trimmed and gives
    // 42, while "4a", an empty box or ten digits leave the value at 0.
    bool number = !digits.empty() && digits.size() <= 9;
    for (char c : digits)
        number = number && c >= '0' && c <= '9';
    if (number)
        value = std::stoll(digits);
    const QString formatted = QString::fromStdString(mail::formatMailNo(value));
    if (formatted != number_->Text())
        number_->SetText(formatted);
}

// The other methods dereference these pointers unchecked, so this must run before any of them. A
// second call would double the connections.
void MailNumberForm::wireNumberBoxes(ui::ImText* number, QLabel* subject, ui::ImText* listStart,
                                     customers::ClickLabel* first, customers::ClickLabel* after,
                                     QWidget* hint, bool autoTabNumber) {
    number_ = number;
    subject_ = subject;
    listStart_ = listStart;
    hint_ = hint;
    connect(number, &QLineEdit::textChanged, this, [this] { subject_->clear(); });
    if (autoTabNumber)
        connect(number, &ui::ImText::keyStroke, this,
                [this](int key) { foundation::SP_AutoTabWhenFull(number_, key); });
    connect(listStart, &ui::ImText::keyStroke, this,
            [this](int key) { foundation::SP_AutoTabWhenFull(listStart_, key); });
    auto choose = [this](const char* value) {
        if (!listStart_->isEnabled())
            return;
        listStart_->SetText(QString::fromLatin1(value));
        foundation::SP_SafeSetFocus(listStart_);
    };
    connect(first, &customers::ClickLabel::clicked, this, [choose] { choose("1"); });
    connect(after, &customers::ClickLabel::clicked, this, [choose] { choose("2"); });
    number->installEventFilter(this);
    listStart->installEventFilter(this);
}

// Acts on the focus change and still hands the event to the base class, so the box gets its normal
// focus handling.
bool MailNumberForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == number_ && event->type() == QEvent::FocusOut)
        formatMailNo();
    if (watched == listStart_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        hint_->setVisible(event->type() == QEvent::FocusIn);
    return MainForm::eventFilter(watched, event);
}

bool pickMailNumber(MailNumberForm& form, db::Database& master,
                    const std::function<std::string(const std::string&)>& subjectOf) {
    std::string result;
    foundation::SP_CheckAllowedValue(form.listStartBox(), "12", "NULLNG", result);
    if (result == "NG")
        return false;
    extraction::BrsM6Param param;
    param.start = form.mailNo();
    param.mode = foundation::SP_ToIntSafe(foundation::plainTrim(form.listStartBox()->Text().toStdString()));
    extraction::SP_BrsM6Show(param, master);
    if (param.state != extraction::kPickChosen)
        return false;
    // The number goes in before the subject, since setting it empties the label. A cancelled list
    // returns earlier and leaves both as they were.
    form.setMailNo(param.picked);
    form.setSubject(subjectOf(param.picked));
    foundation::SP_FocusFirstTagged(&form);
    return true;
}

} // namespace tmv::mail
