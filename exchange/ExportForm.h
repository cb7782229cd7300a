// The screen of the CSV export TMVC100 (FRM_TMVC1001): the available and the
// chosen items, the condition sources with the description of the current
// conditions, the output file, and the run (F12). Esc saves the screen values
// and the conditions and returns to the program that started it.
#pragma once

#include "exchange/CsvExport.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tmv::menus {
class InfoPanels;
}

namespace tmv::exchange {

class CondSourceHost;

class FRM_TMVC1001 : public QWidget {
    Q_OBJECT
public:
    explicit FRM_TMVC1001(QWidget* parent = nullptr);
    ~FRM_TMVC1001() override;

    QListWidget* List1() const { return list1_; }
    QListWidget* List2() const { return list2_; }
    QListWidget* List3() const { return list3_; }
    QLineEdit* txtOtFname() const { return path_; }
    CondSourceHost& conditions() { return *host_; }

    // SP_CsvExportLoadScreen: items, remembered screen values, conditions.
    void loadScreen();
    void refreshItemLists();
    void chooseItem();
    void unchooseItem();
    void chooseAll();
    void clearAll();
    void browse();
    // "OK" or "NG" (after the message).
    std::string checkInput();
    // F12.
    void run();
    // Esc: saves and returns to the caller; the process ends.
    [[noreturn]] void quit();
    // The saving half of quit (tests call it alone).
    void saveOnLeave();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    std::vector<std::string> chosenCaptions() const;

    std::vector<CsvExportItem> items_;
    std::unique_ptr<CondSourceHost> host_;
    QListWidget* list1_;
    QListWidget* list2_;
    QListWidget* list3_;
    QLineEdit* path_;
    QPushButton* cmdF12_;
    std::unique_ptr<menus::InfoPanels> panels_;
    std::string folder_; // remembered for the save dialog
    std::string name_;
};

// The start routine of TMVC100 (not in mode "MN": it needs the marker).
int runCsvExportProgram(const std::function<void(FRM_TMVC1001&)>& afterShow = {});

} // namespace tmv::exchange
