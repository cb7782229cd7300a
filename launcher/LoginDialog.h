// The login dialog `FRM_PASSWORD` and the login road `SP_LoginDialog`.
// Enter moves from the ID to the password and, in the password field, runs
// the login (one key, as a clerk expects); Esc cancels.
#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QPushButton;

namespace tmv::ui {
class ImText;
}

namespace tmv::launcher {

class FRM_PASSWORD : public QDialog {
    Q_OBJECT
public:
    explicit FRM_PASSWORD(QWidget* parent = nullptr);

    ui::ImText* idField() const { return txtID_; }
    ui::ImText* passwordField() const { return txtPASWRD_; }
    // "OK" (実行) or "CAN" (ｷｬﾝｾﾙ, Esc).
    const std::string& result() const { return result_; }

    // Shows the dialog modally with the ID put in; answers the result. The
    // dialog is only hidden afterwards, so the fields keep what was typed.
    std::string ask(const QString& storedId);
    // While no user is registered, one line under the fields says how to
    // get in (any ID with the maintenance master word of the settings file;
    // the word itself is never shown); the dialog widens to hold it.
    void showFirstLoginHint(bool show);
    QLabel* firstLoginHint() const { return lblFirst_; }

protected:
    void reject() override;
    void showEvent(QShowEvent* e) override;

private:
    void finish(const char* result);

    ui::ImText* txtID_;
    ui::ImText* txtPASWRD_;
    QPushButton* cmdRUN_;
    QPushButton* cmdCAN_;
    QLabel* lblFirst_;
    std::string result_ = "CAN";
};

// `SP_LoginDialog`: "OK", "CAN" or a refusal text. With mode "WRT" a
// successful login is recorded in the ID file (the process ends with the
// message when that file cannot be written).
std::string SP_LoginDialog(FRM_PASSWORD& dialog, const std::string& mode);

} // namespace tmv::launcher
