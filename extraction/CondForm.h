// The condition form FRM_DMSentk1 ("抽出条件の設定"), on which the user tells a
// program which customers to work on, and its help window Frm_TYuHelp1
// ("抽出条件の説明").
//
// This is the screen only: the controls with their names, captions, lengths
// and layout. What the controls do is bound by the extraction module
// (CondFormControl.h: the change refresh, the buttons Esc, F1, F12,
// "全て指定しないに", "テンプレート機能") and by the input helps
// (CondHelpsForm.h).
//
// Controls carry their names as objectName; the members of a control array
// share one name and carry their member number in the property "Index".
#pragma once

#include "extraction/CondFormModel.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace tmv::extraction {

// The up-down at the right edge of a number box: its arrows step the number
// in the box by one, within 0 and its upper end.
class CondUpDown : public QWidget {
    Q_OBJECT
public:
    CondUpDown(QLineEdit* buddy, int maximum, QWidget* parent = nullptr);
    int maximum() const { return maximum_; }
    // The box's number (0 for a text that is no number) moved by `steps`,
    // kept within 0 and the upper end, written into the box.
    void stepBy(int steps);
    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

private:
    QLineEdit* buddy_;
    int maximum_;
    QToolButton* up_;
    QToolButton* down_;
};

// The help window: a picture that explains how the four modes work together,
// with a worked example, and the button "閉じる" (also Esc), which hides it.
class Frm_TYuHelp1 : public QWidget {
    Q_OBJECT
public:
    explicit Frm_TYuHelp1(QWidget* parent = nullptr);
    QLabel* imgHDCopy() const { return picture_; }
    QPushButton* Command1() const { return close_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* picture_;
    QPushButton* close_;
};

class FRM_DMSentk1 : public QWidget {
    Q_OBJECT
public:
    explicit FRM_DMSentk1(QWidget* parent = nullptr);
    ~FRM_DMSentk1() override;

    // The control of that name (and member number), or nullptr.
    QWidget* control(std::string_view name, int index = kSingle) const;
    template <class T> T* get(std::string_view name, int index = kSingle) const {
        return qobject_cast<T*>(control(name, index));
    }
    // Every control of that name (the members of an array in member order).
    std::vector<QWidget*> members(std::string_view name) const;

    // The form rules' view of this form.
    CondControls& controls() { return *controls_; }
    const CondControls& controls() const { return *controls_; }

    QTabWidget* SSTab1() const { return tabs_; }
    // Brings the tab page of that number to the front and, while the form is
    // shown, puts the focus into its first control.
    void showTabPage(int index);
    QListWidget* List1() const { return list1_; }
    QLabel* lblKen() const { return lblKen_; }
    QWidget* picHelp9() const { return picHelp9_; }
    QLabel* lblHelp9() const { return lblHelp9_; }
    QWidget* picHelp2() const { return picHelp2_; }

    // The help window, loaded on first use and kept.
    Frm_TYuHelp1& helpWindow();
    bool helpWindowLoaded() const { return help_ != nullptr; }

    // Run when the window is asked to close other than through its buttons
    // (the window stays; the handler decides), and on a double click on the
    // window's background.
    std::function<void()> onCloseRequest;
    std::function<void()> onBackgroundDoubleClick;

protected:
    void closeEvent(QCloseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    class Controls;
    struct Builder;
    friend struct Builder;

    QWidget* add(QWidget* widget, const char* name, int index = kSingle);

    std::map<std::pair<std::string, int>, QWidget*> registry_;
    std::unique_ptr<CondControls> controls_;
    QTabWidget* tabs_ = nullptr;
    QListWidget* list1_ = nullptr;
    QLabel* lblKen_ = nullptr;
    QWidget* picHelp9_ = nullptr;
    QLabel* lblHelp9_ = nullptr;
    QWidget* picHelp2_ = nullptr;
    Frm_TYuHelp1* help_ = nullptr;
};

} // namespace tmv::extraction
