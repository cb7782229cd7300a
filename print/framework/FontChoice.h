// The font chooser `FRM_FontGet` ("フォントの選択"): the caller fills `list1`
// with the font names to offer, shows it modally and reads `result()`:
// "SEN" with `chosen()` the selected name, or "CAN".
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QListWidget;

namespace tmv::print {

class FRM_FontGet : public QDialog {
    Q_OBJECT

public:
    explicit FRM_FontGet(QWidget* parent = nullptr);
    // Fills the sorted list and selects `current` when it is offered.
    void fill(const std::vector<std::string>& names, const std::string& current);
    std::string result() const { return strFontGetResult; }
    std::string chosen() const;

    void choose(); // cmdSen "F12:選択", double click
    void cancel(); // cmdCan "ESC:キャンセル", Esc

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    QListWidget* list1;
    std::string strFontGetResult;
};

} // namespace tmv::print
