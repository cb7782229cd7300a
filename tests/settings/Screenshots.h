// Pictures of the settings windows for review, written to
// <build>/screenshots (not part of the sources).
#pragma once

#include <string>

class QWidget;

namespace tmv::settings::shots {

// Shows the form, lets it paint and saves it as <name>.png; fails the test
// when a caption of the form does not fit (tests/support/TextFits), when the
// picture cannot be written or when it holds next to no dark pixels (no text
// was drawn).
void shoot(QWidget& form, const std::string& name);

} // namespace tmv::settings::shots
