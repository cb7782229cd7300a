// The user maintenance program TMVS100 ("ＩＤの登録修正"): the list screen
// FRM_TMVS1001 of the users of the login and the edit screen FRM_TMVS1002 of
// one user (ID, password, maintenance right, memo). The rules and the locked
// save of the user file are in settings/UserFile.h; these screens show the
// file, collect an edit and report what the save answers.
//
// The program opens no database; it needs the started-from-menu marker and
// ends through the return table.
#pragma once

#include "settings/ListEditScreens.h"
#include "settings/UserFile.h"

#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;

namespace tmv::ui {
class ImText;
}

namespace tmv::settings {

inline constexpr std::string_view kUserMaintCode = "TMVS100";
inline constexpr std::string_view kMsgNoLineChosen =
    "選択されていません\n該当IDをクリックしてから\n実行をクリックしてください。";

class FRM_TMVS1001 : public maint::ListScreen {
    Q_OBJECT
public:
    explicit FRM_TMVS1001(QWidget* parent = nullptr);
};

class FRM_TMVS1002 : public maint::EditScreen {
    Q_OBJECT
public:
    explicit FRM_TMVS1002(QWidget* parent = nullptr);

    QLabel* lblGaide;
    ui::ImText* txtID;
    ui::ImText* txtPS;
    QCheckBox* chkKn;
    ui::ImText* txtMM;
};

class UserMaintenance : public maint::ListEditProgram {
    Q_OBJECT
public:
    // `dataDir` is the DATA folder of the system folder (ends with "/").
    explicit UserMaintenance(std::string dataDir, QObject* parent = nullptr);

    FRM_TMVS1001& listForm() { return *list_; }
    FRM_TMVS1002& editForm() { return *edit_; }
    const std::vector<UserEntry>& users() const { return users_; }

    void SP_UserListFill();
    void SP_UserAddOpen();  // F11
    void SP_UserEditOpen(); // F12, double click
    void SP_UserSave();     // F12 of the edit screen
    void SP_UserEditCancel() { cancelEdit(); }

private:
    void fillList() override { SP_UserListFill(); }
    void openAdd() override { SP_UserAddOpen(); }
    void openLine() override { SP_UserEditOpen(); }
    void saveEdit() override { SP_UserSave(); }

    std::string dataDir_;
    std::vector<UserEntry> users_;
    UserEditMode mode_ = UserEditMode::Add;
    std::size_t index_ = 0;
    std::string originalId_;
    std::optional<UserEntry> original_; // the entry as the edit screen opened it
    QPointer<FRM_TMVS1001> list_;
    QPointer<FRM_TMVS1002> edit_;
};

// The program: start-up (marker required), list screen, event loop; ends
// through the return table. `afterShow` (test drivers) runs once the list
// screen is shown.
int TMVS100_Main(const std::function<void(UserMaintenance&)>& afterShow = {});

} // namespace tmv::settings
