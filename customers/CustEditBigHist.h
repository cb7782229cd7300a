// The enlarged history windows of the edit screen: FRM_TMVA0104 (DM history)
// and FRM_TMVA0105 (mail history) show a copy of the lines of the edit
// screen's list under column headings. They only display: "閉じる", Esc and
// the close box unload them.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace tmv::customers {

class BigHistWindow : public QWidget {
    Q_OBJECT

public:
    // Replaces the list with the lines, in their order.
    void setLines(const std::vector<std::string>& lines);
    std::vector<std::string> lines() const;
    QListWidget* list() const { return list_; }
    QPushButton* Command1() const { return close_; }

protected:
    struct Design {
        const char* formName;
        const char* caption;
        int widthTwips;
        int heightTwips;
        const char* frameCaption;
        const char* listName;
        const char* headings[4];
    };
    BigHistWindow(const Design& design, QWidget* parent);
    void keyPressEvent(QKeyEvent* event) override;

private:
    QListWidget* list_;
    QPushButton* close_;
};

class FRM_TMVA0104 : public BigHistWindow {
    Q_OBJECT
public:
    explicit FRM_TMVA0104(QWidget* parent = nullptr);
};

class FRM_TMVA0105 : public BigHistWindow {
    Q_OBJECT
public:
    explicit FRM_TMVA0105(QWidget* parent = nullptr);
};

} // namespace tmv::customers
