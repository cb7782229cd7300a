// The extraction module's control of the condition form FRM_DMSentk1: the one
// entry through which a host program prepares the form, clears a record,
// loads a record into the form, shows the form and takes the conditions back
// (SP_ExtractCondForm), the refresh that keeps the working record and the
// summary list equal to the form, the routines behind the form's buttons, and
// the two host hooks that the module calls when the user leaves the form.
//
// One module state and one form per process; both last until the program
// ends (unloadCondForm at the end of the program destroys the form).
//
// How a host uses it:
//   at start      read the classification groups (SP_ReadExtractClassGroups),
//                 register its hooks (setCondFormHooks), "JB";
//   one use       "CL" or its own record, optionally "SR", then "YS" (the form
//                 shows itself, modeless) and hide its own screen;
//   F12           the hook onSelect: take the conditions with "GT";
//   Esc           the hook onCancel: show its own screen again.
#pragma once

#include "extraction/ClassGroups.h"
#include "extraction/CondDescribe.h"
#include "extraction/ExtractCondRec.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

class QListWidget;

namespace tmv::extraction {

class FRM_DMSentk1;

// The state of the extraction module.
struct ExtractModuleState {
    ExtractCondRec working;   // what the form shows (read back after every change)
    ExtractCondRec previous;  // taken at each call of SP_ExtractCondForm but "JB"; Esc goes back to it
    std::string purpose;      // "DM", "EL", "P1" or "" as handed in by the last call but "JB"
    std::int16_t loading = 0; // 1 while the module fills the form or refreshes it
    CondDescRows rows;        // the description rows behind the summary list
    ClassNames classNames;    // group and item names kept by "JB"
    // The classification table that "JB" fills the lists from (the host
    // reads it at start, see SP_ReadExtractClassGroups).
    std::array<ClassGroupRec, kClassGroupCount> classGroups;
};
ExtractModuleState& extractModule();
Purpose extractPurpose();

// ---------------------------------------------------------------- host hooks

// The two procedures of the host program that the module calls when the user
// leaves the form: onCancel after Esc (form hidden, previous conditions back,
// purpose empty), onSelect after F12 (checks passed, form hidden, last
// conditions saved). A hook not given does nothing.
struct CondFormHooks {
    std::function<void()> onCancel;
    std::function<void()> onSelect;
};
void setCondFormHooks(CondFormHooks hooks);
void SP_TyuOnCancel();
void SP_TyuOnSelect();

// ---------------------------------------------------------------- the form

// The condition form, loaded on first use (centred, then placed for a wide
// screen) with its events bound.
FRM_DMSentk1& condForm();
bool condFormLoaded();
// Destroys the form and its help window (end of the program); the module
// state stays.
void unloadCondForm();

// Reads the classification groups from S3BUNRU.DAT of the data folder into
// the module's table. A missing file leaves the table as it was (false, no
// message); a file that cannot be read as text shows why (false).
bool SP_ReadExtractClassGroups();

// ---------------------------------------------------------------- the entry

// mode "JB": fill the four classification lists (the form is not built for
// it); "CL": cond = the cleared record of the purpose; "GT": cond = the
// form's conditions; "SR": show cond on the form without showing the form
// (before the form is built, it takes cond as the working record and shows it
// when it is first used); "YS": show cond and the form; any other mode: show
// the last conditions (CtyuGet.PRM) and the form.
void SP_ExtractCondForm(std::string_view mode, std::string_view purpose, ExtractCondRec& cond);

// ---------------------------------------------------------------- the form's routines

// The group's names from the module's table into the module state, and its
// frame title and class list onto the form: now when the form is built, else
// when it is built.
void SP_FillClassList(int group);
// Working record to form (normalising it first); form to working record.
void SP_CondRecToForm();
void SP_CondFormToRec();
// Every change on the form: nothing while loading; else the count is blanked
// and the refresh runs.
void SP_ExtractCondChanged();
// Greys out the value controls of the conditions not used, applies the
// purpose locks, reads the form into the working record and rewrites the
// summary list.
void SP_ExtractCondRefresh();
// Every item of a classification list ticked (and no current item) / cleared.
void SP_ListSelectAll(QListWidget* list);
void SP_ListUnselectAll(QListWidget* list);

// The buttons.
void SP_CondCancel();          // Esc
void SP_CondCount();           // F1
void SP_CondAccept();          // F12
void SP_CondAllNotSpecified(); // 全て指定しないに
void SP_CondTemplate();        // テンプレート機能
void SP_ClipExtractSql();      // DEBUG_SQLクリップ
void showCondHelp();           // 説明

// A template of the form: saving writes the working record as it stands
// (the tag is not forced); loading reads it without a tag test, applies the
// purpose presets and shows it. Both answer false after a message when the
// file cannot be written or read; the form is then unchanged.
bool condSaveTemplate(const std::filesystem::path& path);
bool SP_CondLoadTemplate(const std::filesystem::path& path);

// The last conditions: local folder & "CtyuGet.PRM".
std::filesystem::path lastCondPath();
bool SP_SaveLastCond();
void SP_LoadLastCond();

// The count as the form shows it: "##,##0" in full-width characters
// (1234 gives "１，２３４").
std::string condCountText(std::int64_t count);

} // namespace tmv::extraction
