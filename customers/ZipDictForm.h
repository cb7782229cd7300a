// The windows of the postal-code look-up: FRM_QXZIP, the choice among several
// matching entries, and FRM_ZipInit, the wait window while the key table of
// the dictionary is loaded. SP_ZipLookup (customers/ZipDict.h) uses them.
#pragma once

#include "customers/ZipDict.h"
#include "foundation/Wait.h"

#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace tmv::customers {

class FRM_QXZIP : public QDialog {
    Q_OBJECT

public:
    explicit FRM_QXZIP(QWidget* parent = nullptr);

    // Fills the list with one line per entry, in order, the first one
    // selected, and widens the window so that every line shows whole.
    void fill(const std::vector<ZipEntry>& entries);
    // Modal until a line is chosen ("SEN") or the window is closed ("CAN").
    std::string ask();
    // The row of the chosen line (valid after "SEN").
    int chosenRow() const;

    QListWidget* List1() const { return list1_; }
    QLabel* lblStatus() const { return lblStatus_; }

    void choose(); // double click, Enter: only with a line selected
    void cancel(); // cmdEsc, Esc

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

private:
    static constexpr int kMinimumWidth = 640;
    void fitWidth(int widestLine);

    QListWidget* list1_;
    QPushButton* cmdEsc_;
    QLabel* lblStatus_;
};

class FRM_ZipInit : public foundation::WaitWindow {
    Q_OBJECT

public:
    explicit FRM_ZipInit(QWidget* parent = nullptr);
};

// The choice window of this program run (hidden, not unloaded, between uses).
FRM_QXZIP& qxzipForm();

} // namespace tmv::customers
