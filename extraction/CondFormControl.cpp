/*
 * Keeps three things in step: the working record in the module state, the controls of the
 * condition form, and the summary list that describes the conditions. A host enters through
 * SP_ExtractCondForm, which writes a record into the controls; each later change by the user runs
 * SP_ExtractCondChanged, which reads the controls back and rebuilds the list. The loading flag
 * separates the two directions, so filling the form does not count as a user's change. The form is
 * built on first use, so work asked for earlier is remembered and done then. The buttons end in
 * the host hooks, a count, a template or a copy.
 */
#include "extraction/CondFormControl.h"

#include "extraction/CondCheck.h"
#include "extraction/CondForm.h"
#include "extraction/CondFormModel.h"
#include "extraction/CondHelps.h"
#include "extraction/CondHelpsForm.h"
#include "extraction/ConditionClauses.h"
#include "extraction/ExtractError.h"
#include "extraction/ExtractRun.h"
#include "extraction/ExtractServices.h"
#include "foundation/Focus.h"
#include "foundation/SysStartUp.h"
#include "foundation/TemplateForm.h"
#include "foundation/TextUtil.h"
#include "foundation/Wait.h"
#include "platform/codec/Cp932.h"
#include "platform/ui/ImDate.h"
#include "platform/ui/MessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <array>
#include <variant>

namespace tmv::extraction {
namespace {

struct Module {
    ExtractModuleState state;
    CondFormHooks hooks;
    // Owned here: condForm creates it and unloadCondForm deletes it. Null means not built yet,
    // which SP_FillClassList and the mode "SR" test so that they do not build it themselves.
    FRM_DMSentk1* form = nullptr;
    // The groups whose class lists the form shows once it is built
    // (SP_FillClassList before the form exists).
    std::array<bool, 4> classListsWanted{};
    // The working record waits to be shown on the form ("SR" before the form
    // was built): the form shows it when it is built, before anything reads
    // it back.
    bool recordWaiting = false;
};

// The state is created on the first call, so start-up code in another unit cannot meet it before
// it is constructed.
Module& module() {
    static Module m;
    return m;
}

// The loading flag set for the life of the guard.
class Loading {
public:
    // While the flag is 1, SP_ExtractCondChanged returns at once. Without it, the first control
    // set from a record would start a refresh that reads the half-filled form back into the very
    // record being shown. The destructor writes 0 and not the earlier value, so a guard made
    // within the life of another would end the outer one's protection early: do not nest them.
    Loading() { extractModule().loading = 1; }
    ~Loading() { extractModule().loading = 0; }
    Loading(const Loading&) = delete;
    Loading& operator=(const Loading&) = delete;
};

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void showError(const std::string& text) {
    ui::showMessage(text, ui::Buttons::Ok, ui::Icon::Critical);
}

// The background of an entry box or list: white while it applies, the
// info-background colour (that of tooltips) while it does not.
void setBoxColour(QWidget* box, bool applies) {
    const QColor colour =
        applies ? QColor(Qt::white) : QGuiApplication::palette().color(QPalette::ToolTipBase);
    QPalette palette = box->palette();
    // The colour goes into all three groups because the box is usually disabled when it does not
    // apply, and a disabled widget paints from its own group; setting the active one alone would
    // not show.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, colour);
    box->setPalette(palette);
}

// One entry addresses either a single control or, with kAllMembers, a whole control array. A name
// the form does not have gives no target and is passed over. The background changes only for
// entries marked as a box.
void applyEnable(FRM_DMSentk1& form, const CondEnable& e) {
    std::vector<QWidget*> targets;
    if (e.index == kAllMembers)
        targets = form.members(e.name);
    else if (QWidget* w = form.control(e.name, e.index))
        targets.push_back(w);
    for (QWidget* w : targets) {
        w->setEnabled(e.enabled);
        if (e.box)
            setBoxColour(w, e.enabled);
    }
}

void showForm(FRM_DMSentk1& form) {
    // The form always opens on its first page ("基本情報"), whatever page it
    // was left on; a form already shown keeps its page.
    if (!form.isVisible())
        form.SSTab1()->setCurrentIndex(0);
    form.show();
    form.raise();
    form.activateWindow();
}

// Choosing another option button toggles two buttons, the old one off and the new one on. Reacting
// to the "on" alone gives one refresh for each choice instead of two.
void onToggledOn(QAbstractButton* button, QObject* context) {
    QObject::connect(button, &QAbstractButton::toggled, context, [](bool on) {
        if (on)
            SP_ExtractCondChanged();
    });
}

void bindEvents(FRM_DMSentk1& form) {
    // Every change of a condition refreshes.
    for (const CondModeGroup& group : kCondModeGroups)
        for (QWidget* w : form.members(group.name))
            if (auto* b = qobject_cast<QAbstractButton*>(w))
                onToggledOn(b, &form);
    for (const char* name : {"optKihSeI_A", "optDmkYNo", "optEmlYNo"})
        for (QWidget* w : form.members(name))
            if (auto* b = qobject_cast<QAbstractButton*>(w))
                onToggledOn(b, &form);
    // A check box counts in both directions, since clearing it changes the conditions as much as
    // ticking it, so these are bound without the filter used for the option buttons.
    for (const char* name : {"chkTosTuk", "chkEmlSbt"})
        for (QWidget* w : form.members(name))
            if (auto* b = qobject_cast<QAbstractButton*>(w))
                QObject::connect(b, &QAbstractButton::toggled, &form, [] { SP_ExtractCondChanged(); });
    // Lists are numbered from 1 but the members of the button arrays from 0: list lstZok3 belongs
    // to member 2 of cmdBunKai0 (tick all) and of cmdBunKai1 (clear all).
    for (int g = 1; g <= 4; ++g) {
        auto* list = form.get<QListWidget>("lstZok" + std::to_string(g));
        QObject::connect(list, &QListWidget::itemChanged, &form, [] { SP_ExtractCondChanged(); });
        if (auto* all = form.get<QAbstractButton>("cmdBunKai0", g - 1))
            QObject::connect(all, &QAbstractButton::clicked, &form, [list] { SP_ListSelectAll(list); });
        if (auto* none = form.get<QAbstractButton>("cmdBunKai1", g - 1))
            QObject::connect(none, &QAbstractButton::clicked, &form, [list] { SP_ListUnselectAll(list); });
    }
    // The boxes with a slider are bound by the input helps (the slider first, then the refresh).
    for (const char* name : {"txtKihKai_F", "txtKihKai_T", "txtKihZip_A", "txtKihZip_B", "txtKihAdr_A",
                             "txtMisBan_A", "txtKhmemo_A"})
        if (auto* box = form.get<QLineEdit>(name))
            QObject::connect(box, &QLineEdit::textChanged, &form, [] { SP_ExtractCondChanged(); });
    for (std::string_view name : kCondDateBoxes)
        if (auto* box = form.get<ui::ImDate>(name))
            QObject::connect(box, &ui::ImDate::numberChanged, &form, [] { SP_ExtractCondChanged(); });

    // The buttons.
    auto bind = [&form](const char* name, void (*routine)()) {
        if (auto* b = form.get<QAbstractButton>(name))
            QObject::connect(b, &QAbstractButton::clicked, &form, [routine] { routine(); });
    };
    bind("cmdEsc", SP_CondCancel);
    bind("cmdF1", SP_CondCount);
    bind("cmdF12", SP_CondAccept);
    bind("cmdAllDel", SP_CondAllNotSpecified);
    bind("cmdTeplate", SP_CondTemplate);
    bind("cmdDebug", SP_ClipExtractSql);
    bind("cmdHelp", showCondHelp);
    // Closing the window by other means than its buttons takes the same path as Esc, so the
    // previous conditions come back and the host is told.
    form.onCloseRequest = [] { SP_CondCancel(); };
}

// The SQL condition with its values written in, for the debug copy.
std::string sqlWithValues(const SqlCondition& condition) {
    std::string out;
    std::size_t next = 0;
    for (char c : condition.sql) {
        if (c != '?' || next >= condition.params.size()) {
            out += c;
            continue;
        }
        const db::Value& v = condition.params[next++];
        if (const auto* text = std::get_if<std::string>(&v)) {
            out += '\'';
            for (char t : *text)
                out += t == '\'' ? std::string("''") : std::string(1, t);
            out += '\'';
        } else if (const auto* whole = std::get_if<std::int64_t>(&v)) {
            out += std::to_string(*whole);
        } else if (const auto* real = std::get_if<double>(&v)) {
            // Written with six decimals, so 1.5 appears as 1.500000.
            out += std::to_string(*real);
        } else {
            out += "NULL";
        }
    }
    return out;
}

} // namespace

ExtractModuleState& extractModule() {
    return module().state;
}

Purpose extractPurpose() {
    return purposeFromCode(module().state.purpose);
}

// ---------------------------------------------------------------- host hooks

void setCondFormHooks(CondFormHooks hooks) {
    // Replaces both hooks together: a member left empty in the new set also drops the hook
    // registered before.
    module().hooks = std::move(hooks);
}

void SP_TyuOnCancel() {
    // The hook is copied before the call, so a host may register other hooks from inside it
    // without destroying the function that is running.
    if (auto hook = module().hooks.onCancel)
        hook();
}

void SP_TyuOnSelect() {
    if (auto hook = module().hooks.onSelect)
        hook();
}

// ---------------------------------------------------------------- the form

namespace {
void showClassList(FRM_DMSentk1& form, int group);
} // namespace

FRM_DMSentk1& condForm() {
    Module& m = module();
    if (!m.form) {
        // The pointer is stored before anything else is done, so a routine that calls condForm
        // while the form is being set up gets this form and does not build a second one.
        m.form = new FRM_DMSentk1;
        bindEvents(*m.form);
        installCondHelps(*m.form);
        if (const QScreen* screen = m.form->screen()) {
            const QRect area = screen->geometry();
            // The screen's own origin is added so that the form is centred on its screen and not
            // on the whole desktop: with a screen that starts at x = 1920 and is 1920 wide, a form
            // 1000 wide goes to 1920 + 460 = 2380.
            m.form->move(area.x() + (area.width() - m.form->width()) / 2,
                         area.y() + (area.height() - m.form->height()) / 2);
        }
        foundation::SP_PlaceFormWideScreen(m.form);
        // The lists come before the waiting record, because showClassList empties a list and adds
        // its items unticked; in the other order the ticks of the record would be lost.
        for (int group = 1; group <= 4; ++group)
            if (m.classListsWanted[group - 1])
                showClassList(*m.form, group);
        if (m.recordWaiting) {
            m.recordWaiting = false;
            Loading loading;
            condRecToControls(extractModule().working, m.form->controls());
        }
    }
    return *m.form;
}

bool condFormLoaded() {
    return module().form != nullptr;
}

// The remembered requests go with the form. A form built after this has empty class lists until
// "JB" is called again, and does not show the working record by itself.
void unloadCondForm() {
    Module& m = module();
    delete m.form;
    m.form = nullptr;
    m.classListsWanted.fill(false);
    m.recordWaiting = false;
}

bool SP_ReadExtractClassGroups() {
    const std::filesystem::path file =
        std::filesystem::path(foundation::Sys().paths.DataDir) / std::string(kClassGroupFileName);
    // Only an ExtractError becomes a message; any other exception goes on to the caller.
    try {
        return readClassGroups(file, extractModule().classGroups);
    } catch (const ExtractError& e) {
        showError(e.what());
        return false;
    }
}

// ---------------------------------------------------------------- the entry

void SP_ExtractCondForm(std::string_view mode, std::string_view purpose, ExtractCondRec& cond) {
    ExtractModuleState& s = extractModule();
    if (mode == "JB") {
        for (int group = 1; group <= 4; ++group)
            SP_FillClassList(group);
        return;
    }
    // Without a form, this branch does the same bookkeeping as the general path below: the record
    // replaced is kept as the previous one, then purpose and working record are taken over.
    // Another mode that follows builds the form through condForm, which shows the waiting record
    // first, so a "GT" reads back these conditions and not the form's initial state.
    if (mode == "SR" && !module().form) {
        // Nothing shows the record yet: the form, costly to build, is built
        // when it is first used and shows the record then. The record is
        // normalised now, as showing it would.
        s.previous = s.working;
        s.purpose = std::string(purpose);
        s.working = cond;
        normaliseExtractCond(s.working);
        module().recordWaiting = true;
        return;
    }
    FRM_DMSentk1& form = condForm();
    // The previous record is taken before a mode changes the working one, and the purpose is set
    // before the modes run because extractPurpose, used for clearing, loading and enabling,
    // derives its answer from it.
    s.previous = s.working;
    s.purpose = std::string(purpose);
    form.lblKen()->setText(QString());
    if (QWidget* debug = form.control("cmdDebug"))
        debug->setVisible(foundation::Sys().settings.debugFlag == 1);
    if (purpose == "DM") {
        form.picHelp9()->show();
        form.lblHelp9()->setText(QStringLiteral("ＤＭを拒否している人は対象になりません"));
    } else if (purpose == "EL") {
        form.picHelp9()->show();
        form.lblHelp9()->setText(QStringLiteral("メールを拒否している人は対象になりません"));
    }

    if (mode == "CL") {
        // Clears the caller's record only; the working record and the controls keep their
        // conditions.
        clearExtractCond(cond, extractPurpose());
    } else if (mode == "GT") {
        SP_CondFormToRec();
        cond = s.working;
    } else if (mode == "SR") {
        s.working = cond;
        Loading loading;
        SP_CondRecToForm();
    } else if (mode == "YS") {
        s.rows.clear();
        s.working = cond;
        {
            // The controls' signals are ignored under the guard, so the refresh is called by name,
            // once, after the last control is set. The block ends the guard before the form is
            // shown, so the user's first change already counts.
            Loading loading;
            SP_CondRecToForm();
            SP_ExtractCondRefresh();
        }
        showForm(form);
    } else {
        s.rows.clear();
        // If the last conditions cannot be read, the message appears and the form is still shown,
        // with the conditions it had.
        SP_LoadLastCond();
        showForm(form);
    }
}

// ---------------------------------------------------------------- the form's routines

namespace {

// The group's frame title and class list on the form from the module's table.
void showClassList(FRM_DMSentk1& form, int group) {
    const ClassGroupRec& rec = extractModule().classGroups[group - 1];
    const std::string n = std::to_string(group);
    if (auto* frame = form.get<QGroupBox>("frmBun" + n))
        frame->setTitle(QString::fromStdString(rec.name));
    auto* list = form.get<QListWidget>("lstZok" + n);
    if (!list)
        return;
    // Holds back the list's signals while it is refilled, so no refresh can read a list that is
    // only partly built.
    const QSignalBlocker quiet(list);
    list->clear();
    const int count = std::clamp(rec.itemCount, 0, kClassItemCount);
    for (int i = 0; i < count; ++i) {
        // An item reads as code, colon, name. The list takes ownership of it. The flags leave out
        // selection and editing, so the user can only tick or clear it.
        auto* item = new QListWidgetItem(QString::fromStdString(rec.codes[i] + ":" + rec.names[i]));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        list->addItem(item);
    }
}

} // namespace

void SP_FillClassList(int group) {
    if (group < 1 || group > 4)
        return;
    ExtractModuleState& s = extractModule();
    const ClassGroupRec& rec = s.classGroups[group - 1];
    s.classNames.groups[group - 1] = rec.name;
    // Names are emptied first so that none remain from a longer earlier table. The count is then
    // kept within the array: 3 fills positions 0 to 2, a negative one fills nothing, and one
    // beyond kClassItemCount is cut to it.
    s.classNames.items[group - 1].fill(std::string());
    const int count = std::clamp(rec.itemCount, 0, kClassItemCount);
    for (int i = 0; i < count; ++i)
        s.classNames.items[group - 1][i] = rec.names[i];
    // The form is built when it is first used, not for its lists: building it
    // costs tens of milliseconds before a program's first window.
    Module& m = module();
    m.classListsWanted[group - 1] = true;
    if (m.form)
        showClassList(*m.form, group);
}

void SP_CondRecToForm() {
    condRecToControls(extractModule().working, condForm().controls());
}

void SP_CondFormToRec() {
    condControlsToRec(condForm().controls(), extractModule().working);
}

void SP_ExtractCondChanged() {
    ExtractModuleState& s = extractModule();
    // The test for a loaded form keeps this routine from building one, which condForm below would
    // otherwise do.
    if (s.loading == 1 || !condFormLoaded())
        return;
    condForm().lblKen()->setText(QString());
    // Enabling controls and rewriting the list happen under the guard, so a signal they cause
    // cannot start this routine again.
    Loading loading;
    SP_ExtractCondRefresh();
}

// The record must be read back before it is described, as the rows are made from the working
// record and not from the controls. The routine does not set the loading flag itself; its callers
// hold the guard.
void SP_ExtractCondRefresh() {
    FRM_DMSentk1& form = condForm();
    ExtractModuleState& s = extractModule();
    for (const CondEnable& e : condEnabling(form.controls(), extractPurpose()))
        applyEnable(form, e);
    SP_CondFormToRec();
    s.rows = SP_DescribeExtractCond(s.working, s.classNames);
    SP_ShowExtractCondOnForm(form.List1(), s.rows, s.classNames);
}

void SP_ListSelectAll(QListWidget* list) {
    if (!list)
        return;
    // The ticks are set outside the loading flag, so each item that actually changes starts a
    // refresh; items already ticked cause none.
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(Qt::Checked);
    list->setCurrentRow(-1);
}

void SP_ListUnselectAll(QListWidget* list) {
    if (!list)
        return;
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(Qt::Unchecked);
}

// ---------------------------------------------------------------- the buttons

void SP_CondCancel() {
    ExtractModuleState& s = extractModule();
    // The working record is set back first because the entry begins by copying it into the
    // previous one. Otherwise the abandoned changes would become the record that the next Esc
    // returns to. The empty purpose handed on also ends the purpose of this use.
    s.working = s.previous;
    ExtractCondRec previous = s.previous;
    SP_ExtractCondForm("SR", "", previous);
    condForm().hide();
    SP_TyuOnCancel();
}

std::string condCountText(std::int64_t count) {
    // Trimmed before widening, so that blanks from the right-aligned format do not end up as
    // full-width blanks in the text.
    return codec::toWide(foundation::plainTrim(foundation::SP_FormatRight(count, "##,##0")));
}

void SP_CondCount() {
    FRM_DMSentk1& form = condForm();
    ExtractModuleState& s = extractModule();
    std::string check;
    SP_CheckExtractCond(&form, s.classNames.groups, check);
    // Any answer but "OK" ends the count before the wait window appears. From here on the count
    // runs on the working record, which the refreshes have kept equal to the form, and not on the
    // controls.
    if (check != "OK")
        return;

    ExtractRequest request;
    request.mode = RunMode::Count;
    request.purpose = extractPurpose();
    request.planned = 0;
    ExtractOptions options;
    options.now = [] { return condFormNow(); };
    // The wait window takes the keyboard while it is up; the control that had
    // it gets it back before the count is told (the message box then gives
    // it back to that control again).
    const QPointer<QWidget> focusBefore = QApplication::focusWidget();
    foundation::Tyu_OMatI& wait = foundation::Tyu_OMatI::instance();
    wait.show();
    // Lets the wait window paint although the count runs on this same thread. User input is held
    // in the queue meanwhile, so a click cannot start a button's routine in the middle of the
    // count.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    options.onStep = [&wait](int step) {
        wait.lblKen()->setText(QStringLiteral("Step  %1").arg(step));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    ExtractResult result;
    std::string failure;
    try {
        result = SP_RunExtract(s.working, request, options);
    } catch (const std::exception& e) {
        // The failure is only noted here, so that the wait window is removed and the focus given
        // back on both paths before a message appears.
        failure = e.what();
    }
    foundation::Tyu_OMatI::unload();
    // The guarded pointer turns null if the control was destroyed during the run. A hidden or
    // disabled control is left alone, as it could not take the focus.
    if (focusBefore && focusBefore->isVisible() && focusBefore->isEnabled()) {
        focusBefore->window()->activateWindow();
        focusBefore->setFocus(Qt::OtherFocusReason);
    }
    if (!failure.empty()) {
        showError("該当お客様数を数えられませんでした。\n" + failure);
        return;
    }
    const std::string w = condCountText(result.count);
    form.lblKen()->setText(qs("該当 " + w + " 人"));
    ui::showMessage("該当お客様数は、\n" + w + " 人\nです。", ui::Buttons::Ok, ui::Icon::Information);
}

void SP_CondAccept() {
    FRM_DMSentk1& form = condForm();
    std::string check;
    SP_CheckExtractCond(&form, extractModule().classNames.groups, check);
    if (check != "OK")
        return;
    form.hide();
    // A failed save of the last conditions has been reported; the accepted
    // conditions still go to the host.
    SP_SaveLastCond();
    SP_TyuOnSelect();
}

void SP_CondAllNotSpecified() {
    if (ui::showMessage("すべてを指定しないにしてもよろしいですか？", ui::Buttons::OkCancel,
                        ui::Icon::Question) != ui::Answer::Ok)
        return;
    FRM_DMSentk1& form = condForm();
    // With the loading flag at 0 every selection refreshes the form.
    for (const auto& [name, index] : condAllNotSpecifiedSteps(extractPurpose()))
        form.controls().setChecked(name, index, true);
    // A condition the form has no controls for is kept, unless it cannot be
    // used at all: then this is the only way to clear it.
    if (clearRefusedCarriedConditions(extractModule().working) > 0) {
        Loading loading;
        SP_ExtractCondRefresh();
    }
}

void SP_CondTemplate() {
    std::string path, result;
    // "WR" saves to the chosen path and "RE" loads from it; with any other result nothing happens.
    foundation::SP_TemplateDialog("T01", path, result);
    if (result == "WR") {
        condSaveTemplate(path);
    } else if (result == "RE") {
        if (SP_CondLoadTemplate(path)) {
            FRM_DMSentk1& form = condForm();
            // Hidden first because showForm goes to the first page only for a form that is not
            // visible; the loaded conditions are thus seen from the start.
            form.hide();
            showForm(form);
        }
    }
}

bool condSaveTemplate(const std::filesystem::path& path) {
    SP_CondFormToRec();
    try {
        writeExtractCondUntagged(path, extractModule().working);
        return true;
    } catch (const std::exception& e) {
        showError("テンプレートを保存できませんでした。\n" + std::string(e.what()));
        return false;
    }
}

bool SP_CondLoadTemplate(const std::filesystem::path& path) {
    ExtractModuleState& s = extractModule();
    // Read into a record of its own, so a file that fails halfway leaves the working record and
    // the form as they were. The presets are applied before it becomes the working record, so the
    // form never shows the bare file contents.
    ExtractCondRec loaded;
    try {
        if (!readExtractCondUntagged(path, loaded)) {
            showError("テンプレートを読み込めませんでした。\n" + path.string());
            return false;
        }
    } catch (const std::exception& e) {
        showError("テンプレートを読み込めませんでした。\n" + std::string(e.what()));
        return false;
    }
    applyTemplatePresets(loaded, extractPurpose(), s.previous);
    s.working = loaded;
    Loading loading;
    SP_CondRecToForm();
    SP_ExtractCondRefresh();
    return true;
}

void SP_ClipExtractSql() {
    SP_CondFormToRec();
    ExtractWhere where;
    try {
        where = buildExtractWhere(extractModule().working, condFormNow().substr(0, 8));
    } catch (const std::exception& e) {
        // Conditions that cannot be turned into SQL end here with the reason, before the clipboard
        // is cleared, so its contents survive.
        showError(e.what());
        return;
    }
    const std::string text =
        "抽出１\r\n" + sqlWithValues(where.main) + "\r\n抽出2(FOR DELETE)\r\n" + sqlWithValues(where.exclude);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text));
    ui::showMessage("クリップしました", ui::Buttons::Ok);
}

void showCondHelp() {
    Frm_TYuHelp1& help = condForm().helpWindow();
    // The window is kept between uses, so it may be open already but covered; raising it brings it
    // back into view.
    help.show();
    help.raise();
}

// ---------------------------------------------------------------- last conditions

std::filesystem::path lastCondPath() {
    return std::filesystem::path(foundation::Sys().paths.LocalDir) / std::string(kLastCondFileName);
}

bool SP_SaveLastCond() {
    SP_CondFormToRec();
    // The form has been read by now, so even if writing fails the working record holds the current
    // conditions.
    try {
        writeExtractCondUntagged(lastCondPath(), extractModule().working);
        return true;
    } catch (const std::exception& e) {
        showError("前回の抽出条件を保存できませんでした。\n" + std::string(e.what()));
        return false;
    }
}

void SP_LoadLastCond() {
    ExtractModuleState& s = extractModule();
    ExtractCondRec loaded;
    try {
        // Unlike a template, this file is read together with the purpose of the current call,
        // which must therefore be set beforehand. An exception leaves the working record and the
        // form unchanged.
        readExtractCond(lastCondPath(), loaded, extractPurpose());
    } catch (const std::exception& e) {
        showError("前回の抽出条件を読み込めませんでした。\n" + std::string(e.what()));
        return;
    }
    s.working = loaded;
    Loading loading;
    SP_CondRecToForm();
    SP_ExtractCondRefresh();
}

} // namespace tmv::extraction
