// The warning window FRM_CHKERR that the address checks show when an e-mail
// address is found in the known-bad-address list: correct the address,
// accept it this time, or accept it and stop warning about it.
#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QPushButton;
class QRadioButton;

namespace tmv::foundation {

class FRM_CHKERR : public QDialog {
    Q_OBJECT
public:
    explicit FRM_CHKERR(QWidget* parent = nullptr);

    // Filled by the caller before showing the window.
    void setAddress(const std::string& address); // lblADDR
    void setErrorText(const std::string& text);  // lblErNai
    void setErrorTime(const std::string& text);  // lblErYMD
    // The choice: 1 correct the address, 2 accept it this time, 3 accept it
    // and stop warning about it.
    int choice() const;
    void setChoice(int choice);

    // F12: hides the window; it stays loaded with the choice made.
    void runClicked();

    // The window has no cancel button: Esc and the window's close do nothing.
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* lblADDR_;
    QLabel* lblErNai_;
    QLabel* lblErYMD_;
    QRadioButton* opt1_;
    QRadioButton* opt2_;
    QRadioButton* opt3_;
    QPushButton* cmdF12_;
};

// The one warning window of the process (made on first use, then kept, so the
// next warning starts with the choice left last time).
FRM_CHKERR& chkErrForm();

// Fills the window, shows it modally and answers the choice (1, 2 or 3).
int SP_ShowAddrErrWarning(const std::string& address, const std::string& errorText,
                          const std::string& errorTime);

} // namespace tmv::foundation
