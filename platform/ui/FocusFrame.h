// The focus frame of the suite's screens.
//
// The application style marks the focused button, entry box or combo box with
// a thin line in the highlight colour, blended into the control's border; on
// the grey button faces and the coloured panels of the forms it can hardly be
// seen, and a clerk working by keys loses track of where Enter or Space will
// act. The style installed here draws, over what the application style
// draws, a solid two-pixel frame in kFocusFrameColor just inside the
// focused control's edge (around the caption of a check box or option button).
// Sizes and everything else stay the application style's.
#pragma once

#include <QColor>

class QApplication;

namespace tmv::ui {

// Dark blue: clearly apart from the grey faces, the white fields and the
// pale panels the forms use.
inline const QColor kFocusFrameColor{0x00, 0x30, 0xA0};

// Puts the focus frame over the application's present style. Installing
// twice does nothing more.
void installFocusFrame(QApplication& app);

} // namespace tmv::ui
