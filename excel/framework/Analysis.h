// The DM and mail analysis front ends `TMVYP03` / `TMVYP04` (one design
// built twice): a report, a range of DM (mail) numbers, the validity months,
// sheets per book, the book name; F12 checks them, writes the Excel job
// (Fctykn1.SYS), remembers the screen in TMVYP03.PRM / TMVYP04.PRM and starts
// the report's generator; the generator starts the front end again.
// Only the send-history report (7) and the per-number book (10) are shown;
// the entries of reports 8 and 9 exist but stay hidden, and a remembered
// report that the screen cannot show is not carried: the report that runs is
// always the one the screen shows. Report 9 asks for the chart options
// (ChartOptions.h) before the hand-off; "CAN" there stops the run.
#pragma once
#include "excel/framework/FrontEndForm.h"
#include "excel/framework/ListGen.h"

#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace tmv::db {
class Database;
}
namespace tmv::ui {
class FunctionKeys;
}

namespace tmv::excel {

enum class AnalysisKind { Dm, Mail };

struct AnalysisSpec {
    AnalysisKind kind;
    std::string code;         // TMVYP03 / TMVYP04
    std::string formName;     // FRM_TMVYP031 / FRM_TMVYP041
    std::string title;        // Excel出力(ＤＭ分析） ...
    std::string rangeFrame;   // ＤＭ番号の範囲
    std::string boxLabel;     // ＤＭ番号
    std::string fromName, toName; // txtDmmBan / txtEmlBan ...
    std::string sheetsDefault;    // 250 / 999
    std::string escCaption;
};
const AnalysisSpec& analysisSpec(AnalysisKind kind);

// The remembered screen (record 1 of <code>.PRM, length 2560).
struct AnalysisPrmRec {
    int report = 10;
    std::string from, order, to, months, days, sheets, link = "0", suffix = "0", book;
};
inline constexpr std::size_t kAnalysisPrmLength = 2560;
// nullopt when missing or unreadable.
std::optional<AnalysisPrmRec> loadAnalysisPrm(const std::filesystem::path& file);
bool saveAnalysisPrm(const std::filesystem::path& file, const AnalysisPrmRec& rec);

struct AnalysisCheck {
    bool ok = false;
    std::string message;
    std::string focus; // object name of the box to focus
    bool critical = false;
};
// The checks of F12 in order, the range count on the master (bound parameters).
AnalysisCheck checkAnalysisInput(const AnalysisSpec& spec, const AnalysisPrmRec& screen, db::Database& master);

struct AnalysisTarget {
    std::string program; // "" for a report without a generator
    std::string book;
};
AnalysisTarget analysisJobTarget(const AnalysisSpec& spec, int report, const std::string& book, bool suffix);
// The job record of a hand-off.
ExcelJobRec analysisJob(const AnalysisSpec& spec, const AnalysisPrmRec& screen, const std::string& book,
                        const std::string& outputFile);

class FRM_TMVYP031 : public FrontEndForm {
    Q_OBJECT
public:
    explicit FRM_TMVYP031(const AnalysisSpec& spec, QWidget* parent = nullptr);
    ~FRM_TMVYP031() override;
    void showValues(const AnalysisPrmRec& rec);
    AnalysisPrmRec values() const;
    void enableFields();
    void run();   // F12
    void pickFrom();
    void pickTo();
    [[noreturn]] void quit(); // Esc
    ui::ImText* field(const char* name) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshMemo(bool from);
    void close_();
    const AnalysisSpec& spec_;
    ui::ImText* from_;
    ui::ImText* to_;
    ui::ImText* order_;
    ui::ImText* months_;
    ui::ImText* days_;
    ui::ImText* sheets_;
    QLabel* memoFrom_;
    QLabel* memoTo_;
    QRadioButton* opt7_;
    QRadioButton* opt8_;
    QRadioButton* opt9_;
    QRadioButton* opt10_;
    QCheckBox* chkNama_;
    QCheckBox* chkAddFuka_;
    ui::FunctionKeys* keys_;
    QLabel* picHELP1_ = nullptr;
};

int SP_AnalysisStart(AnalysisKind kind, const std::function<void(FRM_TMVYP031&)>& afterShow = {});

} // namespace tmv::excel
