// The unsubscribe notice WBXL030 ("サーバへ配信停止メールアドレス通知"): one
// mail to the delivery service that lists every customer whose mail-notice
// flag is set but not "1" ("2" no mail, "3" wrong address) and who has an
// address, the stop-notice log STP<YYYYMM>.TXT, and the service's result page
// in the browser. It only reads the databases.
//
// The mail goes over the service's submission account (websend/
// ServiceSettings.h) with login only over verified TLS; sender and recipient
// are the service's own address. Body (CR LF lines): "0:" and the last eight
// characters of the account number, then "%:" and one address per customer.
#pragma once

#include "customers/RegistrationWidgets.h"
#include "platform/mail/SmtpSession.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace tmv::db {
class Database;
}
namespace tmv::mail {
class LogViewerForm;
struct LogViewerMember;
} // namespace tmv::mail

namespace tmv::websend {

struct ServiceSettings;

inline constexpr std::string_view kStopNoticeCode = "WBXL030";
inline constexpr std::string_view kStopNoticeSubject = "ネットで送信";
inline constexpr std::string_view kStopResultPath = "/mhcm_tmv/tq_rm_39st.php";

struct StopEntry {
    std::string address; // trimmed of blanks and NULs
    std::string member;
    std::string shop; // first four characters of "shop-terminal-member"
};

// The customers to notify: M1EmaOsr set and not "1" (a blank flag, never
// set, is not a wish to stop), address not blank; in member order.
std::vector<StopEntry> selectStopNoticeCustomers(db::Database& work);
// The notice body.
std::string stopNoticeBody(std::string_view accountNo, const std::vector<StopEntry>& entries);
// The result page: "<host>/mhcm_tmv/tq_rm_39st.php?sil=<token>&pec=1";
// nullopt when the host setting is not a usable web address.
std::optional<std::string> stopResultUrl(std::string_view host, std::string_view token);
// The list line of a customer: member ":" address.
std::string stopListLine(const StopEntry& entry);

class FRM_WBXL0301 : public customers::MainForm {
    Q_OBJECT
public:
    explicit FRM_WBXL0301(QWidget* parent = nullptr);
    QPushButton* cmdF1;
    QLabel* lblWebRcv;
    QListWidget* List1;
    QPushButton* cmdEsc;
    QPushButton* cmdF12;
};

class StopNoticeProgram : public QObject {
    Q_OBJECT
public:
    StopNoticeProgram(db::Database& work, QObject* parent = nullptr);
    ~StopNoticeProgram() override;
    void start();
    FRM_WBXL0301& mainForm() { return *main_; }
    mail::LogViewerForm& logForm();

    void SP_StopNoticeRun();
    void SP_LogViewOpen();

    std::function<void()> onLeave;
    // The number of addresses notified by the last run (0 after a failure).
    std::size_t notified() const { return notified_; }

private:
    db::Database& work_;
    QPointer<FRM_WBXL0301> main_;
    QPointer<mail::LogViewerForm> log_;
    std::size_t notified_ = 0;
};

int WBXL030_Main(const std::function<void(StopNoticeProgram&)>& afterShow = {});

} // namespace tmv::websend
