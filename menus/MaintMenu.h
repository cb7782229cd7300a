// The data-maintenance menu `TMVM910` (users, classifications, label sheets,
// restore, import, bulk deletion, record counts, support page, manual, about
// box), its about box `FRM_TMVM9102` and the maintenance password dialog
// `IDCHK` in front of the special maintenance.
#pragma once

#include "menus/InstanceLock.h"
#include "menus/MenuForm.h"

#include <QDialog>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QListWidget;
class QPushButton;

namespace tmv::db {
class Database;
}
namespace tmv::ui {
class ImText;
}

namespace tmv::menus {

inline constexpr const char* kMaintMenuCode = "TMVM910";
// The operation manual of the program folder, made at build time (tools/mkmanual).
inline constexpr const char* kManualFileName = "タムヴマニュアル.html";

// What "操作マニュアルの表示" says when the manual cannot be shown: the file is
// missing, or nothing on this desktop can show an HTML page (no browser, no
// display; the office converter is no viewer). Both name the file.
std::string manualMissingMessage(const std::filesystem::path& manual);
std::string noBrowserMessage(const std::filesystem::path& manual);

// `SP_CountTableRows` without the label: the number of rows of a table of
// the master database, or the reason it could not be counted (a database
// error is never shown as "0 件").
struct RowCount {
    std::optional<std::int64_t> count;
    std::string error; // when !count
};
RowCount countTableRows(db::Database& master, std::string_view table);
// "12,345 件"
std::string countCaption(std::int64_t count);
// What the count label shows: "12,345 件", or "エラー" when it could not be counted.
std::string countCaption(const RowCount& count);
// "件数を数えられません\n<table>\n<reason>"
std::string countErrorMessage(std::string_view table, const RowCount& count);

// The version file `verdata.dat` of the program folder: line 1 trimmed, then
// at most 30000 further lines. A missing file gives nothing.
struct VersionInfo {
    std::string version;
    std::vector<std::string> details;
};
VersionInfo readVersionFile(const std::filesystem::path& file);

// The maintenance password dialog.
class IDCHK : public QDialog {
    Q_OBJECT
public:
    // `storedMatches` compares an entry with the maintenance password of the
    // settings.
    explicit IDCHK(std::function<bool(std::string_view)> storedMatches, QWidget* parent = nullptr);

    ui::ImText* passwordField() const { return txtPAS_; }
    // "OK" or "CAN".
    const std::string& result() const { return result_; }
    std::string ask();

    // "保守員として入る".
    void check();

protected:
    void reject() override;

private:
    std::function<bool(std::string_view)> storedMatches_;
    ui::ImText* txtPAS_;
    std::string result_ = "CAN";
};

class FRM_TMVM9102 : public QWidget {
    Q_OBJECT
public:
    explicit FRM_TMVM9102(QWidget* parent = nullptr);
    void fill(const VersionInfo& info);
    // "詳細": the detail list comes into view.
    void showDetails();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QLabel* lblVer_;
    QListWidget* list_;
    QPushButton* cmdSyo_;
    QLabel* link_;
};

class FRM_TMVM9101 : public MenuForm {
    Q_OBJECT
public:
    struct Item {
        const char* name;
        const char* caption;
        int tab;
    };

    explicit FRM_TMVM9101(QWidget* parent = nullptr);
    ~FRM_TMVM9101() override;

    bool load();
    // Shows the form with the remembered item marked.
    void prepare(int rememberedItem);
    int rememberedItem() const { return item_; }

    // A program item. Returns only when the menu stays.
    void chooseItem(const QString& code);
    // "特殊メンテ": the password dialog, then the special maintenance.
    void specialMaintenance();
    // "件数の確認".
    void showRecordCounts();
    void openSupportPage();
    // "操作マニュアルの表示": the manual of the program folder in the browser,
    // or a message that names the file when nothing can show it.
    void openManual();
    void showAboutBox();
    FRM_TMVM9102* aboutBox() const { return about_.get(); }
    // Esc: back to the program that started the menu. Never returns.
    [[noreturn]] void leave() override;

private:
    void build();
    void startItem(const QString& code);

    std::unique_ptr<InstanceLock> lock_;
    std::unique_ptr<FRM_TMVM9102> about_;
    int item_ = 0;
};

// The start routine of `TMVM910`; `afterShow` (tests) runs once the form is
// shown.
int runMaintMenu(const std::function<void(FRM_TMVM9101&)>& afterShow = {});

} // namespace tmv::menus
