/*
 * Answers era questions from one constant table. eraOf picks the row for a date and toEraDate
 * subtracts that row's offset, while westernYear finds the row by letter and adds the offset back.
 * The pointers handed out refer to the static table and stay valid for the whole run.
 */
#include "platform/ui/Era.h"

#include <array>

namespace tmv::ui {
namespace {

constexpr std::array<EraInfo, 5> kEras{{
    {'M', "明治", 1867, 18680101, 0},
    {'T', "大正", 1911, 19120730, 19120101},
    {'S', "昭和", 1925, 19261225, 19260101},
    {'H', "平成", 1988, 19890108, 19890108},
    {'R', "令和", 2018, 20190501, 20190501},
}};

} // namespace

std::span<const EraInfo> eraTable() {
    return kEras;
}

const EraInfo* eraByLetter(char letter) {
    for (const EraInfo& era : kEras)
        if (era.letter == letter)
            return &era;
    return nullptr;
}

const EraInfo* eraOf(int yyyymmdd, EraRule rule) {
    // Searched from the newest row, so the first start not after the date wins: 19120729 gives M
    // under ExactDay (T starts 19120730) but T under WholeYear (19120101). This relies on the
    // table's order.
    for (auto it = kEras.rbegin(); it != kEras.rend(); ++it) {
        int start = rule == EraRule::ExactDay ? it->start : it->wholeYearStart;
        if (yyyymmdd >= start)
            return &*it;
    }
    return nullptr;
}

std::optional<EraDate> toEraDate(int yyyymmdd, EraRule rule) {
    const EraInfo* era = eraOf(yyyymmdd, rule);
    if (!era)
        return std::nullopt;
    // 20240229 falls in the R row and gives 2024 - 2018 = year 6. Under WholeYear, western years
    // before 1868 come out as 0 or less.
    return EraDate{era, yyyymmdd / 10000 - era->offset, yyyymmdd / 100 % 100, yyyymmdd % 100};
}

int westernYear(char letter, int eraYear) {
    const EraInfo* era = eraByLetter(letter);
    return era ? eraYear + era->offset : 0;
}

std::string eraLetterList() {
    std::string letters;
    for (const EraInfo& era : kEras) {
        if (!letters.empty())
            letters += ',';
        letters += era.letter;
    }
    return letters;
}

std::string eraGuide(std::string_view caption) {
    return std::string(caption) + "(" + eraLetterList() + ")";
}

std::string eraYearText(int eraYear) {
    return eraYear == 1 ? std::string("元") : std::to_string(eraYear);
}

} // namespace tmv::ui
