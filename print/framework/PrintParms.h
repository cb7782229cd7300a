// The parameter records of the print framework: the ruled-line engine's call
// record `P3KeisParm`, the page environment `P3PageEnv` it publishes, the page
// format `PrintFormatRec`, and the page writer's `P2OutParm` and
// `P2TableParm`. Plain data; one instance of each per program (see
// `printState()` in KeisEngine.h).
//
// Units: positions in millimetres from the page format's top and left
// margins, vertical first; device coordinates in twips (56.7 per millimetre,
// 20 per point) scaled by a zoom percentage; colours are 0x00BBGGRR.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tmv::print {

inline constexpr double kTwipsPerMm = 56.7;
inline constexpr double kTwipsPerPoint = 20.0;
inline constexpr int kPageKeys = 99;

// Keys of what a page holds (for example member numbers), indexed 1 to 99;
// element 0 is unused.
using PageKeys = std::array<std::string, kPageKeys + 1>;

struct P3KeisParm {
    std::string strIOkbn;        // "LPT", "SCR", "FIL"
    std::int16_t intSyoSiki = 0; // format record number; 0 = the in-memory format
    std::int16_t intZoom = 100;  // percent
    std::int16_t intFontNo = 1;  // 0 = strFontName; 1 明朝, 2 ゴシック, 3 P明朝, 4 Pゴシック
    std::string strFontName;
    std::int16_t intFontStyle = 0; // 0 plain, 1 underline, 2 bold, 3 both
    float sngImjp = 10.0f;         // points
    std::int16_t intCharGap = -2;  // tenths of a mm; -1 format default, -2 none
    std::int16_t intScrOnly = 0;   // pictures: 1 = preview only
    std::int16_t intPrevKind = 0;  // 0 full preview, 1 small preview
    std::string strKMkubun;        // "MOJ", "KIN", "KIT", "MMJ", "GRF" (recorder also "IMG", "PAT")
    float sngY1 = 0, sngX1 = 0, sngY2 = 0, sngX2 = 0;
    std::string strGRFkind; // "CIR", "LIN", "BOX", "MGN", "EN1", "EN2" ("BOF" internal)
    std::int16_t intLineStyle = 0;
    std::int16_t intLineWidth = 1;
    std::int16_t intFillStyle = 1;
    std::int32_t lngReserved = 0;
    std::string strOutFile;  // "FIL" output path
    std::string strOpenMode; // "OUT" or "APN"
    std::int16_t intStartPage = -1;
    std::int16_t intScrSize = 0; // 800 = small preview size, not maximized
    std::int16_t intReserved2 = 0;
    std::int16_t intNoRecord = 0; // 1 = not recorded for replay
    std::int16_t intFromPage = 0, intToPage = 0;
    std::string strSaiDev; // "LPT" or "SCR" (replay)
    std::int32_t lngMojiWidth = 0;
    std::uint32_t lngTextColor = 0, lngLineColor = 0, lngFillColor = 0;
    std::string strFmtFile;
    PageKeys strPageKey;
    std::string strOption; // "NO" = box-drawing characters stay characters
    std::int16_t intVertical = 0; // "MOJ": 1 = one character of a vertical line (vertical glyph form)
};

struct P3PageEnv {
    std::int16_t intHideMaxZoom = 0, intHidePrint = 0, intHidePrev = 0, intHideNext = 0;
    std::string strNextCaption;
    std::int16_t intHideBreak = 0;
    std::int16_t intHideDebug = 1;
    std::int16_t intPaperLen = 0, intPaperWid = 0;
    std::int16_t intTopMgn = 0, intLeftMgn = 0, intBtmMgn = 0, intRightMgn = 0;
    std::int16_t intDefGap = 0;
    std::string strTitle1, strTitle2;
    std::int16_t intLinesPerPage = 0;
    std::int16_t intFmtRsv = 0;
    std::int16_t intPaperSize = 0;
    std::int16_t intOrient = 1;
    float sngFontPt = 0;
    std::int32_t lngCharWid = 0, lngCharHgt = 0, lngHalfWid = 0;
    std::int16_t intCurZoom = 0;
    float sngTwipsPerMm = static_cast<float>(kTwipsPerMm);
    std::int32_t intRecCount = 0;
    std::string strPrnTitle1; // first line of the print progress window
    std::string strPrnTitle2; // second line
    std::string strPrnPgmId;  // caption of the print progress window
};

// One page format: record n of `INI/FPRINTSYO.SYS` (256-byte records, 92 used).
struct PrintFormatRec {
    std::int16_t intFmtCheck = 0; // valid 1 to 300 when read from the file
    std::int16_t intPaperLen = 0, intPaperWid = 0;
    std::int16_t intTopMgn = 0, intLeftMgn = 0, intBtmMgn = 0, intRightMgn = 0;
    std::int16_t intDefGap = 0;
    std::string strTitle1{}, strTitle2{}; // 32 bytes each
    std::int16_t intLinesPerPage = 0;
    std::int16_t intFmtRsv = 0;    // the customer card's line width in half-width positions
    std::int16_t intPaperSize = 0; // printer paper-size code: 9 A4, 43 Japanese postcard
    std::int16_t intOrient = 1;    // 1 portrait, other landscape
    float sngFontPt = 0;
};

// The page writer's parameter record.
struct P2OutParm {
    std::string strIOkbn{};
    std::int16_t intSyoSiki = 0;
    std::int16_t intFontNo = 1;
    std::string strFontName{};
    std::int16_t intP2Rsv1 = 0;
    float sngImjp = 10.0f;
    std::int16_t intLineSu = 0; // lines per page; must not be 0 at OPN
    std::int16_t intLineNo = 0; // line of the next PRN, from 1
    std::string strOutFile{};
    std::string strOpenMode{};
    float sngCurY = 0, sngPitch = 0, sngTwipsPerMm = 0; // written back
    std::int16_t intStartPage = 1;
    std::int16_t intScrSize = 1024;
    std::uint32_t lngTextColor = 0, lngLineColor = 0, lngFillColor = 0;
    std::string strP2Rsv2{};
    std::string strEmu{}; // "EMU" = trial run
    std::int32_t lngP2Rsv3 = 0;
    std::string strFmtFile{};
    float sngImgY1 = 0, sngImgX1 = 0, sngImgY2 = 0, sngImgX2 = 0;
    std::string strImgFile{};
    std::string strOption{};
};

// The page writer's table record: columns 1 to 10, rows 1 to 200 (index 0 unused).
struct P2TableParm {
    static constexpr int kCols = 10;
    static constexpr int kRows = 200;
    static constexpr int kMerges = 10;
    template <typename T> using Grid = std::array<std::array<T, kRows + 1>, kCols + 1>; // [column][row]

    std::int16_t intTblLine = 1;
    std::int16_t intColSu = 0;
    std::int16_t intRowSu = 0;
    std::int16_t intTblLeft = 0;
    std::array<std::int16_t, kCols + 1> intColWid{};
    std::array<std::int16_t, kRows + 1> intRowLines{};
    std::array<float, kRows + 1> sngRowHgt{};
    std::int16_t intFrameKind = 0;
    Grid<std::int16_t> intBtmLine{};
    Grid<std::int16_t> intRightLine{};
    Grid<std::int16_t> intAlign{};
    Grid<std::int16_t> intDiagonal{};
    Grid<std::string> strCell{};
    std::string strFrameMode; // "KAK" = no outer frame
    Grid<std::int16_t> intEdgeLine{};
    std::array<float, kRows + 1> sngRowDiv{};
    std::int16_t intMergeSu = 0;
    std::array<std::int16_t, kMerges + 1> intMrgRow1{}, intMrgCol1{}, intMrgRow2{}, intMrgCol2{};
    std::int16_t intMrgDebug = 0;
};

} // namespace tmv::print
