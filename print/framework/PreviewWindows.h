// The two preview windows, the engine's "SCR" device: `FRM_P3keis1` (full
// preview: zoom, scrolling, page buttons, print, break, debug panel) and
// `FRM_P3keishg` (small portrait window for postcards: page buttons, print,
// close). Both carry the same named controls, since the engine reaches them
// by name (`YOUSI`, `MOTHER`, `IMAPAGE`, `cmdPrint`, `cmdMAEPAGE`,
// `cmdNEXTPAGE`, `cmdBreak`, `picDEBUG`, `cboKANKAKU`, `chkSYOUSAI`).
//
// The paper `YOUSI` is a QImage at 96 dots per inch × zoom, which the engine
// draws into (every stroke ANDed with what is there) and the window shows.
// At each page end the engine shows the window and waits in it until a
// button answers (next page, break, dump); the buttons call back into the
// engine meanwhile (older pages, zoom, print one page).
#pragma once

#include "print/framework/PrintParms.h"

#include <QEventLoop>
#include <QImage>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QRubberBand;
class QScrollArea;

namespace tmv::print {

class PaperView;

class PreviewForm : public QWidget {
    Q_OBJECT

public:
    // The paper image the engine draws into.
    QImage& paper() { return paper_; }
    double paperZoom() const { return paperZoom_; }
    // A new white paper of `widthMm` × `lengthMm` at a zoom percentage.
    void resizePaper(int widthMm, int lengthMm, double zoom);
    void clearPaper();
    void paperChanged(); // the engine drew: show it

    void setPageLabel(int page); // "###頁"
    void setPrevEnabled(bool on);
    void fillIntervals(); // cboKANKAKU: 1 to 30, text "5"
    void applyButtons(const P3PageEnv& env);
    void setMaximizeOnShow(bool on) { maximize_ = on; }
    // The hidden detail switch `chkSYOUSAI`, set by the engine at every job.
    void setDetailChecked(bool on);

    // Shows the window and waits until a button answers.
    void waitForAnswer();
    // Ends the wait: the window hides.
    void answered();
    bool waiting() const { return loop_.isRunning(); }

    double motherWidthTwips() const;
    double motherHeightTwips() const;
    QString zoomText() const;

    // Named controls, for the engine and for tests.
    QPushButton* button(const char* name) const;
    QLabel* label(const char* name) const;

protected:
    PreviewForm(bool small, QWidget* parent = nullptr);
    void keyPressEvent(QKeyEvent* e) override;
    // Closed by the window manager: the wait ends without an answer.
    void closeEvent(QCloseEvent* e) override;

    // Button actions.
    void zoomStep(int delta);
    void zoomTo(double zoom, bool resetPosition);
    void printShown();
    void breakJob();
    void next();
    void previous();
    void jumpTo(int part);
    void grid();
    void margin();
    void clip();
    void fullScreen();
    void restoreFromFullScreen();
    void paperMouse(QMouseEvent* e, bool press);

    bool small_;
    QImage paper_;
    double paperZoom_ = 100;
    QEventLoop loop_;
    bool maximize_ = true;
    QString captionAtLoad_;
    int panelWidth_ = 88;

    QScrollArea* MOTHER = nullptr;
    PaperView* YOUSI = nullptr;
    QRubberBand* KAKOI = nullptr;
    QFrame* SIREI = nullptr;
    QLabel* lblZoom = nullptr;
    QLabel* IMAPAGE = nullptr;
    QCheckBox* chkSYOUSAI = nullptr;
    QFrame* picDEBUG = nullptr;
    QComboBox* cboKANKAKU = nullptr;
    QCheckBox *chkTATE = nullptr, *chkYOKO = nullptr, *chkMT = nullptr, *chkMY = nullptr;
    QLabel *lblX = nullptr, *lblY = nullptr;

    friend class PaperView;
};

class FRM_P3keis1 : public PreviewForm {
    Q_OBJECT
public:
    explicit FRM_P3keis1(QWidget* parent = nullptr) : PreviewForm(false, parent) {}
};

class FRM_P3keishg : public PreviewForm {
    Q_OBJECT
public:
    explicit FRM_P3keishg(QWidget* parent = nullptr) : PreviewForm(true, parent) {}
};

} // namespace tmv::print
