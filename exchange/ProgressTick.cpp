/*
 * Turns the running counts of a long loop into occasional updates of the progress window.
 * SP_KeikaProgressTick asks one static ticker, which counts calls and works out label and bar, and
 * touches the window only when a refresh is due.
 */
#include "exchange/ProgressTick.h"

#include "foundation/Chaining.h"
#include "foundation/TextUtil.h"
#include "foundation/Wait.h"

#include <QProgressBar>

namespace tmv::exchange {

std::string progressCountText(std::int32_t value) {
    if (value == 0)
        return {};
    return foundation::plainTrim(foundation::SP_FormatRight(static_cast<std::int64_t>(value), "##,###"));
}

ProgressUpdate ProgressTicker::tick(std::int32_t done, std::int32_t total) {
    ProgressUpdate update;
    const int taken = counter_++;
    if (taken != 4)
        return update;
    counter_ = 0;
    update.refresh = true;
    update.label = progressCountText(done) + "/" + progressCountText(total);
    // With a zero total or a count past it the bar stays unset and keeps its place; 1205 of 3480
    // gives about 34.6, shown as 34.
    if (total != 0 && done <= total)
        update.bar = static_cast<float>(done) / static_cast<float>(total) * 100.0f;
    return update;
}

void SP_KeikaProgressTick(std::int32_t done, std::int32_t total) {
    static ProgressTicker ticker;
    const ProgressUpdate u = ticker.tick(done, total);
    if (!u.refresh)
        return;
    auto& window = foundation::KEIKADS2::instance();
    window.setKensu(QString::fromStdString(u.label));
    if (u.bar)
        window.proBAR()->setValue(static_cast<int>(*u.bar));
    foundation::processPendingEvents();
}

} // namespace tmv::exchange
