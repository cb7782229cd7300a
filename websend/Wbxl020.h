// The submission program WBXL020: start and end, the submission screen's
// commands (prepared number, pick list, body view, recipient list print,
// submission with its checks and result, duplicate list, log viewer), and
// the question about a mail left in doubt, at the start and before a run.
#pragma once

#include "mail/send/LogViewer.h"
#include "mail/send/MailSendForms.h"
#include "websend/Submission.h"
#include "websend/Wbxl020Core.h"
#include "websend/Wbxl020Forms.h"

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tmv::db {
class Database;
}

namespace tmv::websend {

class Wbxl020 : public QObject {
    Q_OBJECT

public:
    Wbxl020(db::Database& master, db::Database& work, QObject* parent = nullptr);
    ~Wbxl020() override;

    // After the start-up and the opening of the databases.
    void start();

    FRM_WBXL0201& form() { return *form_; }
    FRM_WBXL0203& dupForm() { return *dup_; }
    mail::LogViewerForm& logForm() { return *log_; }
    mail::BodyViewWindow& bodyForm() { return *body_; }
    mail::LimitNoticeWindow& limitForm() { return *limit_; }
    const SubmitOutcome& lastOutcome() const { return last_; }

    // The settings file whose month count the checks read and the submission
    // raises (by default the one the start-up located).
    void setSettingsFile(std::filesystem::path file) { settingsFile_ = std::move(file); }

    void SP_LoadWbxl020Prm();
    void SP_SaveWbxl020Prm();
    void SP_TakePreparedMailNo();
    void SP_PickMailNoWBXL020();
    void SP_ShowMailBody();
    void SP_LogViewOpen();
    void SP_WebSendPreview();
    void SP_WebSendPrint();
    void SP_WebSendListPrint(const std::string& device);
    void SP_WebSendSubmit();
    void SP_WebSendShowDupList();
    void SP_DupTakeOut();
    void SP_ExitWebSubmit();

    // The mail in flight of an earlier run (Submission.h): an accepted one is
    // recorded, one in doubt is shown in the in-doubt window for the user's
    // choice. True when nothing is left in doubt (a run may go ahead).
    bool settleInFlight();
    InDoubtDialog& inDoubtForm() { return *inDoubt_; }

    // SP_WebSendChecks / SP_WebSendSenderCheck: "OK" or "NG" (after the message).
    std::string SP_WebSendChecks(const std::string& mode);
    std::string SP_WebSendSenderCheck();

private:
    void guarded(const std::function<void()>& command);
    void saveAndClose();
    void unloadForms();
    std::string subjectOf(const std::string& number);
    std::filesystem::path settingsFile();
    // The pipeline's context: this program's databases and folders, `service`.
    SubmitContext submitContext(ServiceSettings service);

    db::Database& master_;
    db::Database& work_;
    std::filesystem::path settingsFile_;
    SubmitOutcome last_;
    std::string reserved_ = "    "; // the PRM's reserved bytes, written back as read
    QPointer<FRM_WBXL0201> form_;
    QPointer<FRM_WBXL0203> dup_;
    QPointer<mail::LogViewerForm> log_;
    QPointer<mail::BodyViewWindow> body_;
    QPointer<mail::LimitNoticeWindow> limit_;
    QPointer<InDoubtDialog> inDoubt_;
    bool settling_ = false;
};

// The limit notice FRM_WBXL0205 (the mail sender's notice, room for the
// two-line month text).
std::unique_ptr<mail::LimitNoticeWindow> makeWebLimitNotice();

int WBXL020_Main();

} // namespace tmv::websend
