// The reference tokens of a formula: see FormulaRefs.h.
#include "platform/xlsx/FormulaRefs.h"

#include <cctype>
#include <cstring>

namespace tmv::xlsx {

namespace {

// Bytes from 0x80 up count as word characters, so UTF-8 names stay whole without being decoded.
// "$" counts too, which makes $A$1 one word. The cast to unsigned char is needed because isalnum
// is undefined for negative values.
bool isWordChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || std::isalnum(u) || c == '_' || c == '.' || c == '\\' || c == '?' || c == '$';
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The index after the text literal that starts at `i` ("..." with "" inside).
std::size_t afterString(std::string_view f, std::size_t i) {
    // The doubled quote is tested first, otherwise "a""b" would end after the a. A literal that is
    // never closed runs to the end of the formula.
    std::size_t j = i + 1;
    while (j < f.size()) {
        if (f[j] == '"' && j + 1 < f.size() && f[j + 1] == '"') j += 2;
        else if (f[j] == '"') return j + 1;
        else ++j;
    }
    return f.size();
}

// The index after the bracket group that starts at `i` ("[...]", nested,
// with ' escaping the next character as table references write it).
std::size_t afterBrackets(std::string_view f, std::size_t i) {
    // Depth makes [[#All],[Price]] one group. The character after an apostrophe is skipped, so an
    // escaped bracket in a column name does not change the depth.
    int depth = 0;
    std::size_t j = i;
    while (j < f.size()) {
        const char c = f[j];
        if (c == '\'' && j + 1 < f.size()) {
            j += 2;
            continue;
        }
        if (c == '[') ++depth;
        else if (c == ']' && --depth == 0) return j + 1;
        ++j;
    }
    return f.size();
}

// The index after the quoted sheet text starting at `i` ('...' with '' inside);
// its unescaped content in `content`.
std::size_t afterQuoted(std::string_view f, std::size_t i, std::string& content) {
    // 'O''Brien' gives the content O'Brien, while the returned index still counts the characters
    // as written. Content is appended to, so callers pass an empty string.
    std::size_t j = i + 1;
    while (j < f.size()) {
        if (f[j] == '\'' && j + 1 < f.size() && f[j + 1] == '\'') {
            content += '\'';
            j += 2;
        } else if (f[j] == '\'') {
            return j + 1;
        } else {
            content += f[j++];
        }
    }
    return f.size();
}

std::size_t afterWord(std::string_view f, std::size_t i) {
    while (i < f.size() && isWordChar(f[i])) ++i;
    return i;
}

// An error value (#REF!, #N/A, #DIV/0! ...) starting at `i`.
std::size_t afterError(std::string_view f, std::size_t i) {
    // The closing mark is optional: #DIV/0! ends after its "!", #NAME? after its "?", and #N/A
    // where the letters stop.
    std::size_t j = i + 1;
    while (j < f.size() && (std::isalnum(static_cast<unsigned char>(f[j])) || f[j] == '/' || f[j] == '_')) ++j;
    if (j < f.size() && (f[j] == '!' || f[j] == '?')) ++j;
    return j;
}

// "$" and then 1 to `most` characters that `is` takes.
bool isRunWord(std::string_view w, bool (*is)(char), std::size_t most) {
    // The "$" is not counted against `most`. The whole word must be used up, so "$AB" passes as a
    // column and "AB1" does not.
    std::size_t i = 0;
    if (i < w.size() && w[i] == '$') ++i;
    const std::size_t from = i;
    while (i < w.size() && is(w[i])) ++i;
    return i == w.size() && i > from && i - from <= most;
}

bool isColumnWord(std::string_view w) { return isRunWord(w, isAsciiLetter, 3); }
bool isRowWord(std::string_view w) { return isRunWord(w, isDigit, 7); }

// Takes a cell address with or without "$" and within the sheet limits of 16384 columns and
// 1048576 rows. Letters count in base 26 with A as 1: AB is 1 * 26 + 2 = 28, and XFD is exactly
// 16384, so XFE1 is no cell.
bool isCellWord(std::string_view w) {
    std::size_t i = 0;
    if (i < w.size() && w[i] == '$') ++i;
    const std::size_t letters = i;
    while (i < w.size() && isAsciiLetter(w[i])) ++i;
    if (i == letters || i - letters > 3) return false;
    long column = 0;
    for (std::size_t k = letters; k < i; ++k) column = column * 26 + (std::toupper(static_cast<unsigned char>(w[k])) - 'A' + 1);
    if (i < w.size() && w[i] == '$') ++i;
    const std::size_t digits = i;
    // Reading stops once the row is past the limit, so a long run of digits cannot overflow; the
    // final test then refuses the word.
    long row = 0;
    while (i < w.size() && isDigit(w[i]) && row <= 1048576) row = row * 10 + (w[i++] - '0');
    return i == w.size() && i > digits && row >= 1 && row <= 1048576 && column <= 16384;
}

bool isNumberStart(char c) { return isDigit(c) || c == '.'; }

// Only `a` is put into upper case, so `b` must be given in capitals.
bool equalsNoCase(std::string_view a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

// The index after what follows a sheet prefix's "!" at `i`: a cell, a range
// end, a name or an error value.
std::size_t afterTarget(std::string_view f, std::size_t i, FormulaRef& r) {
    // An error value is kept as the target, and targetIsName is left as it was.
    if (i < f.size() && f[i] == '#') {
        const std::size_t j = afterError(f, i);
        r.target = std::string(f.substr(i, j - i));
        return j;
    }
    const std::size_t j = afterWord(f, i);
    r.target = std::string(f.substr(i, j - i));
    // A bare column or row is a range end only beside a colon: in Sheet1!A:C the target A is
    // followed by one, so it is not a name. Sheet1!A alone is taken as a name.
    const bool nextToColon = (j < f.size() && f[j] == ':');
    r.targetIsName = !(isCellWord(r.target) || (nextToColon && (isColumnWord(r.target) || isRowWord(r.target))));
    return j;
}

// The index after a text, quoted sheet name or bracket group that starts at
// `j` (`j` itself when none starts there).
std::size_t afterEnclosed(std::string_view f, std::size_t j) {
    // `j` must be inside the text. Whatever starts here is at least one character long, so callers
    // can read an unchanged index as "nothing starts here" and still be sure to move on.
    if (f[j] == '"') return afterString(f, j);
    if (f[j] == '[') return afterBrackets(f, j);
    if (f[j] == '\'') {
        std::string ignored;
        return afterQuoted(f, j, ignored);
    }
    return j;
}

// The index after the bracketed arguments of a function whose "(" is at `i`.
std::size_t afterArguments(std::string_view f, std::size_t i) {
    // Enclosed parts are jumped over before brackets are counted, so the ")" in IF(A1=")",1,2)
    // does not close the call.
    int depth = 0;
    std::size_t j = i;
    while (j < f.size()) {
        const char c = f[j];
        if (const std::size_t k = afterEnclosed(f, j); k != j) {
            j = k;
            continue;
        }
        if (c == '(') ++depth;
        else if (c == ')' && --depth == 0) return j + 1;
        ++j;
    }
    return f.size();
}

} // namespace

// Walks the formula once from left to right and returns its references in that order, without
// overlaps; rewriteRefs depends on both. The first character of a token chooses the branch, and
// each branch moves `i` forward, so the loop ends. Text literals and bare error values are stepped
// over without an entry.
std::vector<FormulaRef> formulaRefs(std::string_view f) {
    std::vector<FormulaRef> out;
    std::size_t i = 0;
    char previous = 0; // the last character before the current token, blanks skipped
    // begin and end are byte offsets into the formula, with end just past the token.
    auto push = [&](FormulaRef r, std::size_t begin, std::size_t end) {
        r.begin = begin;
        r.end = end;
        out.push_back(std::move(r));
    };
    while (i < f.size()) {
        const char c = f[i];
        const std::size_t start = i;
        if (c == '"') {
            i = afterString(f, i);
        } else if (c == '#') {
            i = afterError(f, i);
        } else if (c == '\'') {
            std::string content;
            const std::size_t j = afterQuoted(f, i, content);
            if (j < f.size() && f[j] == '!') {
                FormulaRef r;
                const std::size_t end = afterTarget(f, j + 1, r);
                // The bracket is looked for before the colon, because a quoted reference to
                // another book can hold both, as in '[1]Jan:Mar'!A1.
                if (content.find('[') != std::string::npos) {
                    r.kind = RefKind::External;
                    r.sheet = content;
                } else if (auto colon = content.find(':'); colon != std::string::npos) {
                    r.kind = RefKind::Sheets3D;
                    r.sheet = content.substr(0, colon);
                    r.lastSheet = content.substr(colon + 1);
                } else {
                    r.kind = RefKind::Sheet;
                    r.sheet = content;
                }
                push(std::move(r), start, end);
                i = end;
            } else {
                // Quoted text without a "!" after it is no sheet prefix and gives no entry.
                i = j;
            }
        } else if (c == '[') {
            const std::size_t g = afterBrackets(f, i);
            // The text between the brackets: for "[1]" at 0, g is 3 and the length is 3 - 0 - 2 =
            // 1.
            const std::string_view inner = f.substr(i + 1, g >= i + 2 ? g - i - 2 : 0);
            bool digits = !inner.empty();
            for (char d : inner) digits = digits && isDigit(d);
            // All digits, or a word or "!" straight after the bracket, means another book.
            // Anything else, such as [Price] on its own, is a table reference without a table
            // name.
            if (digits || (g < f.size() && (isWordChar(f[g]) || f[g] == '!'))) {
                // another book: [1]Sheet1!A1, [1]Jan:Mar!A1, [1]!Name
                std::size_t j = g;
                while (j < f.size() && (isWordChar(f[j]) || f[j] == ':')) ++j;
                FormulaRef r;
                r.kind = RefKind::External;
                // The sheet keeps its bracket part, as in "[1]Sheet1", or "[1]Jan:Mar" for a run
                // of sheets.
                r.sheet = std::string(f.substr(i, j - i));
                std::size_t end = j;
                if (j < f.size() && f[j] == '!') end = afterTarget(f, j + 1, r);
                push(std::move(r), start, end);
                i = end;
            } else {
                FormulaRef r;
                r.kind = RefKind::Table;
                r.specifier = std::string(f.substr(i, g - i));
                push(std::move(r), start, g);
                i = g;
            }
        } else if (isWordChar(c)) {
            std::size_t j = afterWord(f, i);
            const std::string_view word = f.substr(i, j - i);
            if (isNumberStart(c) && j < f.size() && (f[j] == '+' || f[j] == '-') &&
                (word.back() == 'E' || word.back() == 'e')) {
                // an exponent: 1E+5
                j = afterWord(f, j + 1);
                i = j;
            } else if (j < f.size() && f[j] == '(') {
                // The "(" is tested before the cell check further down, because a function name
                // can look like a cell: LOG10 passes isCellWord.
                FormulaRef r;
                r.kind = RefKind::Function;
                r.target = std::string(word);
                const std::size_t close = afterArguments(f, j);
                r.specifier = std::string(f.substr(j + 1, close > j + 1 ? close - j - 2 : 0));
                // The entry covers only the name and scanning goes on at the "(". SUM(A1,B2)
                // therefore gives the function with specifier "A1,B2", then A1 and B2 as entries
                // of their own.
                push(std::move(r), start, j);
                i = j;
            } else if (j < f.size() && f[j] == '!') {
                FormulaRef r;
                r.kind = RefKind::Sheet;
                r.sheet = std::string(word);
                const std::size_t end = afterTarget(f, j + 1, r);
                push(std::move(r), start, end);
                i = end;
            } else if (j < f.size() && f[j] == '[') {
                FormulaRef r;
                r.kind = RefKind::Table;
                r.table = std::string(word);
                const std::size_t g = afterBrackets(f, j);
                // The specifier keeps its outer brackets: Sales[Price] gives table "Sales" and
                // specifier "[Price]".
                r.specifier = std::string(f.substr(j, g - j));
                push(std::move(r), start, g);
                i = g;
            } else {
                bool threeD = false;
                // Looks one word past the colon. In Jan:Mar!B2 a "!" follows it, so both words are
                // sheets; in A1:B2 none does, so A1 is handled alone and B2 in a later round.
                if (j + 1 < f.size() && f[j] == ':' && isWordChar(f[j + 1])) {
                    const std::size_t k = afterWord(f, j + 1);
                    if (k < f.size() && f[k] == '!') {
                        // Jan:Mar!B2
                        FormulaRef r;
                        r.kind = RefKind::Sheets3D;
                        r.sheet = std::string(word);
                        r.lastSheet = std::string(f.substr(j + 1, k - j - 1));
                        const std::size_t end = afterTarget(f, k + 1, r);
                        push(std::move(r), start, end);
                        i = end;
                        threeD = true;
                    }
                }
                if (!threeD) {
                    // The two ends of A:C see the colon from different sides: A has it next, C has
                    // it in `previous`. Without a colon, A would be a name and a bare 1 a number.
                    const bool nextToColon = previous == ':' || (j < f.size() && f[j] == ':');
                    FormulaRef r;
                    r.target = std::string(word);
                    if (isCellWord(word) || (nextToColon && (isColumnWord(word) || isRowWord(word)))) {
                        r.kind = RefKind::Cell;
                        push(std::move(r), start, j);
                    } else if (!isNumberStart(c) && !equalsNoCase(word, "TRUE") && !equalsNoCase(word, "FALSE") &&
                               !(word.size() > 6 && equalsNoCase(word.substr(0, 6), "_XLPM."))) {
                        // Numbers, TRUE, FALSE and words starting with _xlpm. (parameters of LET
                        // and LAMBDA) have been kept out, as they refer to nothing in the
                        // workbook.
                        r.kind = RefKind::Name;
                        push(std::move(r), start, j);
                    }
                    i = j;
                }
            }
        } else {
            ++i;
        }
        // Looks backwards through the token just read for its last character that is not blank. A
        // token of blanks leaves `previous` alone, so the C in "A: C" still counts as a range end.
        for (std::size_t k = i; k > start; --k)
            if (f[k - 1] != ' ' && f[k - 1] != '\n' && f[k - 1] != '\r') {
                previous = f[k - 1];
                break;
            }
    }
    return out;
}

// Copies the formula and puts in the text `to` answers for a reference. Nothing else changes,
// blanks and literals included. No value keeps the reference as written; an empty string removes
// it.
std::string rewriteRefs(std::string_view f, const std::function<std::optional<std::string>(const FormulaRef&)>& to) {
    std::string out;
    std::size_t at = 0;
    for (const FormulaRef& r : formulaRefs(f)) {
        std::optional<std::string> text = to(r);
        // `at` stays where it is, so the reference is copied along with the text before the next
        // replacement or with the tail.
        if (!text) continue;
        out.append(f.substr(at, r.begin - at));
        out += *text;
        at = r.end;
    }
    out.append(f.substr(at));
    return out;
}

// The quotes are written even where a name could do without them. Jan and Mar give 'Jan:Mar'!, an
// empty `last` gives a single sheet, and an apostrophe is doubled, the reverse of afterQuoted.
std::string sheetsPrefix(std::string_view first, std::string_view last) {
    std::string out = "'";
    auto add = [&](std::string_view name) {
        for (char c : name) {
            if (c == '\'') out += "''";
            else out += c;
        }
    };
    add(first);
    if (!last.empty()) {
        out += ':';
        add(last);
    }
    out += "'!";
    return out;
}

// Splits what formulaRefs puts into a function's specifier. Only commas outside brackets, braces,
// quotes and texts divide: "SUM(A1,B1),{1,2}" gives two arguments. Blanks around an argument are
// kept.
std::vector<std::string> functionArguments(std::string_view s) {
    std::vector<std::string> out;
    int depth = 0;
    std::size_t from = 0, j = 0;
    while (j < s.size()) {
        const char c = s[j];
        if (const std::size_t k = afterEnclosed(s, j); k != j) {
            j = k;
            continue;
        }
        if (c == '(' || c == '{') ++depth;
        else if (c == ')' || c == '}') --depth;
        else if (c == ',' && depth == 0) {
            out.emplace_back(s.substr(from, j - from));
            from = j + 1;
        }
        ++j;
    }
    // The last argument has no comma after it. An empty text gives no arguments, while "A1," gives
    // two, the second one empty.
    if (!s.empty()) out.emplace_back(s.substr(from));
    return out;
}

// True for one cell or a range of two, such as $A$1:B2. Whole columns (A:C), sheet prefixes and a
// second colon fail, because both sides must be cell addresses.
bool isPlainCellText(std::string_view t) {
    const std::size_t colon = t.find(':');
    if (colon == std::string_view::npos) return isCellWord(t);
    return isCellWord(t.substr(0, colon)) && isCellWord(t.substr(colon + 1));
}

} // namespace tmv::xlsx
