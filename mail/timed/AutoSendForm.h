// The status window of the tray-resident sender TMVL200 and its tray icon.
#pragma once

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

class QSystemTrayIcon;
class QMenu;

namespace tmv::mail {

class FRM_TMVL2001 : public QWidget {
    Q_OBJECT

public:
    explicit FRM_TMVL2001(QWidget* parent = nullptr);
    ~FRM_TMVL2001() override;

    QLabel* lblStsKidouJikoku;
    QLabel* lblNow;
    QLabel* lblD1;
    QLabel* lblD2;
    QLabel* lblStsKeika;
    QLabel* lblStsUkeno;
    QLabel* lblStsSndSu;
    QLabel* lblStsErSSu;
    QLabel* lblStsZanSu;
    QLabel* lblNowE;
    QLabel* lbl5fun;
    QLabel* lblImaJky;
    QListWidget* List2;
    QPushButton* Command6;
    QPushButton* cmdEnd;

    // SP_TrayIconAdd / Swap / Remove: the icon in the tray where there is one.
    void trayIconAdd();
    void trayIconSwap();
    void trayIconRemove();
    bool hasTray() const;
    QSystemTrayIcon* trayIcon() const { return tray_; }

    // "トレイへ格納": hidden into the tray, or minimised where there is none.
    void putAway();
    // SP_StatusWindowShow.
    void showStatus();

private:
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* menu_ = nullptr;
};

} // namespace tmv::mail
