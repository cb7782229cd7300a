// The screens of the workbook tools TMVYS01 … TMVYS04 on one frame: the
// title, the two status panels, the hard copy, Esc (settings saved, back to
// the caller), F12 (the tool's run), and for the tools with a book list the
// frame "対象ブック" (F6 adds books, "全クリア", "対象から外す", a double click
// removes one). Every run ends the program: the settings are saved and the
// caller started again (TMVYS01 and TMVYS03 also open their result).
// The page-setup tool has its own page-setup dialog (FRM_TMVYS04_PageSetup)
// with the four tabs of the page setup, primed with the stored values.
#pragma once
#include "excel/framework/ExcelScreen.h"
#include "excel/tools/WorkbookTools.h"

#include <QDialog>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace tmv::ui {
class ImText;
}

namespace tmv::excel::tools {

struct ToolSpec {
    std::string code;     // TMVYS01
    std::string formName; // FRM_TMVYS011
    std::string title;    // the title band
    std::string runCaption;
    bool bookList = true;
};

class ToolForm : public ExcelScreen {
    Q_OBJECT
public:
    ToolForm(ToolSpec spec, int widthTwips, int heightTwips, QWidget* parent = nullptr);
    ~ToolForm() override;

    const ToolSpec& spec() const { return spec_; }
    QListWidget* List1() const { return list1_; }
    std::vector<std::string> books() const;
    void setBooks(const std::vector<std::string>& books);
    // The checks of the book list; false after the message (entry selected).
    bool booksChecked();

    virtual void loadSettings() = 0;
    virtual void saveSettings() = 0;
    virtual void run() = 0; // F12
    // The books a run of this tool writes (their folders are searched for
    // temporaries that a killed run left beside them).
    virtual std::vector<std::string> writtenBooks() const { return books(); }
    // saveSettings, a failure shown. Every run stores the settings before it
    // starts too, so that the next start knows the books when a run is killed.
    void storeSettings();

    [[noreturn]] void exitTool(const std::string& openAfter = {}); // Esc and the end of every run
    std::filesystem::path settingsFile() const;
    // Hooks of a run on the progress window and the message box.
    RunHooks runHooks();
    void showProgress(const std::string& title);

protected:
    void addBooks();                       // F6
    void chooseBook(ui::ImText* box, bool save); // F9
    QWidget* bookFrame_ = nullptr;
    std::string listFolder_;
    std::string bookFolder_;

private:
    ToolSpec spec_;
    QListWidget* list1_ = nullptr;
};

class FRM_TMVYS011 : public ToolForm {
    Q_OBJECT
public:
    explicit FRM_TMVYS011(QWidget* parent = nullptr);
    void loadSettings() override;
    void saveSettings() override;
    void run() override;
    CombinePrm values() const;
    std::vector<std::string> writtenBooks() const override;
    // The checks of F12; on success the output name as it will be written.
    std::optional<std::string> check();

private:
    ui::ImText* output_;
    ui::ImText* ex1_;
    ui::ImText* ex2_;
    QRadioButton* exact_;
    QRadioButton* partial_;
};

class FRM_TMVYS011_HELP : public QWidget {
    Q_OBJECT
public:
    explicit FRM_TMVYS011_HELP(QWidget* parent = nullptr);
};

class FRM_TMVYS021 : public ToolForm {
    Q_OBJECT
public:
    explicit FRM_TMVYS021(QWidget* parent = nullptr);
    void loadSettings() override;
    void saveSettings() override;
    void run() override;
    std::string mode() const;

private:
    QRadioButton* opt_[3];
};

// The closing message of the book print: how many of the books were printed,
// whether the user stopped the run, and where the output went (the folder
// and the first and last file when printing goes to files, else the printer).
std::string bookPrintSummary(int printed, int total, bool stopped, const std::vector<std::filesystem::path>& files,
                             const std::string& printer);

class FRM_TMVYS031 : public ToolForm {
    Q_OBJECT
public:
    explicit FRM_TMVYS031(QWidget* parent = nullptr);
    void loadSettings() override;
    void saveSettings() override;
    void run() override;
    std::vector<std::string> writtenBooks() const override;
    // The checks of F12; the book's path on success.
    std::optional<std::string> check();

private:
    ui::ImText* book_;
};

// The page-setup dialog of the page setup tool: the 27 values on four tabs.
class FRM_TMVYS04_PageSetup : public QDialog {
    Q_OBJECT
public:
    explicit FRM_TMVYS04_PageSetup(QWidget* parent = nullptr);
    void prime(const PageValues& values);
    PageValues values() const;

private:
    std::map<std::string, QWidget*> fields_;
};

class FRM_TMVYS041 : public ToolForm {
    Q_OBJECT
public:
    explicit FRM_TMVYS041(QWidget* parent = nullptr);
    void loadSettings() override;
    void saveSettings() override;
    void run() override;
    std::array<bool, 4> groups() const;
    bool check();
    // The dialog answers the confirmed values (tests replace it).
    std::function<std::optional<PageValues>(const PageValues&)> dialog;
    PageValues stored() const { return stored_; }

private:
    QCheckBox* chk_[4];
    std::string tag_;
    PageValues stored_;
};

// The start of a tool program; `afterShow` (tests) runs once the form is shown.
// Before the form is shown, temporaries that a killed run of a tool left
// (beside the books of the settings and in the temporary folder) are removed.
int SP_ToolStart(const std::string& code, const std::function<void(ToolForm&)>& afterShow = {});

} // namespace tmv::excel::tools
