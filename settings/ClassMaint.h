// The classification program TMVS200 ("分類情報の設定"): the list screen
// FRM_TMVS2001 of classification groups 1 to 4 and the edit screen
// FRM_TMVS2002 of one group (its name and twenty item names, two sample
// sets). The file S3BUNRU.DAT, its reader and its locked save of one group
// are in extraction/ClassGroups.h, the one module of that format.
//
// The program opens no database; it needs the started-from-menu marker and
// ends through the return table.
#pragma once

#include "extraction/ClassGroups.h"
#include "settings/ListEditScreens.h"

#include <QPointer>

#include <array>
#include <functional>

namespace tmv::ui {
class ImText;
}

namespace tmv::settings {

inline constexpr std::string_view kClassMaintCode = "TMVS200";
inline constexpr std::string_view kMsgClassNoLine =
    "選択されていません\n該当の分類名をクリックしてから\n実行をクリックしてください。";
inline constexpr std::string_view kMsgClassNoName =
    "項目名称が入力されています。\n分類名を入力してください。";
inline constexpr std::string_view kMsgSampleJob = "職業分類の見本を設定してもよろしいですか？";
inline constexpr std::string_view kMsgSampleHobby = "興味分類の見本を設定してもよろしいですか？";
inline constexpr std::string_view kMsgClearAll = "この分類の入力を全てクリアしてもよろしいですか？";

// The two sample sets: name and items 01 to 11.
struct ClassSample {
    std::string_view name;
    std::array<std::string_view, 11> items;
};
extern const ClassSample kSampleJob;
extern const ClassSample kSampleHobby;

// The list line of group g: "g:" + its name.
std::string classListLine(int g, const extraction::ClassGroupRec& group);

class FRM_TMVS2001 : public maint::ListScreen {
    Q_OBJECT
public:
    explicit FRM_TMVS2001(QWidget* parent = nullptr);
};

class FRM_TMVS2002 : public maint::EditScreen {
    Q_OBJECT
public:
    explicit FRM_TMVS2002(QWidget* parent = nullptr);

    ui::ImText* txtNAM;
    std::array<ui::ImText*, extraction::kClassItemCount> txtBun; // txtBun(1) .. txtBun(20)
    QPushButton* cmdMiho1;
    QPushButton* cmdMiho2;
    QPushButton* cmdAllClr;
};

class ClassMaintenance : public maint::ListEditProgram {
    Q_OBJECT
public:
    explicit ClassMaintenance(std::string dataDir, QObject* parent = nullptr);

    FRM_TMVS2001& listForm() { return *list_; }
    FRM_TMVS2002& editForm() { return *edit_; }
    const std::array<extraction::ClassGroupRec, extraction::kClassGroupCount>& groups() const {
        return groups_;
    }

    void SP_ClassListFill();
    void SP_ClassEditOpen(); // F12, double click
    // "OK" or "NG" (after the message, focus on the group name).
    std::string SP_CheckClassGroupInput();
    void SP_ClassSave(); // F12 of the edit screen
    void SP_ClassSample(const ClassSample& sample, std::string_view question);
    void SP_ClassClearAll();
    void SP_ClassEditCancel() { cancelEdit(); }

private:
    void fillList() override { SP_ClassListFill(); }
    void openLine() override { SP_ClassEditOpen(); }
    void saveEdit() override { SP_ClassSave(); }

    std::string dataDir_;
    std::array<extraction::ClassGroupRec, extraction::kClassGroupCount> groups_;
    int group_ = 0;
    extraction::ClassGroupRec loaded_; // the group as the edit screen opened it
    QPointer<FRM_TMVS2001> list_;
    QPointer<FRM_TMVS2002> edit_;
};

int TMVS200_Main(const std::function<void(ClassMaintenance&)>& afterShow = {});

} // namespace tmv::settings
