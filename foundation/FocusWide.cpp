/*
 * Feeds the start-up settings' placement value to the two-argument wide-screen placement.
 */
#include "foundation/Focus.h"
#include "foundation/SysStartUp.h"

namespace tmv::foundation {

void SP_PlaceFormWideScreen(QWidget* form) {
    SP_PlaceFormWideScreen(form, Sys().settings.widePlacement);
}

} // namespace tmv::foundation
