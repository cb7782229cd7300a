// The print progress window `FRM_P3keis2` ("印刷処理中"), shown by the engine
// while a job prints (not modal): two title lines, the page number and
// "ESC:中断", which asks "印刷を中断してもよろしいですか？" and on OK discards
// the printer document so the next call answers "BR".
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace tmv::print {

class FRM_P3keis2 : public QWidget {
    Q_OBJECT

public:
    explicit FRM_P3keis2(QWidget* parent = nullptr);
    void setPage(int page);
    void setTitles(const QString& first, const QString& second);
    void setBreakVisible(bool on);
    QString pageText() const;
    bool breakVisible() const;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    QLabel *lblTAI1, *lblTAI2, *lblPage;
    QPushButton* cmdBreak;
};

} // namespace tmv::print
