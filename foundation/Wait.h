// The wait and progress windows: shown without blocking by the code that does
// a long step, which writes texts into their labels and lets the screen
// repaint (QCoreApplication::processEvents) between steps. None has buttons
// and the user cannot close them.
//
// Each window exists once per program: `instance()` loads it on first use
// (placing it centred on the screen), hiding keeps it with its texts, and
// `unload()` destroys it, so that the next use loads and places it afresh.
//
//   ItiJyunB    "一覧準備中"  while a pick list reads its rows
//   Tyu_OMatI   "抽出中"      the extraction run; its step text goes into lblKen
//   OMATI_LONG  "準備中"      longer steps, three lines of text; opens higher
//   KEIKADS2    "経過表示"    a loop over rows: task text, count text, bar, animation
//
// DbBusyWait puts OMATI_LONG up while a database statement waits for another
// PC or program to free the database.
#pragma once

#include "foundation/WaitCore.h"
#include "platform/db/Database.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tmv::foundation {

// What the four windows share: fixed size (given in twips), no control box,
// placement on load, no closing by the user.
class WaitWindow : public QWidget {
    Q_OBJECT

protected:
    WaitWindow(const QString& caption, int widthTwips, int heightTwips, bool inTaskBar, QWidget* parent);
    // Centres the window on its screen, the top multiplied by topFactor.
    void placeOnScreen(double topFactor = 1.0);
    void closeEvent(QCloseEvent* event) override;
};

class ItiJyunB : public WaitWindow {
    Q_OBJECT

public:
    explicit ItiJyunB(QWidget* parent = nullptr);
    static ItiJyunB& instance();
    static void unload();

    QLabel* Label1() const { return label1_; }

private:
    QLabel* label1_;
};

class Tyu_OMatI : public WaitWindow {
    Q_OBJECT

public:
    explicit Tyu_OMatI(QWidget* parent = nullptr);
    static Tyu_OMatI& instance();
    static void unload();

    QLabel* msg() const { return msg_; }
    QLabel* lblKen() const { return lblKen_; }

private:
    QLabel* msg_;
    QLabel* lblKen_;
};

class OMATI_LONG : public WaitWindow {
    Q_OBJECT

public:
    explicit OMATI_LONG(QWidget* parent = nullptr);
    static OMATI_LONG& instance();
    static void unload();

    QLabel* lblMsg1() const { return lblMsg1_; }
    QLabel* lblMsg2() const { return lblMsg2_; }
    QLabel* lblMsg3() const { return lblMsg3_; }

private:
    QLabel* lblMsg1_;
    QLabel* lblMsg2_;
    QLabel* lblMsg3_;
};

class KEIKADS2 : public WaitWindow {
    Q_OBJECT

public:
    // Chooses its animation at random when loaded.
    explicit KEIKADS2(QWidget* parent = nullptr);
    explicit KEIKADS2(KeikaAnimation::Kind kind, QWidget* parent = nullptr);
    static KEIKADS2& instance();
    static void unload();

    QLabel* lblKey() const { return lblKey_; }
    const QLabel* lblKensu() const { return lblKensu_; } // written through setKensu
    QProgressBar* proBAR() const { return proBAR_; }
    QLabel* kore() const { return kore_; }

    // Writes the count text into lblKensu; a text other than the one shown
    // advances the animation (driven by the bar's value, also when the bar is hidden).
    void setKensu(const QString& text);

    const KeikaAnimation& animation() const { return animation_; }

    // A loop that may be stopped between items offers the button "中止"
    // (cmdCancel, also Esc) below the bar; the loop asks cancelRequested()
    // between items (it turns true once pressed, until the window is unloaded).
    // Off when loaded.
    void setCancellable(bool on);
    bool cancelRequested() const { return cancelRequested_; }
    QPushButton* cmdCancel() const { return cmdCancel_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showPicture();
    QPushButton* cmdCancel_ = nullptr;
    bool cancelRequested_ = false;

    QLabel* lblKey_;
    QLabel* lblKensu_;
    QProgressBar* proBAR_;
    QLabel* kore_;
    KeikaAnimation animation_;
    std::string shownPicture_;
};

// While it lives (around a save of a screen), a database statement of this
// thread that waits for a database locked by another PC or program shows
// OMATI_LONG ("しばらくお待ち下さい", "データベース使用中") once it has waited
// kShowAfterMs, and lets the screen repaint while it waits (user input is
// held back). The window goes when the DbBusyWait ends. The wait itself, and
// the Japanese message when it runs out, belong to the db layer.
class DbBusyWait {
public:
    static constexpr int kShowAfterMs = 200;
    DbBusyWait();
    ~DbBusyWait();
    DbBusyWait(const DbBusyWait&) = delete;
    DbBusyWait& operator=(const DbBusyWait&) = delete;

private:
    static void observe(void* self, int waitedMs);
    db::BusyObserverSlot previous_;
    bool shown_ = false;
    QPointer<QWidget> active_; // the window that had the focus, given it back at the end
};

} // namespace tmv::foundation
