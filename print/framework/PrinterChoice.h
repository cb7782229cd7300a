// The printer choice window `FRM_P3keis3` ("プリンターの選択", opened from the
// preview's "プリンタ選択") and the print-settings window `FRM_PrnSet` ("印刷の
// 設定", opened by the DM address printing).
//
// Both change only the program's printer and the user's saved choice
// (PrinterSettings.h); the system's default printer is never touched and no
// command line is ever built. "プリンタの設定" shows Qt's page set-up dialog
// for the current printer.
#pragma once

#include <QDialog>

#include <functional>

#include <string>
#include <vector>

class QFont;
class QLabel;
class QListWidget;
class QPushButton;

namespace tmv::print {

// The frame of the print windows (these two and the DM address print's
// dialog): object name, caption, a title bar without buttons, the font.
void setUpPrintWindow(QDialog& dialog, const char* name, const QString& caption, const QFont& font);
// A named push button that never becomes the window's default.
QPushButton* dialogButton(QWidget* parent, const char* name, const QString& caption);

class FRM_P3keis3 : public QDialog {
    Q_OBJECT

public:
    explicit FRM_P3keis3(QWidget* parent = nullptr);
    // Fills `lstPrn` and selects the current printer.
    void fill(const std::vector<std::string>& names, const std::string& current);
    // "RUN" after 選択, "CAN" after キャンセル or Esc (the hidden `lblFunc`).
    std::string result() const;
    std::string chosen() const;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    QListWidget* lstPrn;
    QLabel* lblFunc;
};

class FRM_PrnSet : public QDialog {
    Q_OBJECT

public:
    explicit FRM_PrnSet(QWidget* parent = nullptr);
    // The first view for the program's current printer (`strCurPrinter`).
    void prepare(const std::string& currentPrinter);
    std::string currentPrinter() const { return strCurPrinter; }
    // Test seam: what "プリンタの設定" opens (default: Qt's page set-up
    // dialog for the printer).
    void setPreferencesAction(std::function<void(const std::string&)> action) {
        preferences_ = std::move(action);
    }

    void listPrinters(); // cmdPrnSel
    void choose();       // cmdSenSen, double click
    void cancelList();   // cmdSenCan
    void preferences();  // cmdDOS

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    // `lblNowPrinter`: the printer's name, or where the PDF files go when
    // printing goes to files.
    void showCurrentPrinter();
    std::string strCurPrinter;
    std::function<void(const std::string&)> preferences_;
    QLabel* lblNowPrinter;
    QListWidget* lstPrnSel;
    QPushButton *cmdDOS, *cmdEsc, *cmdPrnSel, *cmdSenSen, *cmdSenCan;
};

} // namespace tmv::print
