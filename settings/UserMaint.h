// The user maintenance program TMVS100 ("ＩＤの登録修正"): the list screen
// FRM_TMVS1001 of the users of the login and the edit screen FRM_TMVS1002 of
// one user (ID, password, maintenance right, memo). The rules and the locked
// save of the user file are in settings/UserFile.h; these screens show the
// file, collect an edit and report what the save answers.
//
// The program opens no database; it needs the started-from-menu marker and
// ends through the return table.
#pragma once

#include "customers/RegistrationWidgets.h"
#include "settings/UserFile.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace tmv::ui {
class ImText;
}

namespace tmv::settings {

inline constexpr std::string_view kUserMaintCode = "TMVS100";
inline constexpr std::string_view kMsgNoLineChosen =
    "選択されていません\n該当IDをクリックしてから\n実行をクリックしてください。";

class FRM_TMVS1001 : public customers::MainForm {
    Q_OBJECT
public:
    explicit FRM_TMVS1001(QWidget* parent = nullptr);

    QListWidget* List1;
    QPushButton* cmdF11;
    QPushButton* cmdF12;
    QPushButton* cmdEsc;
};

class FRM_TMVS1002 : public customers::MainForm {
    Q_OBJECT
public:
    explicit FRM_TMVS1002(QWidget* parent = nullptr);

    QLabel* lblTitle;
    QLabel* lblGaide;
    ui::ImText* txtID;
    ui::ImText* txtPS;
    QCheckBox* chkKn;
    ui::ImText* txtMM;
    QPushButton* cmdF12;
    QPushButton* cmdEsc;
};

class UserMaintenance : public QObject {
    Q_OBJECT
public:
    // `dataDir` is the DATA folder of the system folder (ends with "/").
    explicit UserMaintenance(std::string dataDir, QObject* parent = nullptr);
    ~UserMaintenance() override;

    // Fills the list and shows the list screen.
    void start();

    FRM_TMVS1001& listForm() { return *list_; }
    FRM_TMVS1002& editForm() { return *edit_; }
    const std::vector<UserEntry>& users() const { return users_; }

    void SP_UserListFill();
    void SP_UserAddOpen();  // F11
    void SP_UserEditOpen(); // F12, double click
    void SP_UserSave();     // F12 of the edit screen
    void SP_UserEditCancel();
    // Esc on the list: back to the program that started this one. Replaced by
    // tests (the default ends the process through the return table).
    std::function<void()> onLeave;

private:
    void backToList();

    std::string dataDir_;
    std::vector<UserEntry> users_;
    UserEditMode mode_ = UserEditMode::Add;
    std::size_t index_ = 0;
    std::string originalId_;
    QPointer<FRM_TMVS1001> list_;
    QPointer<FRM_TMVS1002> edit_;
};

// The program: start-up (marker required), list screen, event loop; ends
// through the return table. `afterShow` (test drivers) runs once the list
// screen is shown.
int TMVS100_Main(const std::function<void(UserMaintenance&)>& afterShow = {});

} // namespace tmv::settings
