// The screen hard copy: a click on a screen's hard-copy picture captures that
// screen, shows it in the preview window FRM_HDCOPY ("ハードコピー") and, on
// request, prints it on one landscape page with the date and time of
// printing. From the preview the user can choose another printer, or print
// instead the picture that is in the clipboard.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QImage>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QWidget;

namespace tmv::foundation {

// The program's current printer, kept for the rest of the run (also for later
// hard copies). An output file, when set by the program's print settings,
// takes the page as a PDF file instead of a printer.
struct PrinterChoice {
    std::string printerName; // empty: the system's default printer
    std::string outputFile;  // empty: print on the printer
};
PrinterChoice& currentPrinter();

// The names of the installed printers, in the system's order.
std::vector<std::string> installedPrinterNames();
// Replace the printer list for this process (tests); an empty hook restores it.
void setPrinterListHook(std::function<std::vector<std::string>()> hook);

// The clock of the hard copy's date and time (tests set it; an empty hook
// restores the system clock).
void setHardCopyClock(std::function<QDateTime()> clock);
QDateTime hardCopyNow();
// "YYYY/MM/DD HH:MM:SS"
QString hardCopyStamp(const QDateTime& at);

// Prints the picture on one landscape page of the current printer: the date
// and time at the top right, the picture from the top left. Answers "" when
// printed, else the reason in Japanese.
std::string printHardCopy(const QImage& picture, const QDateTime& printedAt);

class FRM_HDCOPY : public QDialog {
    Q_OBJECT
public:
    explicit FRM_HDCOPY(QWidget* parent = nullptr);

    // Shows the picture stretched into the preview with the date and time,
    // the outcome "CANCEL".
    void showPicture(const QImage& picture, const QDateTime& at);
    // "OK" print, "CAN" or "CANCEL" no print.
    QString state() const;
    bool clipboardWanted() const { return clipboardWanted_; }

    // The buttons' actions.
    void printClicked();
    void exitClicked();
    void clipClicked();
    void SP_ListPrinters();
    void SP_ChoosePrinter();
    void closePrinterPanel();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* lblDate_;
    QLabel* lblState_;
    QLabel* imgPRE_;
    QWidget* picPrnSel_;
    QListWidget* lstPrnSel_;
    bool clipboardWanted_ = false;
};

// The hard copy of one screen (the click of its hard-copy picture).
void SP_HardCopyForm(QWidget* form);
// The hard-copy icon (16 x 16), a printer drawn by code: a picture read from
// a file would make Qt load every image-format plugin at the first screen.
QPixmap hardCopyIcon();
// The small hard-copy picture `imgHDCopy` of a screen: a flat button whose
// click makes the hard copy of the screen. The caller places it.
QWidget* makeHardCopyPicture(QWidget* form);
// The hard copy of the picture in the clipboard (the preview's clipboard
// button); a message when the clipboard holds no picture.
void SP_HardCopyClipboard();

} // namespace tmv::foundation
