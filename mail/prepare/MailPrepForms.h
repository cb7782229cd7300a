// The windows of the mail preparation program TMVL010: the number screen
// FRM_TMVL0101, the edit screen FRM_TMVL0102, the body editor FRM_TMVL0105
// with its two mobile previews, the body-copy window FRM_TMVL0103, the
// signature window FRM_TMVL0104, the copy screen FRM_TMVL0106 and the help
// windows FRM_Help1, FRM_Help2 and FRM_Help3. The windows lay out their
// controls and format what is typed; the program (MailPrep.h) runs the
// commands of their buttons.
#pragma once

#include "customers/RegistrationWidgets.h"
#include "mail/prepare/MailScreens.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ImDate.h"
#include "platform/ui/ImText.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include <string>

namespace tmv::mail {

using customers::ClickLabel;
using customers::MainForm;

// A multi-line body box. Its maximum length counts CP932 bytes of the text as
// it is saved (a line break counts 2, CR LF); typing, pasting or dropping text
// that would not fit, or characters CP932 cannot hold, is refused with a beep
// and nothing of it is taken. Text set by the program is taken as it is.
class BodyBox : public QPlainTextEdit {
    Q_OBJECT
    Q_PROPERTY(int MaxLength READ MaxLength WRITE SetMaxLength)
    Q_PROPERTY(QString Tag READ Tag WRITE SetTag)

public:
    explicit BodyBox(const char* name, QWidget* parent = nullptr);

    int MaxLength() const { return maxBytes_; }
    void SetMaxLength(int bytes) { maxBytes_ = bytes; }
    QString Tag() const { return tag_; }
    void SetTag(const QString& tag) { tag_ = tag; }
    // The text with CR LF line breaks (as the screens hand a body on).
    std::string bodyText() const;
    // Sets the text (any line breaks) without the user's limits.
    void setBodyText(const std::string& text);
    // CP932 bytes of the text as saved.
    int byteLength() const;

Q_SIGNALS:
    void refused(const QString& message);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    bool fits(const QString& insert) const;

    int maxBytes_ = 0;
    QString tag_;
};

// ---------------------------------------------------------------- number screen

class FRM_TMVL0101 : public MailNumberForm {
    Q_OBJECT

public:
    explicit FRM_TMVL0101(QWidget* parent = nullptr);

    ui::ImText* txtEmlBan;
    QLabel* lblFrmmemo;
    ui::ImText* txtJyunb;
    ClickLabel* lbl1Jyunb;
    ClickLabel* lbl2Jyunb;
    QWidget* picHELP1;
    QPushButton* cmdF2;
    QPushButton* cmdF5;
    QPushButton* cmdF7;
    QPushButton* cmdF8;
    QPushButton* cmdF10;
    QPushButton* cmdF11;
    QPushButton* cmdF12;
    QPushButton* cmdEsc;

private:
    ui::FunctionKeys* keys_;
};

// ---------------------------------------------------------------- edit screen

// The head of the edit and the copy screens: the title band with the mode
// label `lblKubun` on it, the notices, and the mail number `lblEmlBan` under
// its caption.
class MailHeadForm : public MainForm {
public:
    QLabel* lblKubun;
    QLabel* lblEmlBan;

protected:
    using MainForm::MainForm;
    void placeHead(int widthTwips, const QString& mode);
};

class FRM_TMVL0102 : public MailHeadForm {
    Q_OBJECT

public:
    explicit FRM_TMVL0102(QWidget* parent = nullptr);

    // The controls' states of a mode ("追加", "修正", "複写", "削除").
    void setMode(const std::string& mode);
    std::string mode() const { return mode_; }
    bool randomChosen() const;
    void chooseRandom(bool random);

    QLabel* LBLg1;
    ui::ImDate* imdKihYot;
    ui::ImText* txtKihMem;
    BodyBox* txtHonBun;
    QPushButton* cmdBig;
    ui::ImText* txtTyuYts;
    QRadioButton* optTyuOvf_1;
    QRadioButton* optTyuOvf_2;
    QPushButton* cmdF11;
    QLabel* lblNowKen;
    QListWidget* List1;
    QLabel* lblPrnDate;
    QLabel* lblPrnKaz;
    QWidget* picDEL;
    QPushButton* cmdF10;
    QWidget* picRUN;
    QPushButton* cmdF12;
    QPushButton* cmdEsc;
    QWidget* picHelp2;
    QWidget* picHelp3;
    ClickLabel* Label1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::string mode_;
    ui::FunctionKeys* keys_;
};

// ---------------------------------------------------------------- body editor

// A window with the grey side panel `Picture1` (the hard-copy icon and the
// title `Label1`), left through its `cmdEsc` only: Esc clicks it, the close
// box is refused. The window places `cmdEsc` and its other controls itself.
class SidePanelWindow : public QWidget {
    Q_OBJECT

public:
    QWidget* Picture1;
    QPushButton* cmdEsc = nullptr;

protected:
    SidePanelWindow(const char* name, const QString& caption, int widthTwips, int heightTwips,
                    int panelHeightTwips, const QString& title, QWidget* parent);
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

// The body editor; Esc clicks "戻る" only while it is enabled.
class FRM_TMVL0105 : public SidePanelWindow {
    Q_OBJECT

public:
    explicit FRM_TMVL0105(QWidget* parent = nullptr);

    BodyBox* txtHonBun;
    QLabel* Label3;
    QPlainTextEdit* txtKeitai01;
    QLabel* Label4;
    QPlainTextEdit* txtKeitai02;
    QPushButton* cmdSyoM;
    QPushButton* cmdCls;
    QPushButton* cmdCopy;
    QPushButton* cmdGetG;
    QPushButton* Command3;
    QPushButton* Command1;
    QPushButton* Command2;
    QLabel* lblMsg;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// ---------------------------------------------------------------- body copy and signature

// The layout of the body-copy and the signature windows: the side panel with
// the run button `cmdOk` and `cmdEsc` "キャンセル"; the list `List1`; the
// preview `txtHonBun`.
class ChooseTextWindow : public SidePanelWindow {
    Q_OBJECT

public:
    ChooseTextWindow(const char* name, const QString& caption, const QString& title,
                     const QString& runCaption, QWidget* parent = nullptr);

    QPushButton* cmdOk;
    QListWidget* List1;
    QPlainTextEdit* txtHonBun;
};

class FRM_TMVL0103 : public ChooseTextWindow {
    Q_OBJECT
public:
    explicit FRM_TMVL0103(QWidget* parent = nullptr);
};

class FRM_TMVL0104 : public ChooseTextWindow {
    Q_OBJECT
public:
    explicit FRM_TMVL0104(QWidget* parent = nullptr);
};

// ---------------------------------------------------------------- copy screen

class FRM_TMVL0106 : public MailHeadForm {
    Q_OBJECT

public:
    explicit FRM_TMVL0106(QWidget* parent = nullptr);

    ui::ImDate* imdKihYot;
    ui::ImText* txtKihMem;
    QPlainTextEdit* txtHonBun;
    QPushButton* cmdEsc;
    QPushButton* cmdF12;

private:
    ui::FunctionKeys* keys_;
};

// ---------------------------------------------------------------- help windows

// A picture drawn by the program (the help windows' explanations).
class HelpPicture : public QWidget {
    Q_OBJECT

public:
    enum class Kind { TextImport, Placeholders };
    HelpPicture(Kind kind, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_;
};

// FRM_Help1 (text import) and FRM_Help2 (placeholders): sizable windows whose
// picture takes the window's width and its height less the button row.
class HelpWindow : public QWidget {
    Q_OBJECT

public:
    HelpWindow(HelpPicture::Kind kind, QWidget* parent = nullptr);

    HelpPicture* imgHDCopy;
    QPushButton* Command1;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class FRM_Help1 : public HelpWindow {
    Q_OBJECT
public:
    explicit FRM_Help1(QWidget* parent = nullptr) : HelpWindow(HelpPicture::Kind::TextImport, parent) {}
};

class FRM_Help2 : public HelpWindow {
    Q_OBJECT
public:
    explicit FRM_Help2(QWidget* parent = nullptr) : HelpWindow(HelpPicture::Kind::Placeholders, parent) {}
};

// The placeholder preview ("本文確認").
class FRM_Help3 : public SidePanelWindow {
    Q_OBJECT

public:
    explicit FRM_Help3(QWidget* parent = nullptr);

    QLabel* lbl1;
    QPlainTextEdit* txtHonBun;
};

} // namespace tmv::mail
