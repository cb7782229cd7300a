#include "print/framework/PageWriter.h"

#include "print/framework/Geometry.h"
#include "print/framework/KeisEngine.h"

#include "platform/codec/Cp932.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tmv::print {
namespace {

using Table = P2TableParm;

struct WriterState {
    float pitch = 0;
    float curY = 0;
    float drop = 0;
    float cellMargin = 0;
    float byteWidth = 0;
    bool emu = false;
};

WriterState& state() {
    static WriterState s;
    return s;
}

int clampCount(int v, int max) {
    return std::clamp(v, 0, max);
}

struct Range {
    int r1, c1, r2, c2;
    bool valid;
};

Range rangeOf(const Table& t, int k) {
    Range r{t.intMrgRow1[k], t.intMrgCol1[k], t.intMrgRow2[k], t.intMrgCol2[k], false};
    r.r1 = std::max(r.r1, 1);
    r.c1 = std::max(r.c1, 1);
    r.r2 = std::min(r.r2, Table::kRows);
    r.c2 = std::min(r.c2, Table::kCols);
    r.valid = r.r1 <= r.r2 && r.c1 <= r.c2;
    return r;
}

// The lowest range k holding (c, r); 0 when none.
int findMerge(const Table& t, int c, int r) {
    const int n = clampCount(t.intMergeSu, Table::kMerges);
    for (int k = 1; k <= n; ++k) {
        const Range m = rangeOf(t, k);
        if (m.valid && m.c1 <= c && c <= m.c2 && m.r1 <= r && r <= m.r2)
            return k;
    }
    return 0;
}

std::string trimmed(const std::string& s) {
    std::string out = s;
    auto blank = [](const std::string& x, std::size_t pos, std::size_t& len) {
        if (pos < x.size() && x[pos] == ' ') {
            len = 1;
            return true;
        }
        if (x.compare(pos, 3, "　") == 0) {
            len = 3;
            return true;
        }
        return false;
    };
    std::size_t len = 0;
    while (!out.empty() && blank(out, 0, len))
        out.erase(0, len);
    while (!out.empty()) {
        if (out.back() == ' ') {
            out.pop_back();
        } else if (out.size() >= 3 && out.compare(out.size() - 3, 3, "　") == 0) {
            out.erase(out.size() - 3);
        } else {
            break;
        }
    }
    return out;
}

// Fills the engine record for a text or graphic of the writer.
P3KeisParm& engineRecord(const P2OutParm& p) {
    P3KeisParm& k = printState().keis;
    k.strIOkbn = p.strIOkbn;
    k.intZoom = 100;
    k.intFontNo = p.intFontNo;
    k.strFontName = p.strFontName;
    k.sngImjp = p.sngImjp;
    k.strGRFkind = "";
    k.intLineStyle = 0;
    k.intLineWidth = 0;
    return k;
}

std::string engineText(const P2OutParm& p, const std::string& kind, float y, float x, float y2, float x2,
                       std::string text, int gap) {
    P3KeisParm& k = engineRecord(p);
    k.strKMkubun = kind;
    k.intCharGap = static_cast<std::int16_t>(gap);
    k.sngY1 = y;
    k.sngX1 = x;
    k.sngY2 = y2;
    k.sngX2 = x2;
    return engine().call("PRN", text, k);
}

// The engine record as a stroke of a line kind (0 none, 1 thin, 2 thick,
// 3 dotted, 4 double) from (y1, x1) to (y2, x2), drawn.
void strokeCall(P3KeisParm& r, const char* grf, int kind, double y1, double x1, double y2, double x2) {
    r.strKMkubun = "GRF";
    r.strGRFkind = grf;
    r.intLineStyle = static_cast<std::int16_t>(kind == 3 ? 2 : 0);
    r.intLineWidth = static_cast<std::int16_t>(kind == 1 || kind == 3 || kind == 4 ? 1 : kind == 2 ? 2 : 0);
    r.sngY1 = float(y1), r.sngX1 = float(x1), r.sngY2 = float(y2), r.sngX2 = float(x2);
    std::string none;
    engine().call("PRN", none, r);
}

// One line of a line kind.
void drawLine(const P2OutParm& p, int kind, double y1, double x1, double y2, double x2, bool colours) {
    if (kind == 0)
        return;
    P3KeisParm& r = engineRecord(p);
    auto one = [&](double a, double b, double c, double d) {
        if (colours) {
            r.lngTextColor = p.lngTextColor;
            r.lngLineColor = p.lngLineColor;
            r.lngFillColor = p.lngFillColor;
        }
        strokeCall(r, "LIN", kind, a, b, c, d);
    };
    one(y1, x1, y2, x2);
    if (kind == 4) {
        const bool vertical = x1 == x2;
        if (vertical)
            one(y1, x1 + 0.5, y2, x2 + 0.5);
        else
            one(y1 + 0.5, x1, y2 + 0.5, x2);
    }
}

void drawFrame(const P2OutParm& p, int kind, double top, double left, double bottom, double right) {
    if (kind == 0)
        return;
    auto box = [&](double y1, double x1, double y2, double x2) {
        strokeCall(engineRecord(p), "BOX", kind, y1, x1, y2, x2);
    };
    box(top, left, bottom, right);
    if (kind == 4)
        box(top - 0.5, left - 0.5, bottom + 0.5, right + 0.5);
}

void applyMerges(Table& t, const Table& snap) {
    const int n = clampCount(t.intMergeSu, Table::kMerges);
    for (int k = 1; k <= n; ++k) {
        const Range m = rangeOf(t, k);
        if (!m.valid)
            continue;
        struct Gathered {
            std::string text;
            int c, r;
        };
        std::vector<Gathered> texts;
        for (int r = m.r1; r <= m.r2; ++r)
            for (int c = m.c1; c <= m.c2; ++c) {
                if (!trimmed(t.strCell[c][r]).empty())
                    texts.push_back({t.strCell[c][r], c, r});
                t.strCell[c][r].clear();
            }
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const int row = m.r1 + static_cast<int>(i);
            const bool fits = row <= m.r2 && i < 100;
            if (fits) {
                t.strCell[m.c1][row] = texts[i].text;
                t.intAlign[m.c1][row] = snap.intAlign[texts[i].c][texts[i].r];
            } else if (t.intMrgDebug != 1 && row <= Table::kRows) {
                t.strCell[m.c1][row] = texts[i].text + "■結合範囲あふれ■";
            } // beyond the table's last row the text is left out
        }
    }
    const int rows = clampCount(t.intRowSu, Table::kRows), cols = clampCount(t.intColSu, Table::kCols);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) {
            const int k = findMerge(t, c, r);
            if (k == 0)
                continue;
            const Range m = rangeOf(t, k);
            const bool first = c == m.c1 && r == m.r1;
            std::int16_t& diag = t.intDiagonal[c][r];
            if (!first) {
                diag = 0;
            } else if (diag != 0 && diag != 2) {
                const int code = (m.r2 - m.r1 + 1) * 10 + (m.c2 - m.c1 + 1);
                diag = static_cast<std::int16_t>(code + (diag == 1 ? 1000 : 0));
            }
            t.intBtmLine[c][r] = 0;
            t.intRightLine[c][r] = 0;
            if (c == m.c2)
                t.intRightLine[c][r] = snap.intRightLine[m.c1][m.r1];
            if (r == m.r2)
                t.intBtmLine[c][r] = snap.intBtmLine[m.c1][m.r1];
        }
}

double roundMm(double v) {
    return roundEven(v);
}

std::string tableToFile(const P2OutParm& p, const Table& t) {
    const int rows = clampCount(t.intRowSu, Table::kRows), cols = clampCount(t.intColSu, Table::kCols);
    const long indent = static_cast<long>(roundEven(t.intTblLeft / 1.75));
    std::string ret = "OK";
    for (int r = 1; r <= rows; ++r) {
        std::string line = indent >= 1 ? std::string(static_cast<std::size_t>(indent), ' ') : std::string();
        for (int c = 1; c <= cols; ++c) {
            const auto width = static_cast<std::size_t>(std::max(0.0, roundEven(t.intColWid[c] / 1.75)));
            const std::string& cell = t.strCell[c][r];
            line += cell;
            const std::size_t bytes = codec::byteWidth(cell);
            if (bytes < width)
                line += std::string(width - bytes, ' ');
        }
        ret = engineText(p, "MOJ", 0, 0, 0, 0, line, -2);
    }
    return ret;
}

std::string drawTable(const P2OutParm& p, Table& t) {
    if (p.strIOkbn == "FIL")
        return tableToFile(p, t);
    WriterState& s = state();
    const int rows = clampCount(t.intRowSu, Table::kRows), cols = clampCount(t.intColSu, Table::kCols);
    const double y0 = s.pitch * (t.intTblLine - 1) - s.drop;
    double height = 0, width = 0;
    for (int r = 1; r <= rows; ++r)
        height += t.sngRowHgt[r];
    for (int c = 1; c <= cols; ++c)
        width += t.intColWid[c];
    const double left = t.intTblLeft;
    if (t.strFrameMode != "KAK")
        drawFrame(p, t.intFrameKind, y0, left, y0 + height, left + width);
    auto colX = [&](int c) {
        double x = left;
        for (int i = 1; i < c; ++i)
            x += t.intColWid[i];
        return x;
    };
    auto rowY = [&](int r) {
        double y = y0;
        for (int i = 1; i < r; ++i)
            y += t.sngRowHgt[i];
        return y;
    };
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) {
            const double x = colX(c), y = rowY(r), w = t.intColWid[c], h = t.sngRowHgt[r];
            drawLine(p, t.intRightLine[c][r], y, x + w, y + h, x + w, true);
            drawLine(p, t.intBtmLine[c][r], y + h, x, y + h, x + w, true);
            const int code = t.intDiagonal[c][r];
            int brows = 0, bcols = 0;
            bool rising = false;
            if (code == 1 || code == 3) {
                brows = bcols = 1;
                rising = code == 1;
            } else if (code >= 11 && code <= 999) {
                brows = code / 10;
                bcols = code % 10;
            } else if (code >= 1011 && code <= 1999) {
                brows = (code - 1000) / 10;
                bcols = (code - 1000) % 10;
                rising = true;
            }
            if (brows > 0) {
                bcols = std::max(bcols, 1);
                // A block is clipped to the table.
                const int lastC = std::min(cols, c + bcols - 1), lastR = std::min(rows, r + brows - 1);
                const double bw = colX(lastC + 1) - x, bh = rowY(lastR + 1) - y;
                if (rising)
                    drawLine(p, 1, y + bh, x, y, x + bw, true);
                else
                    drawLine(p, 1, y, x, y + bh, x + bw, true);
            }
            const int edge = t.intEdgeLine[c][r];
            if (edge != 0) {
                if (r == 1)
                    drawLine(p, edge, y, x, y, x + w, true);
                if (r == rows)
                    drawLine(p, edge, y + h, x, y + h, x + w, true);
                if (c == 1)
                    drawLine(p, edge, y, x, y + h, x, true);
                if (c == cols)
                    drawLine(p, edge, y, x + w, y + h, x + w, true);
            }
        }
    std::string ret = "OK";
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) {
            double x = colX(c) + s.cellMargin;
            const double y = rowY(r) + s.drop;
            double extra = 0;
            if (const int k = findMerge(t, c, r); k != 0) {
                const Range m = rangeOf(t, k);
                if (c == m.c1)
                    for (int i = m.c1 + 1; i <= std::min(m.c2, cols); ++i)
                        extra += t.intColWid[i];
            }
            const std::string& text = t.strCell[c][r];
            const double textWidth = s.byteWidth * static_cast<double>(codec::byteWidth(text));
            const int align = t.intAlign[c][r];
            if (align == 1) {
                const double right = roundMm(left + extra) + (colX(c + 1) - left);
                x = roundMm(right - s.cellMargin) - textWidth;
            } else if (align == 2) {
                const double room = t.intColWid[c] - 2 * s.cellMargin + extra;
                if (room > textWidth)
                    x += (room - textWidth) / 2;
            }
            if (align == 3) {
                ret = engineText(p, "KIN", float(y), float(x), 0,
                                 float(x + t.intColWid[c] - 2 * s.cellMargin + extra), text, 0);
            } else {
                ret = engineText(p, "MOJ", float(y - 0.5), float(x), 0, 0, text, -2);
            }
        }
    return ret;
}

void writeBack(P2OutParm& p) {
    p.sngCurY = state().curY;
    p.sngPitch = state().pitch;
    p.sngTwipsPerMm = printState().env.sngTwipsPerMm;
}

float pitchOf(const P2OutParm& p) {
    const P3PageEnv& e = printState().env;
    return static_cast<float>(e.intPaperLen - e.intTopMgn - e.intBtmMgn) / static_cast<float>(p.intLineSu);
}

std::string printLine(std::string& text, P2OutParm& p) {
    WriterState& s = state();
    double pos = s.pitch * (p.intLineNo - 1);
    const std::string marker = "＃＄";
    if (const auto at = text.find(marker); at != std::string::npos) {
        const std::size_t after = at + marker.size();
        const std::size_t len = codec::utf8CharLength(text, after);
        if (len > 0) {
            const std::string digit = codec::toNarrow(text.substr(after, len));
            const int n = digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9' ? digit[0] - '0' : 0;
            if (n != 0)
                pos -= s.pitch / n;
        }
        text.erase(at, marker.size() + len);
    }
    s.curY = static_cast<float>(pos);
    std::string ret = "OK";
    if (!s.emu) {
        P3KeisParm& k = engineRecord(p);
        k.strKMkubun = "MOJ";
        k.intSyoSiki = p.intSyoSiki;
        k.intCharGap = -2;
        k.sngY1 = static_cast<float>(pos);
        k.sngX1 = 0;
        k.strOutFile = p.strOutFile;
        k.strOpenMode = p.strOpenMode;
        k.lngTextColor = p.lngTextColor;
        k.lngLineColor = p.lngLineColor;
        k.lngFillColor = p.lngFillColor;
        k.strOption = p.strOption;
        ret = engine().call("PRN", text, k);
    }
    writeBack(p);
    return ret;
}

void dumpMerges(P2OutParm& p, const Table& t) {
    p.intLineNo = 1;
    std::string line = "セル結合の実行回数 = " + std::to_string(t.intMergeSu);
    printLine(line, p);
    const int n = clampCount(t.intMergeSu, Table::kMerges);
    for (int k = 1; k <= n; ++k) {
        p.intLineNo = static_cast<std::int16_t>(k + 1);
        std::string l =
            "開始セル 列、行 " + std::to_string(t.intMrgCol1[k]) + " , " + std::to_string(t.intMrgRow1[k]);
        printLine(l, p);
    }
    std::string none = " ";
    engine().call("KAI", none, printState().keis);
}

} // namespace

void SP_P2Out(std::string_view fcd, std::string& text, P2OutParm& p, P2TableParm& t, std::string& ret) {
    WriterState& s = state();
    ret = "OK";
    if (t.intMrgDebug == 1) {
        for (int c = 1; c <= Table::kCols; ++c)
            for (int r = 1; r <= Table::kRows; ++r)
                if (const int k = findMerge(t, c, r); k != 0)
                    t.strCell[c][r] =
                        "★結" + std::to_string(k) + " 桁" + std::to_string(c) + " 行" + std::to_string(r);
    }
    if (fcd == "OPN") {
        if (p.intLineSu == 0)
            endAfterProgrammingError("SP_P2Out:intLineSu が 0");
        s.emu = p.strEmu == "EMU";
        s.curY = 0;
        P3KeisParm& k = engineRecord(p);
        k.intSyoSiki = p.intSyoSiki;
        k.intCharGap = -2;
        k.strKMkubun = "";
        k.sngY1 = k.sngX1 = k.sngY2 = k.sngX2 = 0;
        k.strOutFile = p.strOutFile;
        k.strOpenMode = p.strOpenMode;
        k.intStartPage = p.intStartPage;
        k.intScrSize = p.intScrSize;
        k.strFmtFile = p.strFmtFile;
        k.lngTextColor = p.lngTextColor;
        k.lngLineColor = p.lngLineColor;
        k.lngFillColor = p.lngFillColor;
        std::string none = " ";
        ret = engine().call("OPN", none, k);
        engine().call("STS", none, k);
        s.pitch = pitchOf(p);
        writeBack(p);
    } else if (fcd == "PRN") {
        ret = printLine(text, p);
    } else if (fcd == "TSE") {
        if (p.sngImjp == 0)
            endAfterProgrammingError("P2OUT: パラメータ sngImjpが指定されていない");
        if (p.intSyoSiki == 0)
            endAfterProgrammingError("P2OUT: パラメータ intSyoSikiが指定されていない");
        if (p.intLineSu == 0)
            endAfterProgrammingError("SP_P2Out:intLineSu が 0");
        if (t.intMergeSu != 0) {
            const Table snapshot = t; // the merge steps read the caller's line kinds and alignments
            applyMerges(t, snapshot);
        }
        P3KeisParm& k = printState().keis;
        k.intSyoSiki = p.intSyoSiki;
        std::string none = " ";
        engine().call("STS", none, k);
        s.pitch = pitchOf(p);
        const int rows = clampCount(t.intRowSu, Table::kRows);
        for (int r = 1; r <= rows; ++r) {
            t.sngRowHgt[r] = s.pitch * static_cast<float>(t.intRowLines[r]);
            if (t.sngRowDiv[r] != 0)
                t.sngRowHgt[r] /= t.sngRowDiv[r];
        }
        t.sngRowDiv.fill(0);
        s.drop = s.pitch / 4;
        const P3PageEnv& e = printState().env;
        s.cellMargin = s.byteWidth = static_cast<float>(e.lngHalfWid) / e.sngTwipsPerMm;
    } else if (fcd == "TBL") {
        ret = drawTable(p, t);
    } else if (fcd == "KAI") {
        s.curY = 0;
        if (s.emu) {
            ret = "";
        } else {
            std::string none = " ";
            ret = engine().call("KAI", none, printState().keis);
            if (ret == "DG") {
                dumpMerges(p, t);
                ret = "NT";
            }
        }
    } else if (fcd == "CLS") {
        s.curY = 0;
        if (!s.emu) {
            std::string none = " ";
            engine().call("CLS", none, printState().keis);
        }
    } else if (fcd == "IMG") {
        P3KeisParm& k = printState().keis;
        k.strKMkubun = "IMG";
        k.sngY1 = p.sngImgY1;
        k.sngX1 = p.sngImgX1;
        k.sngY2 = p.sngImgY2;
        k.sngX2 = p.sngImgX2;
        std::string file = p.strImgFile;
        engine().call("IMG", file, k);
    } else {
        endAfterProgrammingError("SP_P2Out  strFcd 不正 (" + std::string(fcd) + ")");
    }
}

std::string SP_P2Out(std::string_view fcd, std::string text) {
    std::string ret;
    SP_P2Out(fcd, text, printState().p2, printState().table, ret);
    return ret;
}

} // namespace tmv::print
