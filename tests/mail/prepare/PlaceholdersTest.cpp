// The placeholder table, its counting and its replacement.
#include "mail/prepare/Placeholders.h"

#include <gtest/gtest.h>

namespace tmv::mail {
namespace {

TEST(Placeholders, TheTableHoldsSevenLettersInFourFormsInCountingOrder) {
    std::string all;
    for (const auto& form : placeholderForms())
        all += form.text;
    EXPECT_EQ(all, "★Ａ★★Ｂ★★Ｃ★★Ｄ★★Ｋ★★Ｌ★★Ｅ★"
                   "★ａ★★ｂ★★ｃ★★ｄ★★ｋ★★ｌ★★ｅ★"
                   "★A★★B★★C★★D★★K★★L★★E★"
                   "★a★★b★★c★★d★★k★★l★★e★");
    // Index set * 7 + i is the same letter as form i in another writing: for i = 1 the indexes 1,
    // 8, 15 and 22 hold Ｂ, ｂ, B and b, which must all fill one field.
    for (std::size_t i = 0; i < 7; ++i)
        for (std::size_t set = 1; set < 4; ++set)
            EXPECT_EQ(placeholderForms()[i].field, placeholderForms()[set * 7 + i].field);
}

TEST(Placeholders, CountAndSamplePreview) {
    const auto& s = samplePlaceholderValues();
    struct Case {
        std::string text;
        int count;
        std::string shown;
    };
    for (const Case& c : {
             Case{"★Ｋ★様", 1, "0123456様"},
             Case{"★a★と★Ａ★", 2, s.name + "と" + s.name},
             Case{"★Ａ★Ｂ★", 2, s.name + "Ｂ★"}, // the first replacement takes the shared star
             Case{"★Ｚ★ ☆Ａ☆ ★Ａ ★", 0, "★Ｚ★ ☆Ａ☆ ★Ａ ★"},
             Case{"★l★/★e★/★D★", 3, "0001-01-0123456/" + s.email + "/" + s.familyKana},
             Case{"★Ｂ★様\r\n★c★", 2, s.familyName + "様\r\n" + s.kana},
         }) {
        // Counting works on the unreplaced text, so ★Ａ★Ｂ★ counts 2 although replacement fills in
        // one value only. The count can therefore exceed the number of values put in.
        EXPECT_EQ(countPlaceholders(c.text), c.count) << c.text;
        EXPECT_EQ(replacePlaceholders(c.text, s), c.shown) << c.text;
    }
}

TEST(Placeholders, SampleNamesAreSplitAtTheFullWidthBlank) {
    const auto& s = samplePlaceholderValues();
    // The full-width blank takes three bytes in UTF-8, hence the + 3.
    EXPECT_EQ(s.familyName + "　", s.name.substr(0, s.familyName.size() + 3));
    EXPECT_EQ(s.familyKana + "　", s.kana.substr(0, s.familyKana.size() + 3));
    EXPECT_EQ(familyPart("山田 太郎"), "山田 太郎"); // a half-width blank does not split
    EXPECT_EQ(familyPart("山田　太郎"), "山田");
}

TEST(Placeholders, ACustomersValues) {
    // Outer blanks go, full-width or half-width, while the inner ones stay. The kana has a
    // half-width blank, so ★ｄ★ shows it whole. ★Ｌ★ joins the last two arguments before the fourth.
    const PlaceholderValues v = customerPlaceholderValues("　山田　花子 ", "ヤマダ ハナコ",
                                                          " hanako@example.jp ", "0000456", "0012", "03");
    EXPECT_EQ(replacePlaceholders("★Ｂ★様/★A★/★ｄ★/★e★/★Ｌ★/★k★", v),
              "山田様/山田　花子/ヤマダ ハナコ/hanako@example.jp/0012-03-0000456/0000456");
}

TEST(Placeholders, AValueHoldingALaterFormIsReplacedAgain) {
    // ★Ａ★ is the first form of the table and ★e★ the last, so the later step still finds the text
    // that the first one put in.
    PlaceholderValues v;
    v.name = "★e★";
    v.email = "a@b.jp";
    EXPECT_EQ(replacePlaceholders("★Ａ★", v), "a@b.jp");
}

} // namespace
} // namespace tmv::mail
