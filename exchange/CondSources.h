// The host side of the shared condition form: a program that chooses
// customers through FRM_DMSentk1 keeps its own current conditions, shows them
// in a description list on its own screen, and offers four ways to fill the
// condition form: as they are ("設    定"), the conditions saved when the
// program was last left ("前条件に戻す"), those of a DM number ("ＤＭ設定から取得")
// or of a mail number ("メール設定から取得"). The condition form calls back the
// host's cancel and accept procedures when it is left.
//
// One class serves every host (the CSV export, the customer-contents
// spreadsheet front end); what differs between them is CondSourceSettings.
// While the condition form is open the host screen is hidden; only the two
// callbacks show it again.
#pragma once

#include "extraction/DmMaster.h"
#include "extraction/ExtractCondRec.h"
#include "extraction/PickList.h"

#include <filesystem>
#include <functional>
#include <string>

class QListWidget;
class QWidget;

namespace tmv::exchange {

struct CondSourceSettings {
    std::filesystem::path condFile;   // the conditions of the previous use (LOCAL/<code>.KQX)
    std::function<bool()> check;      // run before each of the four buttons; false ends the button's work
    std::string mailPurpose;          // purpose given with conditions taken from a mail ("P1" or "")
    bool keepLastNumbers = false;     // the last picked DM and mail numbers name the pick lists
    // The pick lists (tests replace them); by default the DM and mail lists
    // over the program's master database.
    std::function<void(extraction::PickListParam&)> openDmList;
    std::function<void(extraction::PickListParam&)> openMailList;
    // Memo of a DM number / subject of a mail number for the pick-list
    // caption; by default looked up in the master database.
    std::function<extraction::NumberMemo(const std::string&)> dmMemo;
    std::function<extraction::NumberMemo(const std::string&)> mailSubject;
};

class CondSourceHost {
public:
    CondSourceHost(QWidget* hostScreen, QListWidget* list, CondSourceSettings settings);

    // At start: the conditions file into the current conditions, loaded into
    // the hidden condition form, the list shown; the callbacks registered.
    void start();
    // The four buttons.
    void set();
    void previous();
    void fromDm();
    void fromMail();
    // The callbacks of the condition form.
    void cancelled();
    void accepted();
    // The description of the current conditions into the host's list.
    void showList();
    // Before a run: the condition form into the current conditions.
    void takeFromForm();
    // When the host is left (or hands a job over): the current conditions
    // written to the conditions file. Throws ExtractError.
    void save();

    extraction::ExtractCondRec& current() { return current_; }
    const extraction::ExtractCondRec& backup() const { return backup_; }
    const std::string& sourceLabel() const { return source_; }
    std::string lastDm;
    std::string lastMail;
    // "(前回指定したのは <n> <memo>)" for a kept last number that is still
    // in the master; "" otherwise.
    std::string pickCaption(bool dm) const;

private:
    bool checked() const;
    void loadAndShow(const std::string& label, const std::string& purpose);

    QWidget* host_;
    QListWidget* list_;
    CondSourceSettings settings_;
    extraction::ExtractCondRec current_;
    extraction::ExtractCondRec backup_;
    std::string source_;
};

// The start of a host program: the settings read; `makeForm` builds the host
// screen while both databases open on another thread (so it must touch
// neither the databases nor the classification groups); a failed open is
// told and ends the program with the screen never shown. Then the
// classification groups are read and the condition form loaded (hidden); the
// screen loads its remembered values and is shown with its F12 disabled until
// it is up (a key pressed early cannot start a run), and `afterShow` runs
// (tests). Answers the event loop's exit code.
int runCondSourceHost(const std::function<QWidget*()>& makeForm, const std::function<void(QWidget&)>& loadScreen,
                      const std::function<void(QWidget&)>& afterShow);

} // namespace tmv::exchange
