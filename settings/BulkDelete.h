// The bulk deletion TMVS700 ("お客様情報の一括削除"): the main screen
// FRM_TMVS7001 (conditions through the shared condition form, taken over
// from the last run, a DM number or a mail number; links to backup and
// restore) and the result screen FRM_TMVS7002. The deletion, the result file
// and the compaction are in settings/BulkDeleteCore.h.
//
// The program starts without the started-from-menu marker (backup and restore
// start it again after its links), keeps its conditions in TMVS700.KQX and
// ends through the return table.
#pragma once

#include "settings/BulkDeleteCore.h"
#include "settings/MaintWidgets.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QLabel;
class QListWidget;
class QPushButton;

// Held by pointer: the condition record's header cannot follow Qt's (a
// member of it is named like a Qt keyword).
namespace tmv::extraction {
struct ExtractCondRec;
}

namespace tmv::settings {

inline constexpr std::string_view kMsgDeleteAll1 =
    "条件を指定していない為、全件が削除されます。\n全件削除でよろしいのですか？";
inline constexpr std::string_view kMsgDeleteAll2 = "本当に\n全件削除でよろしいのですか？";
inline constexpr std::string_view kMsgNobody = "指定条件での件数は０件でした";
inline constexpr std::string_view kMsgNeverDeleted = "まだ一度も一括削除されていません";

// "<count as #,##0 in full-width characters>件削除します。\nよろしいですか？"
std::string bulkDeleteQuestion(std::int64_t count);

class FRM_TMVS7001 : public maint::TitledForm {
    Q_OBJECT
public:
    explicit FRM_TMVS7001(QWidget* parent = nullptr);

    QPushButton* cmdNew;
    QPushButton* cmdMae;
    QPushButton* cmdDM;
    QPushButton* cmdEL;
    QListWidget* List1;
    QPushButton* cmdMiru;
    customers::ClickLabel* Label7;
    customers::ClickLabel* Label9;
    QPushButton* cmdF12;
    QPushButton* cmdEsc;
};

class FRM_TMVS7002 : public maint::TitledForm {
    Q_OBJECT
public:
    explicit FRM_TMVS7002(QWidget* parent = nullptr);

    QListWidget* List1;
    QPushButton* cmdOut;
    QPushButton* cmdF12;
};

class BulkDelete : public QObject {
    Q_OBJECT
public:
    BulkDelete(QObject* parent = nullptr);
    ~BulkDelete() override;

    void start();

    FRM_TMVS7001& mainForm() { return *main_; }
    FRM_TMVS7002& resultForm() { return *result_; }
    const extraction::ExtractCondRec& conditions() const { return *cond_; }
    const std::string& source() const { return source_; }

    void SP_CondEditTMVS700();
    void SP_CondFromPrevTMVS700();
    void SP_CondFromDmTMVS700();
    void SP_CondFromMailTMVS700();
    void SP_ViewLastDeleteResult();
    void SP_RunBulkDelete();
    void SP_TakeOutResult(); // ↓外部へ取り出し
    void SP_StartWithReturn(std::string_view target);
    void SP_SaveStateTMVS700();
    // Esc on the main screen, F12 on the result screen: back to the caller.
    // Replaced by tests (the default ends the process through the return table).
    std::function<void()> onLeave;
    // How long the compaction waits for other connections (tests shorten it).
    int compactWaitMs = 10000;
    // Runs between the committed deletion and the compaction (tests: another
    // PC starts to read just then).
    std::function<void()> beforeCompact;

private:
    void connectForms();
    void SP_LoadStateTMVS700();
    void SP_ShowCondListTMVS700();
    void SP_CondCancelled_TMVS700();
    void SP_CondAccepted_TMVS700();
    void showMain();
    // The conditions of a DM's or a mail's own file on the condition form
    // (`formMode` as the form takes it); on a read failure the stop message
    // and the conditions as they were.
    void openCondsOf(const std::filesystem::path& file, const std::string& source, const std::string& formMode);
    void openWithTakeOut(const std::vector<std::string>& lines);

    std::unique_ptr<extraction::ExtractCondRec> cond_;
    std::unique_ptr<extraction::ExtractCondRec> saved_;
    std::string source_;
    std::int64_t condCount_ = 0;
    std::string prm_; // record 1 of TMVS700.PRM as read
    QPointer<FRM_TMVS7001> main_;
    QPointer<FRM_TMVS7002> result_;
};

// The program: mode "MN", start-up, databases, main screen, event loop.
int TMVS700_Main(const std::function<void(BulkDelete&)>& afterShow = {});

} // namespace tmv::settings
