// The input helps of the condition form FRM_DMSentk1, without the screen:
// leading zeros of the member and shop numbers, the value a slider takes from
// its box, the first-visit periods, the birthday buttons, the sliders with
// their boxes and the Min and Max buttons. The screen side that binds them to
// the form's events is CondHelpsForm.h.
#pragma once

#include "foundation/Dates.h"

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace tmv::extraction {

// The clock of the condition form (period and birthday buttons, the age and
// months of the count): the local time as "YYYYMMDDHHMMSS". An empty function
// restores the system clock.
void setCondFormClock(std::function<std::string()> now);
std::string condFormNow();
foundation::Ymd condFormToday();

// A member-number box when it is left: a number other than 0 is written with
// seven digits ("123" gives "0000123"; more digits are kept in full); an
// empty text, a zero or a text that is no number stays as typed.
std::string padMemberNumber(std::string_view text);
// The shop box when it is left: always four digits of the number it holds
// ("12" gives "0012"; an empty text or one that is no number gives "0000").
std::string padShopNumber(std::string_view text);

// The value a slider takes from the text of its box: the number the text
// holds as a whole number (0 for a text that is no number).
int sliderValueOfText(std::string_view text);
// The same for the months box of the first-visit date (a 16-bit whole number).
int sliderValueOfMonths(std::string_view text);

// A first-visit period: from the first day of the month `offset` months from
// today's month (0, -1, -2, -6, -12) to today, both "YYYYMMDD".
struct CondPeriod {
    std::string from;
    std::string to;
};
CondPeriod firstVisitPeriod(int offsetMonths, foundation::Ymd today);

// "本日" / "明日": today or tomorrow as "YYYYMMDD".
std::string birthdayButtonDate(bool tomorrow, foundation::Ymd today);

// A slider under a number box with the up-down at the box's right edge.
struct CondSlider {
    std::string_view slider;
    std::string_view box;
    std::string_view upDown;
    int maximum;    // upper end of slider and up-down (the lower end is 0)
    bool monthsBox; // the first-visit months box: its value read as a 16-bit number
    bool refreshes; // a change of the box refreshes the conditions
};
inline constexpr std::array<CondSlider, 9> kCondSliders{{
    {"sldKihHjm", "txtKihHjm_X", "updKihHjm", 99, true, false},
    {"sldTosNen_F", "txtTosNen_F", "updTosNen_F", 99, false, true},
    {"sldTosNen_T", "txtTosNen_T", "updTosNen_T", 99, false, true},
    {"sldDmkHas_A", "txtDmkHas_A", "updDmkHas_A", 120, false, true},
    {"sldDmkHKs_F", "txtDmkHKs_F", "updDmkHKs_F", 999, false, true},
    {"sldDmkHKs_T", "txtDmkHKs_T", "updDmkHKs_T", 999, false, true},
    {"sldEmlHas_A", "txtEmlHas_A", "updEmlHas_A", 999, false, true},
    {"sldEmlHKs_F", "txtEmlHKs_F", "updEmlHKs_F", 999, false, true},
    {"sldEmlHKs_T", "txtEmlHKs_T", "updEmlHKs_T", 999, false, true},
}};

// The Min and Max buttons and the value each writes into its box.
struct CondFixedValueButton {
    std::string_view button;
    std::string_view box;
    std::string_view value;
};
inline constexpr std::array<CondFixedValueButton, 6> kCondMinMaxButtons{{
    {"cmdTosNen_F", "txtTosNen_F", "1"},
    {"cmdTosNen_T", "txtTosNen_T", "99"},
    {"cmdDmkHKs_F", "txtDmkHKs_F", "0"},
    {"cmdDmkHKs_T", "txtDmkHKs_T", "999"},
    {"cmdEmlHKs_F", "txtEmlHKs_F", "0"},
    {"cmdEmlHKs_T", "txtEmlHKs_T", "999"},
}};

// The first-visit period buttons and their month offsets.
struct CondPeriodButton {
    std::string_view button;
    int offsetMonths;
};
inline constexpr std::array<CondPeriodButton, 5> kCondPeriodButtons{{
    {"cmdA0", 0},
    {"cmdAA", -1},
    {"cmdB0", -2},
    {"cmdC0", -6},
    {"cmdD0", -12},
}};

// The boxes that move on to the next field as soon as they are full.
inline constexpr std::array<std::string_view, 10> kCondAutoTabBoxes{{
    "txtKihZip_A",
    "txtKihZip_B",
    "txtKihAdr_A",
    "txtKihHjm_X",
    "txtDmkHas_A",
    "txtDmkHKs_F",
    "txtDmkHKs_T",
    "txtEmlHas_A",
    "txtEmlHKs_F",
    "txtEmlHKs_T",
}};

// The date boxes beside which the calendar hint is shown while they have the focus.
inline constexpr std::array<std::string_view, 5> kCondDateBoxes{{
    "imdSeiFR",
    "imdSeiTO",
    "imdTosTan_F",
    "imdTosTan_T",
    "imdTosBar_A",
}};

} // namespace tmv::extraction
