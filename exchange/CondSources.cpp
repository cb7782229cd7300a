/*
 * Lets a host screen load, edit and save one extraction condition through a shared condition form,
 * which SP_ExtractCondForm drives by two-letter commands. The condition comes from the host's file
 * or from a picked DM or mail; the host is then hidden until a hook of the form calls cancelled or
 * accepted. current_ is the condition the host describes in its list, backup_ what the form held
 * before a replacement, and source_ tells cancelled whether to put that back. start has to run
 * first, as it reads current_ and sets the hooks. runCondSourceHost is the start routine for
 * programs with such a screen.
 */
#include "exchange/CondSources.h"

#include "extraction/CondDescribe.h"
#include "extraction/CondFormControl.h"
#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "platform/process/Programs.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

#include <future>

namespace tmv::exchange {

using extraction::ExtractCondRec;
using extraction::PickListParam;

namespace {

// The subject of a mail number in the mail master ("未登録" when none).
extraction::NumberMemo mailSubjectOf(const std::string& number) {
    // A database error ends like an unknown number: found stays false and the preset memo stays,
    // so pickCaption just gives no caption.
    extraction::NumberMemo m;
    m.memo = "未登録";
    try {
        db::Statement s = foundation::MasterDb().prepare("SELECT M6KihMem FROM M6_メールマスタ WHERE M6EmlBan = ?");
        s.bind(1, number);
        if (s.step()) {
            m.found = true;
            m.number = number;
            m.memo = foundation::SP_TrimBlanks(s.text(0));
        }
    } catch (const std::exception&) {
    }
    return m;
}

} // namespace

CondSourceHost::CondSourceHost(QWidget* hostScreen, QListWidget* list, CondSourceSettings settings)
    : host_(hostScreen), list_(list), settings_(std::move(settings)) {
    // The tests look at settings_ because the parameter has been moved from. A callback the caller
    // supplied is kept; an empty one gets the standard function.
    if (!settings_.openDmList)
        settings_.openDmList = [](PickListParam& p) { extraction::SP_OpenDmPickList(p); };
    if (!settings_.openMailList)
        settings_.openMailList = [](PickListParam& p) { extraction::SP_BrsM6Show(p); };
    // MasterDb() is called when a memo is looked up, not here, so a host can be constructed before
    // the databases are open.
    if (!settings_.dmMemo)
        settings_.dmMemo = [](const std::string& n) { return extraction::getDmMemo(foundation::MasterDb(), n); };
    if (!settings_.mailSubject)
        settings_.mailSubject = mailSubjectOf;
}

void CondSourceHost::start() {
    extraction::readExtractCond(settings_.condFile, current_, extraction::Purpose::None);
    extraction::SP_ExtractCondForm("SR", "", current_);
    showList();
    // The hooks hold the address of this object, so it must outlive their use.
    extraction::setCondFormHooks({[this] { cancelled(); }, [this] { accepted(); }});
}

// A host without a check function always passes. The commands ask this first, so a failed check
// leaves the conditions and the form untouched.
bool CondSourceHost::checked() const {
    return !settings_.check || settings_.check();
}

// The caller must have filled current_ already. source_ is set before the form opens because
// cancelled reads it.
void CondSourceHost::loadAndShow(const std::string& label, const std::string& purpose) {
    host_->hide();
    foundation::processPendingEvents();
    source_ = label;
    extraction::SP_ExtractCondForm("YS", purpose, current_);
}

// Edits current_ as it stands and takes no backup, so cancelling only brings the host back.
void CondSourceHost::set() {
    if (!checked())
        return;
    loadAndShow("設定", "");
}

void CondSourceHost::previous() {
    if (!checked())
        return;
    // The form's present content goes into backup_ before the stored condition replaces it;
    // cancelled restores it from there.
    extraction::SP_ExtractCondForm("GT", "", backup_);
    extraction::readExtractCond(settings_.condFile, current_, extraction::Purpose::None);
    loadAndShow("前条件", "");
}

void CondSourceHost::fromDm() {
    if (!checked())
        return;
    PickListParam p;
    p.mode = extraction::kPickFromTop;
    p.title = settings_.keepLastNumbers ? pickCaption(true) : std::string();
    settings_.openDmList(p);
    // Any state but "SEN" counts as nothing picked, and returns before backup_ or current_ is
    // changed.
    if (p.state != "SEN")
        return;
    // The number is kept as soon as it is picked; cancelling the condition form afterwards does
    // not take it back.
    if (settings_.keepLastNumbers)
        lastDm = p.picked;
    extraction::SP_ExtractCondForm("GT", "", backup_);
    extraction::readExtractCond(foundation::SP_DmfrDmSysPath(p.picked), current_, extraction::Purpose::None);
    loadAndShow("ＤＭ", "");
}

void CondSourceHost::fromMail() {
    if (!checked())
        return;
    PickListParam p;
    p.mode = extraction::kPickFromTop;
    p.title = settings_.keepLastNumbers ? pickCaption(false) : std::string();
    settings_.openMailList(p);
    if (p.state != "SEN")
        return;
    if (settings_.keepLastNumbers)
        lastMail = p.picked;
    extraction::SP_ExtractCondForm("GT", "", backup_);
    extraction::readExtractCond(foundation::SP_ElfrEmSysPath(p.picked), current_, extraction::Purpose::None);
    // Unlike the other sources, a mail condition is opened with the purpose from the settings.
    loadAndShow("メール", settings_.mailPurpose);
}

// With last number 123 and memo "春" the caption is "(前回指定したのは 123 春)". It is empty when no number
// was kept or the number is not found.
std::string CondSourceHost::pickCaption(bool dm) const {
    const std::string& last = dm ? lastDm : lastMail;
    if (foundation::SP_TrimBlanks(last).empty())
        return {};
    const extraction::NumberMemo m = dm ? settings_.dmMemo(last) : settings_.mailSubject(last);
    if (!m.found)
        return {};
    return "(前回指定したのは " + last + " " + m.memo + ")";
}

void CondSourceHost::cancelled() {
    // These labels must match the ones given to loadAndShow letter for letter. "設定" is absent
    // because set replaces nothing. The list needs no refresh, as only accepted would have redrawn
    // it.
    if (source_ == "前条件" || source_ == "ＤＭ" || source_ == "メール") {
        current_ = backup_;
        extraction::SP_ExtractCondForm("SR", "", current_);
    }
    host_->show();
}

void CondSourceHost::accepted() {
    // The form's content must be fetched before showList, which describes current_ and not the
    // form.
    extraction::SP_ExtractCondForm("GT", "", current_);
    showList();
    host_->show();
}

void CondSourceHost::showList() {
    const auto& names = extraction::extractModule().classNames;
    extraction::SP_FillExtractCondList(list_, extraction::SP_DescribeExtractCond(current_, names), names);
}

void CondSourceHost::takeFromForm() {
    extraction::SP_ExtractCondForm("GT", "", current_);
}

// Writes current_, not what the form holds now; call takeFromForm first when the form's content is
// wanted.
void CondSourceHost::save() {
    extraction::writeExtractCond(settings_.condFile, current_);
}

int runCondSourceHost(const std::function<QWidget*()>& makeForm, const std::function<void(QWidget&)>& loadScreen,
                      const std::function<void(QWidget&)>& afterShow) {
    foundation::processPendingEvents(2);
    foundation::SP_SysStartUp();
    // The databases open (a few milliseconds of file and schema reads) on a
    // thread of their own while this one builds the form, which touches
    // neither the databases nor the class groups. A failure is told, and the
    // program ends, before anything else is read or shown, as at a plain open.
    std::future<foundation::OpenResult> opening =
        std::async(std::launch::async, [master = foundation::Sys().paths.MasterDbPath,
                                        work = foundation::Sys().paths.WorkDbPath] {
            return foundation::openDataBases(master, work);
        });
    QWidget* form = makeForm();
    // get() waits for the opening thread, so nothing below runs before the databases are open.
    if (const foundation::OpenResult opened = opening.get(); !opened.ok) {
        ui::showMessage(opened.message(), ui::Buttons::Ok, ui::Icon::None);
        process::endProcess(1);
    }
    extraction::SP_ReadExtractClassGroups();
    extraction::ExtractCondRec unused;
    extraction::SP_ExtractCondForm("JB", "", unused);
    // The form from makeForm must contain a QPushButton named cmdF12, as the pointer is used
    // directly. The button stays disabled until the screen is loaded and shown.
    auto* f12 = form->findChild<QPushButton*>("cmdF12");
    f12->setEnabled(false);
    loadScreen(*form);
    foundation::processPendingEvents();
    form->show();
    f12->setEnabled(true);
    foundation::processPendingEvents();
    if (afterShow)
        afterShow(*form);
    return QApplication::exec();
}

} // namespace tmv::exchange
