// The bounce and unsubscribe fetch WBXL110 ("サーバからデータ取得"): the fetch
// screen FRM_WBXL1101, the connecting dialog FRM_RcvTyu2, the progress
// dialog FRM_RcvTyu, the trace form FRM_MrcvWeb and the fetch-log viewer
// FRM_WBXL1105. The run itself is websend/BounceFetch.h; the mailbox account
// comes from the service settings (websend/ServiceSettings.h).
//
// The trace of a run is kept as data (FetchTrace, bounded); it reaches a
// list only while someone looks: the trace form FRM_MrcvWeb once it is
// opened, the progress dialog's list once its details are open. Those lists
// take the new lines at most five times a second, in one batch, so a large
// mailbox costs no layout work while nobody looks.
//
// While a run is under way the fetch screen is hidden, so no second run can
// start. The run lets the screen repaint while it waits for the server;
// "接続中断" on the connecting dialog stops it (nothing is deleted) and ends
// the program. A run that fails (settings, connection, time-out, login,
// spool, database) says why in a message and brings the fetch screen back
// with an empty result list; nothing on the server is deleted then.
#pragma once

#include "customers/RegistrationWidgets.h"
#include "foundation/Wait.h"
#include "platform/ui/MessageBox.h"
#include "websend/BounceFetch.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTimer;

namespace tmv::mail {
class LogViewerForm;
struct LogViewerMember;
} // namespace tmv::mail

namespace tmv::websend {

inline constexpr std::string_view kBounceFetchCode = "WBXL110";

// The result list after a run (headings, then the addresses).
std::vector<std::string> fetchResultLines(const BounceFindings& findings);

class FRM_WBXL1101 : public customers::MainForm {
    Q_OBJECT
public:
    explicit FRM_WBXL1101(QWidget* parent = nullptr);
    QLabel* lblWebRcv;
    QListWidget* List1;
    QPushButton* cmdF1;
    QPushButton* cmdF12;
    QPushButton* cmdEsc;
    QPushButton* cmdDbg1;
    QPushButton* cmdDbg2;
    void setDebugButtons(int debugFlag) { debugFlag_ = debugFlag; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    int debugFlag_ = 0;
};

// "インターネットに接続しています。" and the button 接続中断.
class FRM_RcvTyu2 : public foundation::WaitWindow {
    Q_OBJECT
public:
    explicit FRM_RcvTyu2(QWidget* parent = nullptr);
    QPushButton* Command1;
};

class FRM_RcvTyu : public foundation::WaitWindow {
    Q_OBJECT
public:
    explicit FRM_RcvTyu(QWidget* parent = nullptr);
    QLabel* Animation1;
    QLabel* lblSrvnam;
    QLabel* lblSize;
    customers::ClickLabel* lblSyo;
    QProgressBar* proBAR;
    QListWidget* List1;
    void play(bool on);
    void toggleDetails();
    bool detailsShown() const;

private:
    QTimer* frames_;
    int frame_ = 0;
};

class FRM_MrcvWeb : public QWidget {
    Q_OBJECT
public:
    explicit FRM_MrcvWeb(QWidget* parent = nullptr);
    QListWidget* List1;
    QPushButton* Command2;
};

// Left edge of the fetch dialogs: centred, or centred in the left half on a
// screen wider than 19200 twips (all in twips).
int fetchDialogLeft(int screenWidthTwips, int dialogWidthTwips);

class BounceFetchProgram : public QObject {
    Q_OBJECT
public:
    BounceFetchProgram(db::Database& work, QObject* parent = nullptr);
    ~BounceFetchProgram() override;

    void start();

    FRM_WBXL1101& mainForm() { return *main_; }
    FRM_RcvTyu2& connectingForm() { return *connecting_; }
    FRM_RcvTyu& progressForm() { return *progress_; }
    FRM_MrcvWeb& traceForm() { return *trace_; }
    mail::LogViewerForm& logForm();
    const FetchOutcome& lastOutcome() const { return last_; }
    const FetchTrace& trace() const { return trace_lines_; }

    void SP_BounceFetchRun();
    void SP_LogViewOpen();
    void SP_WebRcvAbort();
    void SP_TraceDump();
    void SP_TraceShow(); // the trace form with the kept lines
    void SP_OpenSpool();

    // Esc, and the end after 接続中断 (default: the end routine).
    std::function<void()> onLeave;
    // Runs at every pause of a run (tests press buttons there).
    std::function<void()> onIdle;
    // Sees every trace line as it is kept (tests stop a run at a step).
    std::function<void(const std::string&)> onTrace;
    // The date of the run (tests fix it); default today.
    std::function<std::string()> today;

private:
    void leave();
    void traceLine(const std::string& line);
    // The trace lists that are shown take the lines they lack; `force` also
    // within 200 ms of the last update.
    void showTrace(bool force);
    bool writeFetchLog(const BounceFindings& findings);
    void placeDialog(QWidget& dialog);

    db::Database& work_;
    QPointer<FRM_WBXL1101> main_;
    QPointer<FRM_RcvTyu2> connecting_;
    QPointer<FRM_RcvTyu> progress_;
    QPointer<FRM_MrcvWeb> trace_;
    QPointer<mail::LogViewerForm> log_;
    bool abort_ = false;
    bool running_ = false;
    FetchOutcome last_;
    FetchTrace trace_lines_;
    std::uint64_t traceShown_ = 0, detailsShown_ = 0; // lines each list holds, by sequence number
    std::int64_t lastTraceShow_ = 0;                   // ms of the monotonic clock
    std::vector<std::pair<std::string, ui::Icon>> logProblems_; // shown after the run
    bool logUnopened_ = false;                         // the fetch log could not be opened
};

int WBXL110_Main(const std::function<void(BounceFetchProgram&)>& afterShow = {});

} // namespace tmv::websend
