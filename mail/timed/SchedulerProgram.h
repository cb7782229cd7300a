// The scheduler TMVL040: a window that is never shown carries the timer
// that takes one step (mail/timed/Scheduler.h) every 3 seconds of the clock.
// One scheduler per PC (the flock TMVL040.LCK, a second one ends at once);
// it runs beside the interactive programs without the suite's run lock and
// without the started-from-menu marker. It ends without any end routine.
#pragma once

namespace tmv::mail {

int TMVL040_Main();

} // namespace tmv::mail
