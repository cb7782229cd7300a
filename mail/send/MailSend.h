// The mail sending program TMVL020: start and end, the send screen's checks,
// the sender check, the dispatcher (send, test send, recipient list), the
// mail-number pick list, the prepared number, the body window and the send
// log viewer. Sends of ranges 1 to 4 and test sends run inside the program
// through the send engine and return to the send screen.
#pragma once

#include "mail/send/MailSendForms.h"
#include "mail/send/SendTypes.h"
#include "mail/send/TimedSendForms.h"

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <vector>
#include <string>

namespace tmv::db {
class Database;
}

namespace tmv::mail {

class LogViewerForm;

// The per-user settings of the SMTP layer and of the test send
// (group "Mail" of the user's settings file): CaFile, ImplicitTlsPorts
// (comma-separated), ConnectTimeoutSeconds, MessageTimeoutSeconds and
// ProviderDomain.
SmtpExtras readSmtpExtras();
std::string providerDomainSetting();

class MailSend : public QObject {
    Q_OBJECT

public:
    MailSend(db::Database& master, db::Database& work, QObject* parent = nullptr);
    ~MailSend() override;

    void start(); // after the start-up and the opening of the databases

    FRM_TMVL0201& sendForm() { return *send_; }
    FRM_TMVL0204& testForm() { return *test_; }
    LogViewerForm& logForm();
    BodyViewWindow& bodyForm() { return *body_; }
    const SmtpSenderRec& sender() const { return sender_; }
    const std::string& testTarget() const { return testTarget_; }
    const std::string& testAddress() const { return testAddress_; }

    void SP_MailSendInit();
    void SP_SaveMailSendPrm();
    std::string SP_CheckSendInput();
    std::string SP_CheckSender();
    void SP_MailSendDispatch(const std::string& code);
    void SP_SendRun();
    void SP_ListPreview();
    void SP_ListPrint();
    void SP_PickMailNumber();
    void SP_TakePreparedNumber();
    void SP_ShowMailBody();
    void SP_ShowSendLog();
    void SP_TestSend();
    void SP_MailSendLeave();
    void SP_ExitToCaller();

    // Timed sending.
    FRM_TMVL0203& scheduleForm() { return *sched_; }
    FRM_JidoSnTyu2& confirmForm() { return *confirm_; }
    LimitNoticeWindow& limitForm() { return *limit_; }
    void SP_OpenSchedule();
    void SP_ShowScheduleScreen();
    void SP_AddScheduleEntry();
    void SP_CancelScheduleEntry();
    void SP_ExportScheduleList(QListWidget* list);
    void SP_StartTimedSendManager();

private:
    void guarded(const std::function<void()>& command);
    void runEngine(bool test);
    // The chosen send range in words, as the log's condition line gives it.
    std::string rangeText() const;
    // The question asked before a send: mail number, subject, range, count.
    std::string sendQuestion();
    void saveAndClose();
    void unloadForms();
    std::string subjectOf(const std::string& number);

    db::Database& master_;
    db::Database& work_;
    SmtpSenderRec sender_;
    std::string testTarget_, testAddress_;
    QPointer<FRM_TMVL0201> send_;
    QPointer<FRM_TMVL0204> test_;
    QPointer<LogViewerForm> log_;
    QPointer<BodyViewWindow> body_;
    QPointer<LimitNoticeWindow> limit_;
    QPointer<FRM_TMVL0203> sched_;
    QPointer<FRM_JidoSnTyu2> confirm_;
};

// From the auto-send-running window: the marker, then TMVL030; never returns.
[[noreturn]] void SP_StartTimedSendManager2();
// The forced end of the automatic sending: running mark cleared, chain status
// "NRN", the first dispatched entry that no sender of another PC sends (its
// mail's claim in `eldtDir`) requested again. "" when done, else the reason
// (Japanese).
std::string forceEndAutoSend(const std::filesystem::path& localDir, const std::filesystem::path& scheduleFile,
                             const std::filesystem::path& eldtDir);
// The same with its message box.
void SP_ForceEndAutoSend();
// The list lines written to <TEMP>/リンナメール自動送信ログ.TXT (CP932, CR LF),
// replacing an earlier file. "" when written, else the reason.
std::string exportListLines(const std::vector<std::string>& lines, std::filesystem::path* written = nullptr);

int TMVL020_Main();

} // namespace tmv::mail
