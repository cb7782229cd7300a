/*
 * Lets the user choose one of four classification groups and edit its name and twenty item names.
 * Filling the list reads the group file into groups_; opening a line copies one group into the
 * edit fields and keeps it in loaded_. Saving passes the typed group and loaded_ together, so that
 * a change made elsewhere in the meantime can be reported. The base class wires the common keys
 * and reaches this program through its hooks. The samples and the clear button change the edit
 * fields alone; the file is written by the save.
 */
#include "settings/ClassMaint.h"

#include "extraction/ExtractUtil.h"
#include "foundation/Focus.h"
#include "foundation/TextUtil.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"
#include "settings/MaintWidgets.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace tmv::settings {
namespace {

using customers::placeButton;
using extraction::ClassGroupRec;
using extraction::kClassItemCount;
using maint::makeField;
using maint::makeLabel;
using maint::q;

// The input check and the save both read fields through this, so a field the check takes as empty
// is also saved as empty.
std::string trimmed(const ui::ImText* field) {
    return extraction::util::trimHalfBlanks(field->Text().toStdString());
}

// The labels beside the fields, entry 0 being item 1. If kClassItemCount grew without new entries
// here, the rest would be null pointers.
const char* const kWideCodes[kClassItemCount] = {"０１", "０２", "０３", "０４", "０５", "０６", "０７",
                                                 "０８", "０９", "１０", "１１", "１２", "１３", "１４",
                                                 "１５", "１６", "１７", "１８", "１９", "２０"};

} // namespace

// A sample fills items 1 to 11; SP_ClassSample leaves items 12 to 20 empty.
const ClassSample kSampleJob{"職業",
                             {"会社員", "管理職", "会社経営", "公務員", "自営業", "アルバイト", "教員",
                              "学生", "主婦", "無職", "その他"}};
const ClassSample kSampleHobby{"興味",
                               {"釣り", "ゴルフ", "アウトドア", "車", "スポーツ", "パソコン", "旅行",
                                "マネー", "食べ歩き", "ペット", "その他"}};

// SP_ClassEditOpen reads the group number back from the first character of this line, so the
// number must stay in front and have one digit. Group 3 named "職業" gives "3:職業".
std::string classListLine(int g, const ClassGroupRec& group) {
    return std::to_string(g) + ":" + group.name;
}

// The groups are fixed in number, so there is no add key: cmdF11 stays null and the openAdd hook
// is not overridden. With no header in the layout, the caption label is not made either.
FRM_TMVS2001::FRM_TMVS2001(QWidget* parent)
    : maint::ListScreen({.name = "FRM_TMVS2001",
                         .width = 7200,
                         .height = 5400,
                         .title = QStringLiteral("分類情報の設定"),
                         .listPoints = 12,
                         .listTop = 800,
                         .listHeight = 2600,
                         .runTop = 3600,
                         .escTop = 4550,
                         .addKey = false},
                        parent) {}

FRM_TMVS2002::FRM_TMVS2002(QWidget* parent)
    : maint::EditScreen("FRM_TMVS2002", 11400, 8700, QStringLiteral("分類情報の設定"), parent) {
    makeLabel(this, "lblNAM", QStringLiteral("分類名"), 300, 800, 1200, 400);
    txtNAM = makeField(this, "txtNAM", 20, ui::CharType::Any, 1500, 760, 3000);
    cmdMiho1 = placeButton(this, "cmdMiho1", QStringLiteral("見本設定（職業）"), 4800, 720, 2200, 500);
    cmdMiho2 = placeButton(this, "cmdMiho2", QStringLiteral("見本設定（興味）"), 7100, 720, 2200, 500);
    cmdAllClr = placeButton(this, "cmdAllClr", QStringLiteral("全てクリア"), 9400, 720, 1700, 500);

    for (int column = 0; column < 2; ++column) {
        const int left = 300 + column * 5500;
        makeLabel(this, column == 0 ? "lblID1" : "lblID2", QStringLiteral("項目ID"), left, 1400, 900, 360);
        makeLabel(this, column == 0 ? "lblBun1" : "lblBun2", QStringLiteral("項目名称"), left + 1000, 1400,
                  2000, 360);
    }
    for (int i = 0; i < kClassItemCount; ++i) {
        // Items run down the left column and then down the right one: i = 9 stands at 300, 6120
        // and i = 10 at 5800, 1800.
        const int left = 300 + (i / 10) * 5500;
        const int top = 1800 + (i % 10) * 480;
        makeLabel(this, ("lblCode" + std::to_string(i + 1)).c_str(), QString::fromUtf8(kWideCodes[i]),
                  left + 150, top + 40, 700, 380);
        txtBun[static_cast<std::size_t>(i)] = makeField(this, ("txtBun" + std::to_string(i + 1)).c_str(), 40,
                                                        ui::CharType::Any, left + 1000, top, 4200);
        // Counted from 1, like the number in the object name, while the array counts from 0.
        txtBun[static_cast<std::size_t>(i)]->setProperty("index", i + 1);
    }
    // Tab goes from the group name straight through the twenty items; the sample and clear buttons
    // come after them although they stand beside the name. placeKeys adds F12 and Esc at the end,
    // so it is called once the fields exist.
    std::vector<QWidget*> order{txtNAM};
    order.insert(order.end(), txtBun.begin(), txtBun.end());
    order.insert(order.end(), {cmdMiho1, cmdMiho2, cmdAllClr});
    placeKeys(6750, 7850, order);
}

// The screens are made without a parent, and the base class deletes them after manage() has taken
// them. list_ and edit_ here are separate from the base's private pointers of the same names: they
// give access to the fields of this program's own screen types.
ClassMaintenance::ClassMaintenance(std::string dataDir, QObject* parent)
    : maint::ListEditProgram(parent), dataDir_(std::move(dataDir)) {
    list_ = new FRM_TMVS2001;
    edit_ = new FRM_TMVS2002;
    manage(list_, edit_);
    connect(edit_->cmdMiho1, &QPushButton::clicked, this,
            [this] { SP_ClassSample(kSampleJob, kMsgSampleJob); });
    connect(edit_->cmdMiho2, &QPushButton::clicked, this,
            [this] { SP_ClassSample(kSampleHobby, kMsgSampleHobby); });
    connect(edit_->cmdAllClr, &QPushButton::clicked, this, &ClassMaintenance::SP_ClassClearAll);
}

void ClassMaintenance::SP_ClassListFill() {
    // Emptied first, so that groups from an earlier read do not linger when this one throws. The
    // list is filled after an error too, from whatever groups_ then holds.
    groups_ = {};
    try {
        extraction::readClassGroups(
            std::filesystem::path(dataDir_) / std::string(extraction::kClassGroupFileName), groups_);
    } catch (const std::exception& e) {
        ui::showMessage(e.what(), ui::Buttons::Ok, ui::Icon::Critical);
    }
    // Groups 1 to 4 are the ones maintained here.
    fillLines(4, [this](std::size_t row) { return classListLine(static_cast<int>(row) + 1, groups_[row]); });
}

void ClassMaintenance::SP_ClassEditOpen() {
    const int row = chosenRow(kMsgClassNoLine);
    if (row < 0)
        return;
    // toInt answers 0 for a character that is no digit, and the range test below turns that away
    // before it is used as an index.
    group_ = list_->List1->item(row)->text().left(1).toInt();
    if (group_ < 1 || group_ > 4)
        return;
    const ClassGroupRec& group = groups_[static_cast<std::size_t>(group_ - 1)];
    // Kept untouched while the user types, since the save needs the group as it was when opened.
    loaded_ = group;
    edit_->txtNAM->SetText(q(group.name));
    for (int i = 0; i < kClassItemCount; ++i)
        edit_->txtBun[static_cast<std::size_t>(i)]->SetText(q(group.names[static_cast<std::size_t>(i)]));
    showEdit();
}

// A name is required as soon as one item is filled. A group with neither name nor items passes,
// which is how a group can be emptied.
std::string ClassMaintenance::SP_CheckClassGroupInput() {
    if (trimmed(edit_->txtNAM).empty()) {
        for (const ui::ImText* field : edit_->txtBun) {
            if (!trimmed(field).empty()) {
                ui::showMessage(kMsgClassNoName, ui::Buttons::Ok);
                foundation::SP_SafeSetFocus(edit_->txtNAM);
                return "NG";
            }
        }
    }
    return "OK";
}

void ClassMaintenance::SP_ClassSave() {
    if (SP_CheckClassGroupInput() != "OK")
        return;
    ClassGroupRec group;
    group.name = trimmed(edit_->txtNAM);
    for (int i = 0; i < kClassItemCount; ++i)
        group.names[static_cast<std::size_t>(i)] = trimmed(edit_->txtBun[static_cast<std::size_t>(i)]);
    const std::string error = extraction::saveClassGroup(std::filesystem::path(dataDir_) /
                                                             std::string(extraction::kClassGroupFileName),
                                                         group_, group, &loaded_);
    // The reason for a failure is told apart by the start of its text, so the message of a
    // meanwhile changed group must keep kMsgClassChangedMeanwhile in front.
    if (!error.empty()) {
        // Not written: the screen keeps what was typed.
        const bool changed = error.starts_with(extraction::kMsgClassChangedMeanwhile);
        if (changed) {
            // A second save writes over the group as it is now.
            SP_ClassListFill();
            // The refill has just read the file again, so for group 3 this takes the new
            // groups_[2]. The edit fields are not reloaded, and the user can still compare or save
            // what was typed.
            loaded_ = groups_[static_cast<std::size_t>(group_ - 1)];
        }
        ui::showMessage(error, ui::Buttons::Ok, changed ? ui::Icon::Exclamation : ui::Icon::Critical);
        return;
    }
    backToList();
}

void ClassMaintenance::SP_ClassSample(const ClassSample& sample, std::string_view question) {
    if (ui::showMessage(question, ui::Buttons::OkCancel, ui::Icon::Question) != ui::Answer::Ok)
        return;
    edit_->txtNAM->SetText(q(sample.name));
    // Cleared first because the sample covers fewer items than there are fields; otherwise text
    // typed in items 12 to 20 would stay under the sample.
    for (ui::ImText* field : edit_->txtBun)
        field->SetText({});
    for (std::size_t i = 0; i < sample.items.size(); ++i)
        edit_->txtBun[i]->SetText(q(sample.items[i]));
}

// Works on the screen alone, so Esc afterwards still leaves the stored group as it was. Saving the
// cleared screen passes the input check and stores an empty group.
void ClassMaintenance::SP_ClassClearAll() {
    if (ui::showMessage(kMsgClearAll, ui::Buttons::OkCancel, ui::Icon::Question) != ui::Answer::Ok)
        return;
    edit_->txtNAM->SetText({});
    for (ui::ImText* field : edit_->txtBun)
        field->SetText({});
}

// The type of afterShow tells the template which program to build.
int TMVS200_Main(const std::function<void(ClassMaintenance&)>& afterShow) {
    return maint::runListEditProgram(kClassMaintCode, afterShow);
}

} // namespace tmv::settings
