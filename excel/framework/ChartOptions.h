// How a chart of a spreadsheet report is to look (line or column chart,
// gridlines of the Y and of the X axis, a data table under the chart),
// remembered per PC in the local folder's EXCELOP.PRM and set in the dialog
// `Frm_excelGopt` just before a chart report is handed over.
//
// EXCELOP.PRM, record 1 of length 4096, CP932 texts:
//   0 char[3] "YUK" once a choice was saved (anything else: none saved)
//   3 char[1] chart kind "1" line, "2" column
//   4 char[1] Y gridlines "1"/"0", 5 char[1] X gridlines, 6 char[1] data table
//   7 char[4080] filler, written back as it was read (as is every byte past it)
// A missing, short or foreign file reads as the defaults (line chart, no
// gridlines, no table); a field outside its values reads as its default.
// The file is replaced whole through a temporary file and a rename; a
// cancelled dialog never writes it. A failed write is reported to the caller.
#pragma once
#include <QDialog>

#include <array>
#include <filesystem>
#include <string>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace tmv::excel {

inline constexpr std::size_t kChartOptionLength = 4096;
inline constexpr const char* kChartOptionFile = "EXCELOP.PRM";

struct ChartOptionRec {
    bool saved = false;  // state "YUK"
    bool column = false; // kind "2"
    bool gridY = false, gridX = false, dataTable = false;
};

// Four flags, in the order chart kind, Y gridlines, X gridlines, data table:
// "1" lets the user change that option; anything else keeps it as saved.
using ChartOptionMask = std::array<std::string, 4>;
void SP_ChartMaskAll(ChartOptionMask& mask);

// Record 1 of the file (defaults when missing or foreign; never creates it).
ChartOptionRec SP_ReadChartOptions(const std::filesystem::path& file);
// Writes the choice as "YUK" and the four fields, keeping every other byte.
// Throws std::runtime_error with a Japanese text on failure.
void writeChartOptions(const std::filesystem::path& file, const ChartOptionRec& rec);

class Frm_excelGopt : public QDialog {
    Q_OBJECT
public:
    explicit Frm_excelGopt(QWidget* parent = nullptr);
    // Steps 2 to 6 of a call: the controls preset from `rec`, enabled by `mask`.
    void prime(const ChartOptionRec& rec, const ChartOptionMask& mask);
    // The controls as a record (fixed options keep what prime showed).
    ChartOptionRec chosen() const;
    // "OK" after F12, "CAN" after Esc.
    const std::string& resultWord() const { return result_; }

    QLabel* Label1;
    QGroupBox* picSyu;
    QGroupBox* picOPT;
    QRadioButton* optGS1;
    QRadioButton* optGS2;
    QCheckBox* chkMY;
    QCheckBox* chkMX;
    QCheckBox* chkDT;
    QLabel* imgGS1;
    QLabel* imgGS2;
    QLabel* imgMY;
    QLabel* imgMX;
    QLabel* imgDT;
    QPushButton* cmdF12;
    QPushButton* cmdEsc;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void finish(const char* word);
    std::string result_ = "CAN";
};

// Presets the dialog from the local folder's EXCELOP.PRM, shows it modally
// and, on F12, saves the choice. `result` is "OK" or "CAN" (also when the
// choice could not be saved: a message says why). The dialog stays loaded
// between calls of one process.
void SP_ChartOptionsDialog(const ChartOptionMask& mask, std::string& result);
// The same with the file given (the local folder's for the call above).
void SP_ChartOptionsDialog(const ChartOptionMask& mask, std::string& result, const std::filesystem::path& file);
// The dialog of this process (made on first use).
Frm_excelGopt& chartOptionsDialog();

} // namespace tmv::excel
