// The progress tick: refreshes on every fifth call of the process, with a
// counter that carries over from one loop to the next.
#include "exchange/ProgressTick.h"

#include <gtest/gtest.h>

namespace tmv::exchange {
namespace {

TEST(ProgressTick, RefreshesEveryFifthCallAndCarriesTheCounterOver) {
    ProgressTicker t;
    std::vector<std::string> shown;
    for (int done = 1; done <= 7; ++done)
        if (auto u = t.tick(done, 7); u.refresh)
            shown.push_back(u.label);
    EXPECT_EQ(shown, (std::vector<std::string>{"5/7"})); // a 7-item loop leaves 5/7
    // The next loop refreshes at its third call.
    EXPECT_FALSE(t.tick(1, 3).refresh);
    EXPECT_FALSE(t.tick(2, 3).refresh);
    const ProgressUpdate third = t.tick(3, 3);
    EXPECT_TRUE(third.refresh);
    EXPECT_EQ(third.label, "3/3");
    ASSERT_TRUE(third.bar.has_value());
    EXPECT_DOUBLE_EQ(*third.bar, 100.0);
}

TEST(ProgressTick, LabelAndBarAtTheEdges) {
    struct Case {
        std::int32_t done, total;
        std::string label;
        bool barMoves;
    };
    for (const Case& c : {Case{1205, 3480, "1,205/3,480", true}, Case{0, 10, "/10", true},
                          Case{12, 0, "12/", false}, Case{11, 10, "11/10", false}}) {
        ProgressTicker t;
        for (int i = 0; i < 4; ++i)
            t.tick(c.done, c.total);
        const ProgressUpdate u = t.tick(c.done, c.total);
        EXPECT_TRUE(u.refresh);
        EXPECT_EQ(u.label, c.label);
        EXPECT_EQ(u.bar.has_value(), c.barMoves) << c.label;
    }
}

} // namespace
} // namespace tmv::exchange
