// The text a number shows in a cell under the cell's number format, as the
// spreadsheet programs display it, so that what is read from a book is what
// the user saw: zero-padded codes ("0000000000" shows 312345678 as
// 0312345678), fixed decimals, thousands separators, percentages,
// scientific notation, literal texts and the sections for negative numbers
// and zero. Dates show as YYYY/MM/DD (the form the import reads), times as
// H:MM or H:MM:SS. Fractions and conditions in brackets are not rendered:
// such a number shows in the General form.
//
// Pure functions, no allocation beyond the result.
#pragma once

#include <string>
#include <string_view>

namespace tmv::xlsx {

// The format code of a built-in number format id as a Japanese desktop
// shows it; "" for General and for ids without a fixed code.
std::string_view builtinNumberFormat(int id);

// Whether the format shows the number as a date or a time.
bool isDateTimeFormat(std::string_view code);

// The General form: up to 15 significant digits, no thousands separators.
std::string generalNumber(double value);

// The displayed text of `value` under `code` ("" or "General": the General form).
std::string displayNumber(double value, std::string_view code);

} // namespace tmv::xlsx
