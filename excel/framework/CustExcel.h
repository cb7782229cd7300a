// The customer-contents front end `TMVYP01` ("Excel出力(顧客内容）"): a report
// kind, the extraction conditions through the shared condition form (the
// host side of exchange/CondSources: set, previous, from a DM, from a mail),
// sheets per book, the book name. F12 checks the screen, runs the extraction
// into LOCAL/TMVYP01.KEY (an older key file is removed first; nobody found:
// "抽出件数が０件です", no key file, no job), writes the Excel job
// (Fctykn1.SYS), the screen (TMVYP01.PRM) and the conditions (TMVYP01.KQX),
// and starts the kind's generator, which reads the two files by these fixed
// names and starts TMVYP01 again when it ends.
#pragma once
#include "excel/framework/FrontEndForm.h"
#include "excel/framework/ListGen.h"

#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace tmv::exchange {
class CondSourceHost;
struct CondSourceSettings;
} // namespace tmv::exchange

namespace tmv::excel {

inline constexpr const char* kCustExcelCode = "TMVYP01";
// The job files the customer generators read (in the local folder).
inline constexpr const char* kCustJobKeyFile = "TMVYP01.KEY";
inline constexpr const char* kCustJobCondFile = "TMVYP01.KQX";

// Report kinds 1 to 5 (3 is never shown: its generator is not part of the suite).
struct CustReport {
    int index;
    const char* caption;
    const char* program;
    const char* reportName; // appended to the book name on request
};
const CustReport* custReport(int index);

// The remembered screen: record 1 of LOCAL/TMVYP01.PRM (length 2560).
struct CustExcelPrmRec {
    int kind = 4;
    std::string link = "0";   // chkNama
    std::string sheets;       // txtExs as typed (3 bytes)
    std::string suffix = "0"; // chkAddFuka
    std::string book;         // txtOtFname as typed
    std::string lastDm;       // "" or 00000..99999
    std::string lastMail;
};
inline constexpr std::size_t kCustExcelPrmLength = 2560;
// nullopt when the file is missing or its record cannot be read.
std::optional<CustExcelPrmRec> loadCustExcelPrm(const std::filesystem::path& file);
// Throws records::RecordError / codec::CodecError when it cannot be written.
void saveCustExcelPrm(const std::filesystem::path& file, const CustExcelPrmRec& rec);

// Sheets per book: checked only for kind 2 (1 to 999).
bool sheetsPerBookOk(int kind, const std::string& sheets);

struct CustExcelTarget {
    std::string program; // "" for an unknown kind
    std::string book;
};
CustExcelTarget custExcelTarget(int kind, const std::string& book, bool suffix);
// The job of a hand-over (slots of the Excel job record).
ExcelJobRec custExcelJob(const CustExcelPrmRec& screen, const std::string& book, const std::string& keyFile,
                         const std::string& outputFile);

class FRM_TMVYP011 : public FrontEndForm {
    Q_OBJECT
public:
    // `settings` of the condition sources (tests: the pick lists); empty
    // members take the defaults (condition file LOCAL/TMVYP01.KQX, the check
    // of sheets per book).
    explicit FRM_TMVYP011(const exchange::CondSourceSettings* settings = nullptr, QWidget* parent = nullptr);
    ~FRM_TMVYP011() override;

    // The remembered screen and conditions (start).
    void loadScreen();
    void showValues(const CustExcelPrmRec& rec);
    CustExcelPrmRec values() const;
    void optionStates();
    // "OK" or "NG" after the message.
    std::string checkSheetsPerBook();
    void run(); // F12
    // The extraction and the job; answers the job ready to start, or nullopt
    // after a message (the screen stays as it was).
    struct Prepared {
        std::string program;
        ExcelJobRec job;
    };
    std::optional<Prepared> prepareHandOver(const std::string& device);
    // Screen and conditions to their files (every way out).
    void saveOnLeave();
    [[noreturn]] void quit(); // Esc

    exchange::CondSourceHost& conditions() { return *host_; }
    QListWidget* List1() const { return list1_; }

private:
    QRadioButton* opt_[6] = {};
    ui::ImText* sheets_ = nullptr;
    QCheckBox* chkNama_ = nullptr;
    QCheckBox* chkAddFuka_ = nullptr;
    QListWidget* list1_ = nullptr;
    QPushButton* cmdF12_ = nullptr;
    QWidget* upd_ = nullptr;
    std::unique_ptr<exchange::CondSourceHost> host_;
};

// The program's start; `afterShow` (tests) runs once the form is shown.
int SP_CustExcelMain(const std::function<void(FRM_TMVYP011&)>& afterShow = {});

} // namespace tmv::excel
