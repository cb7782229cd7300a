// The page and table writer: list programs print by text lines instead of
// millimetres, and draw ruled tables, through the engine.
//
//   OPN  open a job (`intLineSu` lines per page; "EMU" in `strEmu` is a trial
//        run that computes positions but prints no lines)
//   PRN  print `text` on line `intLineNo` (from 1); "＃＄n" in the text lifts
//        it by pitch / n and is cut out
//   TSE  prepare the table: merged ranges, row heights, cell margin
//   TBL  draw the table (on "FIL": its texts as padded lines)
//   KAI  end the page;  CLS  end the job;  IMG  a picture
//
// The answers are the engine's ("BR" after a break, "NT"/"BR" from the
// preview at KAI); a "DG" page answer prints the merged-range dump and is
// answered "NT".
//
// Table limits: 10 columns, 200 rows, 10 merged ranges, 100 texts gathered
// in one range. Counts beyond them are cut to them; ranges and diagonal
// blocks are clipped to the table; texts that do not fit their range go below
// it with "■結合範囲あふれ■" while there are rows, and are left out after row
// 200.
#pragma once

#include "print/framework/PrintParms.h"

#include <string>
#include <string_view>

namespace tmv::print {

void SP_P2Out(std::string_view fcd, std::string& text, P2OutParm& parm, P2TableParm& table, std::string& ret);

// The same on the program's shared records (printState().p2 and .table).
std::string SP_P2Out(std::string_view fcd, std::string text = " ");

} // namespace tmv::print
