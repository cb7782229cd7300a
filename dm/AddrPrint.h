// The DM address print program TMVD020: its start and end, the remembered
// screen values, the checks before printing, the target list handed to
// TMVD100P, and the address print run: the targets and the data file, then
// the print dialog again and again (preview, printer, templates, font,
// printer and start position) until the user leaves it.
//
// What goes to a printer is recorded per accepted printer document
// (dm/DmAddrData.h); a pass that printed nothing stamps nothing and the
// dialog comes back. The master database is the program's own connection;
// the targets are built on the work database.
#pragma once

// The DM preparation core first: its records have members named like a Qt keyword.
#include "dm/DmPrepCore.h"

#include "dm/AddrPrintCore.h"
#include "dm/AddrPrintForms.h"
#include "platform/db/Database.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <string>

namespace tmv::dm {

// What the run hands the dialog (the caller's part of the print set-up).
struct DmApiParm {
    std::string dmNo;        // the DM number whose printed customers are recorded
    std::string dataFile;    // TMVD020.CSV
    std::string localDir;    // HAGAKI.PRM and the templates
    std::string pictureFile; // the postcard picture (preview only); "" none
    TackSheet sheet;         // labels only
};

class DmAddrPrint : public QObject {
    Q_OBJECT

public:
    explicit DmAddrPrint(db::Database& master, QObject* parent = nullptr);
    ~DmAddrPrint() override;

    void start();
    FRM_TMVD0201& screen() { return *screen_; }

    // ---- screen ----
    void SP_LoadDmPrintPrm();
    void SP_SaveDmPrintPrm();
    std::string SP_CheckDmPrint(); // "OK" or "NG"
    void SP_DmPrintTakePrepNo();   // cmdA1
    void SP_DmPrintPickFromList(); // F2
    void SP_DmTargetListPreview(); // F7
    void SP_DmTargetListPrint();   // F8
    void SP_DmTargetListHandOver(std::string_view device);
    void SP_DmAddrPrintFromScreen(); // F12
    void SP_ProgExitAddrPrint();     // Esc

    // ---- run ----
    // Answers the last answer of the dialog ("CAN", "NG"), or "" when the
    // run stopped before the dialog (nothing to print, a refused sheet).
    std::string SP_DmAddrPrintRun(const std::string& dmNo, const std::string& shop, const DmTargetRange& range,
                                  bool postcards, const std::string& sheetId);
    // One showing of the print dialog and what the user chose there:
    // "PV" preview, "OK" printed (stamped), "NP" the printer pass printed
    // nothing (no stamp), "CAN" left, "NG" no data file.
    std::string SP_P4ApiHagaki(bool labels, int pass, const DmApiParm& parm, std::int64_t& peopleCount);

    // The clock of the recording (tests fix it).
    void setClock(DmClock clock) { clock_ = std::move(clock); }
    // Tests: called with the dialog before it is shown modally.
    std::function<void(FRM_Hagaki&)> beforeDialog;

private:
    void connectScreen();
    void guarded(const std::function<void()>& command);
    void chooseFont(FRM_Hagaki& dialog);
    void template_(FRM_Hagaki& dialog, PostcardPrintSettings& settings, const HagakiRun& run);
    void pickStart(FRM_Hagaki& dialog, const TackSheet& sheet);
    void printerSetup(FRM_Hagaki& dialog);
    std::string currentPrinter() const;
    std::vector<TackSheet> readSheets() const;

    db::Database& master_;
    QPointer<FRM_TMVD0201> screen_;
    std::vector<TackSheet> sheets_;
    DmClock clock_ = DmClock::system();
    bool prmWriteWarned_ = false;
    std::string reserved_; // the HAGAKI.PRM record last read (its reserved bytes go into templates)
};

int TMVD020_Main();

} // namespace tmv::dm
