// Adding, changing and deleting one customer of the customer master
// `M1_お客様マスタ` in the master database, without any screen.
//
// The save follows the mode of the edit screen: a new customer ("追加") is
// inserted and never overwrites a row that exists by then (another PC may
// just have added it); a changed customer ("修正") is updated and never
// re-created when its row has gone (another PC may just have deleted it).
// A change or a deletion acts only on the row the screen loaded: when the
// row of the number is no longer what was loaded (another PC changed it, or
// deleted it and registered someone else under the freed number), nothing is
// written and the message names the fields that differ. A customer and its
// DM and mail history are deleted as one transaction. Every add and deletion
// raises the highest member number ever used (kept in M5_発番マスタ), which
// the free-number list offers numbers above.
// Member numbers are always bound as query parameters.
#pragma once

#include "extraction/CustMstRec.h"
#include "platform/db/Database.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tmv::customers {

// The mode word of the edit screen.
enum class CustEditMode { Add, Modify, Delete };
// "追加", "修正", "削除".
std::string modeWord(CustEditMode mode);

// How SP_StoreCustMstRec writes the record.
enum class StoreKind { Insert, Update };

// The customer record writer: assigns all 46 fields of the record to the row
// of the same member number: Insert adds a row (a DbError when one exists or
// a value is wider than its column), Update rewrites the row whose member
// number is the record's. Answers the number of rows written (Update: 0 when
// no row has the number). Texts as text, counts and amounts as integers.
std::int64_t SP_StoreCustMstRec(db::Database& master, const extraction::CustMstRec& rec, StoreKind kind);

// The insert of whole customer rows that every writer of new customers
// shares, prepared once and run row after row (the import adds thousands in
// one transaction of its caller). Every field is bound as it stands in the
// record, texts without a copy, counts and amounts as integers. Cost: the
// preparation once; then one bind per column and one step per row.
class CustRowInsert {
public:
    explicit CustRowInsert(db::Database& master); // throws DbError
    // Adds the record as a new row: a DbError when a row with its member
    // number exists or a value is wider than its column; nothing is written
    // then. The statement is ready for the next row either way.
    void insert(const extraction::CustMstRec& rec);

private:
    db::Statement statement_;
};

enum class StoreOutcome {
    Done,             // written / deleted
    AlreadyExists,    // adding: a row with the number exists; nothing written
    NoLongerExists,   // changing: the row has gone; nothing written
    ChangedMeanwhile, // changing or deleting: the row is no longer the one loaded; nothing written
    Failed,           // the database refused; nothing written
};

struct StoreResult {
    StoreOutcome outcome = StoreOutcome::Done;
    std::string message; // for the user (Japanese) unless Done
    bool ok() const { return outcome == StoreOutcome::Done; }
};

// The row of a neighbouring customer (previous or next member number).
enum class NeighbourOutcome {
    Found,       // `memberNo` holds the neighbour's number
    NoRows,      // no customer at all on that side, the entered one included
    NoNeighbour, // the entered number is the last one on that side
};
struct Neighbour {
    NeighbourOutcome outcome = NeighbourOutcome::NoRows;
    std::string memberNo;
};

class CustStore {
public:
    explicit CustStore(db::Database& master) : master_(master) {}

    // True when a customer has exactly this member number.
    bool exists(std::string_view memberNo);
    // Loads the customer (every Null field "" or 0); false when none has the number.
    bool load(std::string_view memberNo, extraction::CustMstRec& rec);

    // A new customer: inserted with every field of the record, unless a row
    // with its number exists by now.
    StoreResult add(const extraction::CustMstRec& rec);
    // A changed customer: `loaded` is the row as it was read when the screen
    // was filled. Only the fields that differ from it are written, so that
    // what other programs changed meanwhile in the other fields (send counts,
    // visit data, the mail notice) stays; a row that has gone is not
    // re-created, and a row whose other fields differ from `loaded`, or whose
    // field the screen changed was changed meanwhile too, is left as it is
    // (ChangedMeanwhile, naming the fields).
    StoreResult modify(const extraction::CustMstRec& rec, const extraction::CustMstRec& loaded);
    // modify for a caller that tells a refused field from a failed database
    // itself: a database failure throws db::DbError instead of answering Failed.
    StoreResult modifyOrThrow(const extraction::CustMstRec& rec, const extraction::CustMstRec& loaded);
    // Deletes the customer `loaded` (the row as the screen read it) and every
    // row of its DM and mail history in one transaction: all of it, or (on a
    // failure) nothing. A row of the number that is no longer the loaded one
    // stays with its history (ChangedMeanwhile); a number without a customer
    // row still has its history deleted.
    StoreResult remove(const extraction::CustMstRec& loaded);

    // The trimmed kanji name of the customer; "未登録" with status "NG" when
    // no customer has the number.
    std::string name(std::string_view memberNo, std::string& status);

    // The customer before (member numbers not above the entered one) or
    // after (not below it) in member-number order.
    Neighbour previous(std::string_view memberNo);
    Neighbour next(std::string_view memberNo);

private:
    Neighbour neighbour(std::string_view memberNo, bool before);

    db::Database& master_;
};

// The highest member number ever added or deleted (seven digits), or with
// two `shopDigits` the highest five-digit serial after them; 0 when none is
// recorded. Throws db::DbError.
long long memberNoHighWater(db::Database& master, std::string_view shopDigits);
// Raises the recorded highest numbers to `memberNo` (seven digits; anything
// else is passed over). Runs inside the caller's transaction.
void raiseMemberNoHighWater(db::Database& master, std::string_view memberNo);

// The Japanese text for a database failure of a save or a deletion.
std::string storeFailureText(const std::exception& error);

} // namespace tmv::customers
