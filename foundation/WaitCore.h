// What the wait and progress windows compute, without a screen: where a
// window opens and the small animation of the progress window KEIKADS2.
// Lengths are in twips (15 twips a pixel), as the window layouts give them.
#pragma once

#include <string>

namespace tmv::foundation {

// The top-left corner of a window centred on the screen; the top is then
// multiplied by `topFactor` (OMATI_LONG opens higher: 0.7).
struct WindowPlace {
    long left = 0;
    long top = 0;
};
WindowPlace centredPlace(long screenWidth, long screenHeight, long width, long height,
                         double topFactor = 1.0);

// The animated picture `kore` of KEIKADS2. Each new count text advances it:
//  rabbit   a step counter rises by 3: above 20 USAGI(0), above 50 USAGI(2),
//           above 100 USAGI(1) and the counter starts again;
//  penguin  PENGIN at the first change, then the picture walks along the bar
//           (left = progress x bar width / 100), and once past 75 per cent
//           it becomes MOMOTAROU(1);
//  hands    the counter rises by 2: picTE(0) to picTE(4) from 20, 41, 61, 81
//           and 101 on; above 120 picTE(5) and the counter starts again;
//  bear     (imgKUMA, stretched) up to 35 per cent walks along the bar; above
//           it breathes: its width grows by 8 to just over 3000, then shrinks
//           by 8 to just under 100, and so on.
class KeikaAnimation {
public:
    enum class Kind { Rabbit, Penguin, Hands, Bear };

    static constexpr int kBarWidth = 6015;
    static constexpr int kPictureWidth = 405;
    static constexpr int kPictureHeight = 435;

    // The animation of a draw r from 0 to 9: the rabbit six times in ten, the
    // penguin twice, the hands and the bear once each.
    static Kind kindForDraw(int r);

    explicit KeikaAnimation(Kind kind);

    // One change of the count text, with the bar's progress value (0 to 100).
    void countChanged(double progress);

    Kind kind() const { return kind_; }
    // The source of the shown picture: "kore" (the window's own picture until
    // the first change), "USAGI(0)", "PENGIN", "MOMOTAROU(1)", "picTE(3)", "imgKUMA" ...
    const std::string& picture() const { return picture_; }
    double left() const { return left_; }
    int width() const { return width_; }
    int counter() const { return counter_; }

private:
    Kind kind_;
    int counter_ = 0;
    bool firstPicture_ = false;
    bool latePicture_ = false;
    bool shrinking_ = false;
    std::string picture_;
    double left_ = 0;
    int width_ = kPictureWidth;
};

} // namespace tmv::foundation
