// The pieces that the main windows of the mail programs (preparation,
// sending, web submission) share: the blue bars, the title band, and the
// mail-number box with its subject label and its list-start box, together
// with the pick list they lead to. The windows lay their boxes out
// themselves; these pieces only wire them and read them.
#pragma once

#include "customers/RegistrationWidgets.h"

#include <functional>
#include <string>

class QEvent;
class QLabel;
class QPlainTextEdit;

namespace tmv::db {
class Database;
}

namespace tmv::ui {
class ImText;
}

namespace tmv::mail {

// The two mobile previews right of a body box, 2700 twips wide from 12180:
// "中 １３行" (`Label3` over `txtKeitai01`, 11.25 point) and "小 １６行"
// (`Label4` over `txtKeitai02`, 9 point), wrapping anywhere. They mirror
// `body` at its every change; what is typed into them is replaced at the
// next change of the body. Each change copies the whole body twice.
struct MobilePreviews {
    QLabel* label13;
    QPlainTextEdit* box13;
    QLabel* label16;
    QPlainTextEdit* box16;
};
MobilePreviews placeMobilePreviews(QWidget* form, QPlainTextEdit* body);

// A main window with a mail-number box: typing in it empties the subject
// label; leaving it writes the number in five digits. The list-start box
// beside it ("1" from the first, "2" from the number on) tabs on when full,
// shows its hint while it has the focus and takes "1" or "2" from a click on
// its two labels (when it is enabled).
class MailNumberForm : public customers::MainForm {
public:
    std::string mailNo() const;
    // Sets the number box (its subject label is emptied, as typing does).
    void setMailNo(const std::string& number);
    void setSubject(const std::string& subject);
    // The leave handling of the number box: the whole number in five digits
    // ("00000" for anything that is not a number of at most nine digits).
    void formatMailNo();
    ui::ImText* numberBox() const { return number_; }
    ui::ImText* listStartBox() const { return listStart_; }

protected:
    explicit MailNumberForm(QWidget* parent = nullptr);
    // Wires the boxes once the window has made them; call it once, where the
    // window installs its other event filters. `autoTabNumber` lets the number
    // box tab on when full as well.
    void wireNumberBoxes(ui::ImText* number, QLabel* subject, ui::ImText* listStart,
                         customers::ClickLabel* first, customers::ClickLabel* after, QWidget* hint,
                         bool autoTabNumber);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ui::ImText* number_ = nullptr;
    QLabel* subject_ = nullptr;
    ui::ImText* listStart_ = nullptr;
    QWidget* hint_ = nullptr;
};

// F2 of a mail-number window: the pick list of mail numbers from the number
// box on, in the order of the list-start box (a blank or other value is
// refused with its message and the focus on the box). The chosen number goes
// into the number box, `subjectOf(number)` into the subject label, the focus
// to the window's first field. False when refused or nothing was chosen.
// Costs one query of the mail master and the list window's time.
bool pickMailNumber(MailNumberForm& form, db::Database& master,
                    const std::function<std::string(const std::string&)>& subjectOf);

} // namespace tmv::mail
