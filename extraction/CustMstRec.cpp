/*
 * Describes the customer columns in one table and derives everything else from it: the select
 * list, the work table definitions, the loader's column positions and the copying of values. A
 * loader finds the positions when constructed, and load then uses them by the same index, so the
 * rows it gets must have the column layout of that statement. Values go into a temporary record
 * first, so a faulty number leaves the caller's record as it was.
 */
#include "extraction/CustMstRec.h"

#include "extraction/ExtractError.h"
#include "extraction/ExtractUtil.h"

#include <cmath>
#include <limits>

namespace tmv::extraction {
namespace {

using R = CustMstRec;

// The Japanese name of a number column, for messages.
std::string_view numberLabel(std::string_view column) {
    // Only these six columns have a label; for the others the empty result makes wholeNumber leave
    // out the bracketed name.
    static const std::pair<std::string_view, std::string_view> labels[] = {
        {"M1SakEka", "メール送信回数"}, {"M1SakDmk", "ＤＭ送付回数"}, {"M1SakRgk", "累計購買額"},
        {"M1SakRik", "利用回数"},       {"M1SakPoG", "現在ポイント"}, {"M1SakPoL", "生涯ポイント"},
    };
    for (const auto& [name, label] : labels)
        if (name == column)
            return label;
    return {};
}

// Accepts a number stored as integer, real or text and checks it against the size of the field T.
// A real is rounded, so 1234.6 gives 1235; the text "-12" gives -12. Null does not get this far,
// because load skips it.
template <typename T> T wholeNumber(const db::Statement& row, int column, std::string_view name) {
    const db::Value value = row.value(column);
    std::int64_t number = 0;
    bool ok = true;
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        number = *i;
    } else if (const auto* d = std::get_if<double>(&value)) {
        // The size is tested before the cast, as converting a double that does not fit the integer
        // type is undefined. Below 9.0e15 a double still represents every whole number exactly.
        ok = std::isfinite(*d) && std::fabs(*d) < 9.0e15;
        number = ok ? static_cast<std::int64_t>(std::nearbyint(*d)) : 0;
    } else if (const auto* s = std::get_if<std::string>(&value)) {
        std::string text = util::trimHalfBlanks(*s);
        // The sign is split off so that parseDigits gets the digits alone, and is put back
        // afterwards.
        bool negative = !text.empty() && text[0] == '-';
        auto digits = util::parseDigits(negative ? std::string_view(text).substr(1) : std::string_view(text));
        ok = digits.has_value();
        number = ok ? (negative ? -*digits : *digits) : 0;
    }
    // A value too big for the field is refused instead of being cut: 40000 in a 16-bit field
    // throws, as its range ends at 32767.
    if (!ok || number < std::numeric_limits<T>::min() || number > std::numeric_limits<T>::max()) {
        const std::string_view label = numberLabel(name);
        throw ExtractError("お客様マスタの " + std::string(name) +
                           (label.empty() ? std::string() : "（" + std::string(label) + "）") + " の値「" +
                           row.text(column) + "」が正しくありません（" + std::to_string(std::numeric_limits<T>::min()) +
                           "～" + std::to_string(std::numeric_limits<T>::max()) + "）。");
    }
    return static_cast<T>(number);
}

} // namespace

// The row position here is also the index into the loader's positions, so a new column needs the
// size changed here, in the declaration and in index_. M1KaiBan and M1KhNamZ must stay ahead of
// the first number column, because load names the customer from them when a number is faulty.
const std::array<CustMstColumn, 46>& custMstColumns() {
    static const std::array<CustMstColumn, 46> columns = {{
        {"M1KaiBan", &R::M1KaiBan, 7},  {"M1CtlYMD", &R::M1CtlYMD, 8},  {"M1CtlHMS", &R::M1CtlHMS, 6},
        {"M1Ct2YMD", &R::M1Ct2YMD, 8},  {"M1Ct2HMS", &R::M1Ct2HMS, 6},  {"M1KhSraB", &R::M1KhSraB, 8},
        {"M1MisBan", &R::M1MisBan, 4},  {"M1KikBan", &R::M1KikBan, 2},  {"M1KhNamH", &R::M1KhNamH, 32},
        {"M1KhNamZ", &R::M1KhNamZ, 32}, {"M1KhSeib", &R::M1KhSeib, 1},  {"M1KhBart", &R::M1KhBart, 8},
        {"M1KhNenS", &R::M1KhNenS, 2},  {"M1KhZIPC", &R::M1KhZIPC, 7},  {"M1KhADD1", &R::M1KhADD1, 40},
        {"M1KhADD2", &R::M1KhADD2, 40}, {"M1KhADD3", &R::M1KhADD3, 40}, {"M1KhTEL1", &R::M1KhTEL1, 14},
        {"M1KhTEL2", &R::M1KhTEL2, 14}, {"M1KhMemo", &R::M1KhMemo, 60}, {"M1EmaOsr", &R::M1EmaOsr, 1},
        {"M1EmaAdr", &R::M1EmaAdr, 64}, {"M1DmmOsr", &R::M1DmmOsr, 1},  {"M1SakEka", &R::M1SakEka, 0},
        {"M1SakSfb", &R::M1SakSfb, 8},  {"M1SakDmk", &R::M1SakDmk, 0},  {"M1SakDmH", &R::M1SakDmH, 8},
        {"M1SakRgk", &R::M1SakRgk, 0},  {"M1SakRik", &R::M1SakRik, 0},  {"M1SakHby", &R::M1SakHby, 8},
        {"M1SakHbh", &R::M1SakHbh, 6},  {"M1SakGak", &R::M1SakGak, 0},  {"M1SakRak", &R::M1SakRak, 1},
        {"M1SakPoG", &R::M1SakPoG, 0},  {"M1SakPoL", &R::M1SakPoL, 0},  {"M1SakPoZ", &R::M1SakPoZ, 0},
        {"M1SakPoK", &R::M1SakPoK, 0},  {"M1EmaSbt", &R::M1EmaSbt, 1},  {"M1BunJh1", &R::M1BunJh1, 20},
        {"M1BunJC1", &R::M1BunJC1, 2},  {"M1BunJh2", &R::M1BunJh2, 20}, {"M1BunJC2", &R::M1BunJC2, 2},
        {"M1BunJh3", &R::M1BunJh3, 20}, {"M1BunJC3", &R::M1BunJC3, 2},  {"M1BunJh4", &R::M1BunJh4, 20},
        {"M1BunJC4", &R::M1BunJC4, 2},
    }};
    return columns;
}

// Joined once and kept, so callers may hold the reference.
const std::string& custMstColumnList() {
    static const std::string list = [] {
        std::string s;
        for (const auto& c : custMstColumns()) {
            if (!s.empty())
                s += ", ";
            s += c.name;
        }
        return s;
    }();
    return list;
}

const std::string& custMstColumnDefinitions() {
    static const std::string definitions = [] {
        std::string s;
        for (const auto& c : custMstColumns()) {
            if (!s.empty())
                s += ", ";
            // The type follows from the field the column points to, so the definition cannot drift
            // from the record: strings become TEXT, both integer sizes INTEGER.
            const bool text = std::holds_alternative<std::string CustMstRec::*>(c.field);
            s += std::string(c.name) + (text ? " TEXT" : " INTEGER");
        }
        return s;
    }();
    return definitions;
}

void clearCustMstRec(CustMstRec& rec) {
    rec = CustMstRec{};
}

// A missing column is reported here, before any row is read.
CustMstLoader::CustMstLoader(const db::Statement& statement) {
    const auto& columns = custMstColumns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        index_[i] = statement.columnIndex(columns[i].name);
        if (index_[i] < 0)
            throw ExtractError("お客様の列 " + std::string(columns[i].name) + " がありません。");
    }
}

void CustMstLoader::load(const db::Statement& row, CustMstRec& rec) const {
    CustMstRec loaded;
    const auto& columns = custMstColumns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const int column = index_[i];
        // A Null leaves the default of the fresh record, "" or 0, so nothing of the previously
        // loaded customer remains.
        if (row.isNull(column))
            continue;
        // The variant holds one of three member pointer types. The lambda is compiled for each,
        // and if constexpr picks text or number copying by the type of the field.
        std::visit(
            [&](auto member) {
                using Field = std::remove_reference_t<decltype(loaded.*member)>;
                if constexpr (std::is_same_v<Field, std::string>) {
                    loaded.*member = row.text(column);
                } else {
                    // the customer named: the number and name come before every number column
                    try {
                        loaded.*member = wholeNumber<Field>(row, column, columns[i].name);
                    } catch (const ExtractError& e) {
                        throw ExtractError("会員番号 " + util::trimHalfBlanks(loaded.M1KaiBan) + "（" +
                                           util::trimHalfBlanks(loaded.M1KhNamZ) + "）の" + e.what());
                    }
                }
            },
            columns[i].field);
    }
    // Reached only when every column was read without a fault.
    rec = std::move(loaded);
}

// Looks all positions up again on each call; to read many rows of one statement, keep a
// CustMstLoader instead.
void loadCustMstRec(const db::Statement& row, CustMstRec& rec) {
    CustMstLoader(row).load(row, rec);
}

// Selecting by custMstColumnList ensures that the loader finds every column it asks for. False
// means only that there is no such row; a row with a faulty number throws.
bool findCustMstRec(db::Database& db, std::string_view memberNo, CustMstRec& rec) {
    auto statement = db.prepare("SELECT " + custMstColumnList() + " FROM " +
                                db::quoteIdentifier(kCustMstTable) + " WHERE M1KaiBan = ?");
    statement.bind(1, memberNo);
    if (!statement.step())
        return false;
    loadCustMstRec(statement, rec);
    return true;
}

} // namespace tmv::extraction
