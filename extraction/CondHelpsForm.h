// Binds the input helps to the condition form: sliders and up-downs kept
// equal to their boxes, Min and Max buttons, first-visit period buttons,
// "日付設定", the birthday buttons, "クリア" of the birth months, the leading
// zeros of the member and shop numbers when their boxes are left, the jump to
// the next field when a box is full, the calendar hint beside the date boxes
// and the hard copy on a double click on the window.
#pragma once

namespace tmv::extraction {

class FRM_DMSentk1;

void installCondHelps(FRM_DMSentk1& form);

} // namespace tmv::extraction
