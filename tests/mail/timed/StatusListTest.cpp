// The tray sender's status list keeps the cost of a line flat over a long run:
// a list that shaped every row's text again for each new line took 18 µs more
// per line already shown, so that a run of 20,000 mails fell behind its own
// schedule.
#include "mail/timed/AutoSendForm.h"
#include "platform/ui/ListBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>

#include <ctime>

namespace tmv::mail {
namespace {

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

TEST(StatusList, ALineCostsTheSameAtTheEndOfALongRunAsNearItsStart) {
    FRM_TMVL2001 status;
    status.show();
    QApplication::processEvents();
    constexpr int kLines = 1500;
    double early = 0, late = 0;
    for (int i = 0; i < kLines; ++i) {
        // Lines as the sender writes them, of varying names and addresses.
        const QString line = QStringLiteral("%1:送信OK 2026/12/15 10:%2:01 %3 見本　花子%4 c%3@example.jp")
                                 .arg(i, 4, 10, QChar('0'))
                                 .arg(i % 60, 2, 10, QChar('0'))
                                 .arg(i + 1, 7, 10, QChar('0'))
                                 .arg(QString(i % 7, QChar(0x3042)));
        const double before = cpuSeconds();
        ui::addRunLine(status.List2, line);
        const double spent = cpuSeconds() - before;
        if (i >= 100 && i < 300)
            early += spent;
        else if (i >= kLines - 200)
            late += spent;
    }
    ASSERT_EQ(status.List2->count(), kLines);
    EXPECT_EQ(status.List2->currentRow(), kLines - 1); // the line just added is selected
    // Generous for a busy machine: shaping every row again makes the late
    // lines cost about six times the early ones at this length.
    EXPECT_LT(late, early * 2.5 + 0.05) << "early " << early << " s, late " << late << " s";
}

} // namespace
} // namespace tmv::mail
