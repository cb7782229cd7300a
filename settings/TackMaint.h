// The label-sheet program TMVS900 ("タックシールサイズの設定"): the list
// screen FRM_TMVS9001 of the sheets of S2TACKS.DAT and the edit screen
// FRM_TMVS9002 of one sheet (ID, name, A to E, rows and columns, with the
// diagram of an A4 sheet). The file, its checks and its locked save are in
// settings/TackSheets.h; these screens show the file, collect an edit and
// report what the save answers.
//
// The program opens no database; it needs the started-from-menu marker and
// ends through the return table.
#pragma once

#include "settings/ListEditScreens.h"
#include "settings/TackSheets.h"

#include <QPointer>

#include <functional>
#include <optional>

namespace tmv::ui {
class ImText;
}

namespace tmv::settings {

inline constexpr std::string_view kTackMaintCode = "TMVS900";
inline constexpr std::string_view kMsgTackNoLine =
    "選択されていません\n該当IDをクリックしてから\n実行をクリックしてください。";

class FRM_TMVS9001 : public maint::ListScreen {
    Q_OBJECT
public:
    explicit FRM_TMVS9001(QWidget* parent = nullptr);
};

class FRM_TMVS9002 : public maint::EditScreen {
    Q_OBJECT
public:
    explicit FRM_TMVS9002(QWidget* parent = nullptr);

    QLabel* lblGaide;
    ui::ImText* txtID;
    ui::ImText* txtMM;
    ui::ImText* txtPrmA;
    ui::ImText* txtPrmB;
    ui::ImText* txtPrmC;
    ui::ImText* txtPrmD;
    ui::ImText* txtPrmE;
    ui::ImText* txtPrmT; // 縦 (rows)
    ui::ImText* txtPrmY; // 横 (columns)
    QWidget* Image1;
};

class TackMaintenance : public maint::ListEditProgram {
    Q_OBJECT
public:
    explicit TackMaintenance(std::string dataDir, QObject* parent = nullptr);

    FRM_TMVS9001& listForm() { return *list_; }
    FRM_TMVS9002& editForm() { return *edit_; }
    const std::vector<TackSheet>& sheets() const { return sheets_; }

    void SP_TackListFill();
    void SP_TackAddOpen();  // F11
    void SP_TackEditOpen(); // F12, double click
    void SP_TackSave();     // F12 of the edit screen
    void SP_TackEditCancel() { cancelEdit(); }

private:
    void fillList() override { SP_TackListFill(); }
    void openAdd() override { SP_TackAddOpen(); }
    void openLine() override { SP_TackEditOpen(); }
    void saveEdit() override { SP_TackSave(); }
    TackSheet screenValues() const;
    ui::ImText* fieldOf(TackField field) const;

    std::string dataDir_;
    std::vector<TackSheet> sheets_;
    TackEditMode mode_ = TackEditMode::Add;
    std::size_t index_ = 0;
    std::string originalId_;
    std::optional<TackSheet> original_; // the sheet as the edit screen opened it
    QPointer<FRM_TMVS9001> list_;
    QPointer<FRM_TMVS9002> edit_;
};

int TMVS900_Main(const std::function<void(TackMaintenance&)>& afterShow = {});

} // namespace tmv::settings
