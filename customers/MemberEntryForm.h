// The member-number entry screen FRM_TMVA0101 of the customer registration
// program: the member number, the favourite-shop digits (terminals whose
// numbers lead with them), the list mode, and the buttons that open, list,
// print or leave. The window formats what is typed; the program
// (customers/Registration.h) runs the commands of its buttons.
#pragma once

#include "customers/RegistrationCore.h"
#include "customers/RegistrationWidgets.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace tmv::ui {
class FunctionKeys;
class ImText;
} // namespace tmv::ui

namespace tmv::customers {

class FRM_TMVA0101 : public MainForm {
    Q_OBJECT

public:
    explicit FRM_TMVA0101(QWidget* parent = nullptr);
    ~FRM_TMVA0101() override;

    // The terminal whose member numbers the screen formats.
    void setTerminal(const TerminalKind& terminal);
    const TerminalKind& terminal() const { return terminal_; }
    // Shows the favourite-shop digits exactly for terminal kind 2 with flag 1.
    void showShopDigitsBox(bool shown);

    // The member number as the field holds it, and set by the program (which
    // empties the name label, as typing does).
    std::string memberNo() const;
    void setMemberNo(const std::string& number);
    void setCustomerName(const std::string& name);

    // Whether the member number was left without one: the field is blank, or
    // it holds what the leave processing made of a blank field.
    bool memberNoBlank() const;

    // The leave processing of the member-number field and the shop-digits field.
    void formatMemberNo();
    void formatShopDigits();

    ui::ImText* txtKaiBan;
    ui::ImText* txtYoku;
    ui::ImText* txtJyunb;
    QLabel* lblFrmmemo;
    QWidget* picYoku;
    QWidget* picHELP1;
    ClickLabel* lbl1Jyunb;
    ClickLabel* lbl2Jyunb;
    ClickLabel* lbl3Jyunb;
    QPushButton* cmdF2;
    QPushButton* cmdF4;
    QPushButton* cmdF7;
    QPushButton* cmdF8;
    QPushButton* cmdF9;
    QPushButton* cmdF10;
    QPushButton* cmdF11;
    QPushButton* cmdF12;
    QPushButton* cmdEsc;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TerminalKind terminal_;
    ui::FunctionKeys* keys_;
    bool leftBlank_ = false; // the last leave processing formatted a blank field
};

} // namespace tmv::customers
