/*
 * Computes window positions and the picture of the progress window as plain numbers and names;
 * nothing is drawn here. A KeikaAnimation gets its kind once, at construction, and each
 * countChanged call moves that kind's state on by one step, so the rabbit, the hands and the
 * breathing bear run at the pace of the calls, not of a clock.
 */
#include "foundation/WaitCore.h"

#include <cmath>

namespace tmv::foundation {

WindowPlace centredPlace(long screenWidth, long screenHeight, long width, long height, double topFactor) {
    const double left = (screenWidth - width) / 2.0;
    // The factor scales the gap above the window, not its centre: a height of 4400 on a screen of
    // 14400 leaves 5000, and 0.7 puts the top at 3500.
    const double top = (screenHeight - height) / 2.0 * topFactor;
    return {static_cast<long>(std::lround(left)), static_cast<long>(std::lround(top))};
}

KeikaAnimation::Kind KeikaAnimation::kindForDraw(int r) {
    if (r <= 5)
        return Kind::Rabbit;
    if (r <= 7)
        return Kind::Penguin;
    if (r == 8)
        return Kind::Hands;
    return Kind::Bear;
}

KeikaAnimation::KeikaAnimation(Kind kind) : kind_(kind), picture_(kind == Kind::Bear ? "imgKUMA" : "kore") {}

void KeikaAnimation::countChanged(double progress) {
    switch (kind_) {
    case Kind::Rabbit:
        counter_ += 3;
        if (counter_ > 100) {
            picture_ = "USAGI(1)";
            counter_ = 0;
        } else if (counter_ > 50) {
            picture_ = "USAGI(2)";
        } else if (counter_ > 20) {
            picture_ = "USAGI(0)";
        }
        break;
    case Kind::Penguin:
        if (!firstPicture_) {
            firstPicture_ = true;
            picture_ = "PENGIN";
        }
        left_ = progress * kBarWidth / 100;
        // A first change already past 75 sets PENGIN and replaces it within the same call. The
        // flag is never cleared, so a falling progress does not bring PENGIN back.
        if (progress > 75 && !latePicture_) {
            latePicture_ = true;
            picture_ = "MOMOTAROU(1)";
        }
        break;
    case Kind::Hands:
        counter_ += 2;
        if (counter_ > 120) {
            picture_ = "picTE(5)";
            counter_ = 0;
        } else if (counter_ >= 101) {
            picture_ = "picTE(4)";
        } else if (counter_ >= 81) {
            picture_ = "picTE(3)";
        } else if (counter_ >= 61) {
            picture_ = "picTE(2)";
        } else if (counter_ >= 41) {
            picture_ = "picTE(1)";
        } else if (counter_ >= 20) {
            picture_ = "picTE(0)";
        }
        break;
    case Kind::Bear:
        if (progress > 35) {
            if (!shrinking_) {
                width_ += 8;
                // The direction turns only once a limit is passed: from 405 the width climbs to
                // 3005, falls to 93, then grows again.
                if (width_ > 3000)
                    shrinking_ = true;
            } else {
                width_ -= 8;
                if (width_ < 100)
                    shrinking_ = false;
            }
        } else {
            left_ = progress * kBarWidth / 100;
        }
        break;
    }
}

} // namespace tmv::foundation
