// The one pick-list window of the suite and the paging behind it. Every list
// from which the clerk picks a number (customers, shops, DM and mail numbers,
// number candidates, search results) is built from these pieces:
//
// - PickPages: what a paged list shows (lines of the current page, the page
//   label, the key of a line) and how it turns its pages;
// - SnapshotPages: PickPages over rows read once when the list opens, 16 to a
//   page (a list over the whole table is cheap to page; rows added by another
//   PC meanwhile show the next time);
// - ChoiceListWindow: a modal window around the list `lstITIRAN`: the first
//   line is current and selected whenever the list holds lines, the arrows
//   move, Enter, "選択" or a double click chooses ("SEN" and the key of the
//   line; "選択されていません" when no line is selected), Esc, "閉る" or the
//   close box closes ("CAN");
// - PagedListWindow: a ChoiceListWindow with "閉る", "前頁", "次頁", "選択"
//   and their key hints, the page label `lblPage` and column titles; the left
//   and right arrows page ("前ページはありません", "次ページはありません" at
//   the ends). It shows the wait window while the first page is read and,
//   with nothing to show, warns "該当データはありません" and opens no window.
//
// Cost: the window holds one page of lines; SnapshotPages holds the rows of
// the list. Failures: a database error while reading the first page is
// passed to the caller after the wait window is hidden.
#pragma once

#include <QDialog>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QListWidget;
class QPushButton;

namespace tmv::extraction {

// What a paged list shows.
class PickPages {
public:
    virtual ~PickPages() = default;
    // The next page: false, and nothing changed, when nothing follows the
    // page shown. The first call shows page 1.
    virtual bool nextPage() = 0;
    // The previous page: false, and nothing changed, on page 1.
    virtual bool prevPage() = 0;
    virtual std::string pageLabel() const = 0;
    virtual const std::vector<std::string>& lines() const = 0;
    // The key (number) of line `line` (0-based) of the page; "" when none.
    virtual std::string keyOfLine(int line) const = 0;
};

// The page size and the messages of the paged lists.
inline constexpr int kPickPageLines = 16;
inline constexpr std::string_view kMsgPickEmpty = "該当データはありません";
inline constexpr std::string_view kMsgPickNoNext = "次ページはありません";
inline constexpr std::string_view kMsgPickNoPrev = "前ページはありません";

// Pages of kPickPageLines over rows read once. A derived list reads its rows
// and hands their count to startPages; the lines are built page by page.
class SnapshotPages : public PickPages {
public:
    bool nextPage() override;
    bool prevPage() override;
    int page() const { return page_; }            // 0 before the first page
    std::string pageLabel() const override;       // the page formatted "###" and " 頁"
    const std::vector<std::string>& lines() const override { return lines_; }
    std::string keyOfLine(int line) const override;

protected:
    // Paging starts afresh over `rows` rows (no page shown).
    void startPages(std::size_t rows);
    // The line of row `index` (0-based; its running number is index + 1).
    virtual std::string lineOfRow(std::size_t index) const = 0;
    virtual std::string keyOfRow(std::size_t index) const = 0;

private:
    void fill();

    std::size_t rows_ = 0;
    int page_ = 0;
    std::size_t next_ = 0; // the first row after the page shown
    std::vector<std::string> lines_;
};

// The outcome of a choice window, its caption and its one message.
inline constexpr std::string_view kPickChosen = "SEN";
inline constexpr std::string_view kPickCancelled = "CAN";
inline constexpr std::string_view kPickCaption = "TBLBRST1  一覧からの選択";
inline constexpr std::string_view kMsgPickNotSelected = "選択されていません";

class ChoiceListWindow : public QDialog {
    Q_OBJECT

public:
    QListWidget* lstITIRAN() const { return lstITIRAN_; }

    void choose(); // "選択", Enter, double click
    void cancel(); // "閉る", Esc

protected:
    explicit ChoiceListWindow(QWidget* parent);

    // The key of a line of the list.
    virtual std::string keyOfLine(int line) const = 0;
    // A key pressed on the list, other than Enter; true when handled (Esc here).
    virtual bool listKey(const QKeyEvent& key);
    // Modal until chosen or closed: the outcome, and `picked` when chosen.
    std::string runChoice(std::string& picked);
    // The list in the fixed-pitch font of the lists, `lines` lines high and
    // at least `columns` half-width characters wide (0: no minimum).
    void setListLook(double fontPoints, int lines, int columns);
    // Column titles over the fixed-pitch lines, each at its column (a column
    // is one half-width character); answers the title labels in order.
    QWidget* columnTitles(const QStringList& titles, const QList<int>& columns, QList<QLabel*>* labels = nullptr);
    // A command button of the window (Enter stays with the list).
    QPushButton* commandButton(const char* name, const QString& caption);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

    QListWidget* lstITIRAN_;
    std::string state_;
    std::string picked_;
};

class PagedListWindow : public ChoiceListWindow {
    Q_OBJECT

public:
    QLabel* lblPage() const { return lblPage_; }

    void nextPage(); // "次頁", Right
    void prevPage(); // "前頁", Left

protected:
    PagedListWindow(const QString& objectName, PickPages& pages, QWidget* parent);

    // The titles row above the list: the titles stand left of the page label.
    void setHeader(const QStringList& titles, const QList<int>& columns, QList<QLabel*>* labels = nullptr);

    // The whole showing: the wait window while `open` reads the first page
    // (false: nothing to show, the warning, "CAN" and no window), then the
    // window, placed as the lists open, modal until chosen or closed.
    // Exceptions of `open` pass to the caller.
    std::string showPaged(const std::function<bool()>& open, std::string& picked);
    // The lines of the current page, the first one current.
    void showPage();

    std::string keyOfLine(int line) const override;
    bool listKey(const QKeyEvent& key) override;

private:
    PickPages& pages_;
    QHBoxLayout* heads_;
    QPushButton* cmdCAN_;
    QPushButton* cmdLEFT_;
    QPushButton* cmdRIGHT_;
    QPushButton* cmdSen_;
    QLabel* lblPage_;
};

// Places a list window as the list windows open: centred on its screen, 1800
// twips (120 pixels) lower, then the wide-screen placement of the settings.
void placeListWindow(QWidget& window);

} // namespace tmv::extraction
