// The windows of the shop-settings program TMVE010: the shop-number screen
// FRM_TMVE0101, the shop edit screen FRM_TMVE0102 with the sender mail
// settings, the password re-entry FRM_PASSWORDHen and the help on ports and
// authentication FRM_TMVE0103. The windows format and show; the program
// (settings/ShopSettings.h) runs the commands of their buttons.
#pragma once

#include "customers/RegistrationWidgets.h"
#include "settings/ShopSettingsCore.h"

#include <QDialog>
#include <QWidget>

#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace tmv::ui {
class ImText;
enum class CharType;
} // namespace tmv::ui

namespace tmv::settings {

class FRM_TMVE0101 : public customers::MainForm {
    Q_OBJECT
public:
    explicit FRM_TMVE0101(QWidget* parent = nullptr);

    // The shop-number field's leave processing: "7" becomes "0007"; an empty
    // field stays empty.
    void formatShopNo();

    ui::ImText* txtShpCod;
    QLabel* lblFrmmemo;
    ui::ImText* txtJyunb;
    customers::ClickLabel* lbl1Jyunb;
    customers::ClickLabel* lbl2Jyunb;
    QWidget* picHELP1;
    QPushButton* cmdF2;
    QPushButton* cmdF7;
    QPushButton* cmdF8;
    QPushButton* cmdF10;
    QPushButton* cmdF11;
    QPushButton* cmdF12;
    QPushButton* cmdEsc;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class FRM_TMVE0102 : public customers::MainForm {
    Q_OBJECT
public:
    explicit FRM_TMVE0102(QWidget* parent = nullptr);

    ShopEditValues values() const;
    void setValues(const ShopEditValues& values);
    // The mode word: "削除" locks every field and offers only the delete
    // button; "追加" and "修正" open the fields and offer the save.
    void setMode(std::string_view modeWord);
    // The debug button, shown in debug mode only.
    void showDemoButton(bool shown);
    // The entry field of a check's failure.
    QWidget* fieldOf(ShopField field) const;

    QLabel* lblShpCod;
    QLabel* lblKubun;
    ui::ImText* txtShpNam;
    ui::ImText* txtShpZip1;
    ui::ImText* txtShpZip2;
    ui::ImText* txtShpAd1;
    ui::ImText* txtShpAd2;
    ui::ImText* txtShpAd3;
    ui::ImText* txtShpDw1;
    ui::ImText* txtShpDw2;
    ui::ImText* txtShpMem;
    ui::ImText* txtEmaSMP;
    ui::ImText* txtEmaAdr;
    ui::ImText* txtPORT2008;
    QRadioButton* optSMTP1;
    QRadioButton* optSMTP2;
    QRadioButton* optSMTP0;
    ui::ImText* txtEmaPOP;
    ui::ImText* txtEmaPsw;
    QPlainTextEdit* txtEmaSym;
    QPushButton* cmdF2;
    QPushButton* cmdF3;
    QPushButton* Command1;
    QPushButton* cmdF12;
    QPushButton* cmdF10;
    QPushButton* cmdEsc;
    QPushButton* cmdDemo;
    QWidget* picRUN;
    QWidget* picDEL;
    QWidget* picHelpHan;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One captioned entry line: the caption at the box's left, the entry at
    // `fieldLeft`; the caption stands 30 twips below the entry's top.
    struct FieldLine {
        const char* label;
        const char* caption;
        ui::ImText* FRM_TMVE0102::*field;
        const char* name;
        int maxBytes;
        ui::CharType type;
        int top; // of the entry, in twips
        int width;
    };
    std::vector<QLabel*> addFieldLines(QWidget* box, int fieldLeft, int captionWidth,
                                       std::initializer_list<FieldLine> lines);
    std::vector<QWidget*> lockable() const;
};

// The password re-entry: the typed password must be typed once more.
class FRM_PASSWORDHen : public QDialog {
    Q_OBJECT
public:
    explicit FRM_PASSWORDHen(QWidget* parent = nullptr);
    // Empties the field and shows the dialog modally: "OK" or "CAN".
    std::string ask();
    std::string entered() const;

    ui::ImText* txtEmaPsw;
    QPushButton* cmdRUN;
    QPushButton* cmdCAN;

protected:
    void reject() override;

private:
    std::string result_ = "CAN";
};

// The help on ports and SMTP authentication, shown beside the edit screen.
class FRM_TMVE0103 : public QWidget {
    Q_OBJECT
public:
    explicit FRM_TMVE0103(QWidget* parent = nullptr);

    QLabel* linkLabel;
    QPushButton* cmdClose;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The password fields show one "*" per character.
void maskWithAsterisks(QWidget* field);

} // namespace tmv::settings
