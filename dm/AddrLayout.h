// Page geometry of the DM address print: the postcard and the tack-seal
// label sheet as lists of placed items in millimetres from the page's
// offsets, free of any device, so the geometry is tested without a window and
// the same list is sent to the print engine for the preview, the printer and
// a PDF (the engine adds the paper origin of the paper kind).
#pragma once

#include "print/framework/PrintParms.h"

#include <string>
#include <vector>

namespace tmv::dm {

struct PlacedItem {
    enum class Kind { Text, Box, Image } kind = Kind::Text;
    double v = 0, h = 0;   // top and left, mm
    double v2 = 0, h2 = 0; // box: bottom and right; image: height and width (from the paper's corner)
    std::string text;      // UTF-8; the image's path
    int fontNo = 1;
    std::string fontName;
    double pt = 10;
    bool vertical = false; // one character of a vertical column
};

// Character cell of a size in points: pt * 20 / 56.7 mm rounded to the
// nearest whole millimetre, halves to even (16 pt -> 6).
int cellMm(double pt);

struct PrintLine {
    std::string text;
    int fontNo = 1;
    std::string fontName;
    double pt = 12;
    double fallbackPt = 12; // postcard recipient lines: automatic size
};

struct PostcardCard {
    std::string zip; // 7 characters
    std::vector<PrintLine> recipient; // at most 16
    std::string senderZip;
    std::vector<PrintLine> sender; // at most 16
    std::string member;
    int memberFlag = 2;  // 2: print the member number
    int direction = 1;   // 1 vertical, else horizontal (2 indents)
    double vShift = 0, hShift = 0;
    int sizeMode = 1;    // 1 automatic sizes, 2 fixed sizes (checked for fit)
    bool picture = false;
    std::string pictureFile;
};

inline constexpr double kPostcardLength = 148, kPostcardWidth = 100;
inline constexpr double kPostcardLeftOffset = 5;

// Fixed sizes fit the card when every vertical character stays within 140 mm.
bool postcardFits(const PostcardCard& card);
std::vector<PlacedItem> layoutPostcard(const PostcardCard& card);

// A label-sheet size with its numbers parsed.
struct TackSheet {
    std::string id, name;
    double a = 0, b = 0, c = 0, d = 0, e = 0; // first row, width, height, gap, first column (mm)
    int across = 0, rows = 0;
};
// One label-sheet line's fields as the sheet reader gives them (ID, name, A,
// B, C, D, E, across, rows; trimmed text) with the numbers parsed (a field
// that is no number reads 0, and is then refused by checkTackSheet).
TackSheet tackSheetFromFields(const std::vector<std::string>& fields);
// The sheet whose trimmed ID equals `id` exactly (the ID carried from the
// screen, never a prefix of the list entry's text), or nullptr.
const TackSheet* findTackSheet(const std::vector<TackSheet>& sheets, std::string_view id);
// The refusal message for a sheet that cannot be printed, or "" when fine:
// columns 1-2, rows 1-6, width and height above 0, no negative gap.
std::string checkTackSheet(const TackSheet& sheet);

struct LabelEntry {
    std::string zip;
    std::vector<PrintLine> lines; // at most 10
    std::string member;
};

struct LabelSheetPage {
    TackSheet sheet;
    int startRow = 1, startColumn = 1;
    bool frames = false;
    int memberFlag = 1;
    double zipPt = 9, senderZipPt = 6, memberPt = 6;
    std::vector<LabelEntry> labels; // at most positions - start offset
    std::string senderZip;
    std::vector<PrintLine> sender;
    double vShift = 0, hShift = 0;
};

// Labels on each sheet of a run of `total` labels starting at (row, column):
// 20 labels on a 2 x 6 sheet from row 2 column 2 give 9 then 11.
std::vector<int> labelsPerSheet(int total, const TackSheet& sheet, int startRow, int startColumn);
std::vector<PlacedItem> layoutLabelSheet(const LabelSheetPage& page);

// The page format the composers write into the engine.
print::PrintFormatRec postcardFormat();
print::PrintFormatRec labelFormat();

// Sends the items through the print engine (PRN calls); answers the last
// answer ("BR" stops at once).
std::string sendItems(const std::vector<PlacedItem>& items, print::P3KeisParm& parm);

} // namespace tmv::dm
