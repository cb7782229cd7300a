// Shared fixture of the extraction tests: a master database with the suite's
// schema and forty sample customers, and a work database that attaches it as
// the programs do, so that plain table names reach the master.
#pragma once

#include "platform/db/Database.h"

#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>

namespace tmv::extraction::test {

// The clock of every run in the tests: 31 May 2024, 12:34:56.
inline constexpr const char* kNow = "20240531123456";

struct TestDatabases {
    std::filesystem::path masterPath;
    std::filesystem::path workPath;
    db::Database master; // a connection of its own
    db::Database work;   // with the master attached
};

// Creates both database files in `folder`; the master gets the full schema.
TestDatabases openTestDatabases(const std::filesystem::path& folder);

// The forty sample customers "0000001" to "0000040". Customers 1 to 13 are
// written out one by one in ExtractFixture.cpp (addresses with quotes, % , _
// and *, Null consents, ties in the purchase total, birth dates for every age
// rule); customers 14 to 40 are plain: sex "1" for odd and "2" for even
// numbers, no birth date, first visit 20200101, consents "1", PC mail, purchase
// total n * 1000 yen, last DM, mail and visit 20240501.
void insertSampleCustomers(db::Database& master);

// "0000007" for 7.
std::string memberNo(int n);
// Member numbers of the given customers and of the closed ranges.
std::set<std::string> members(std::initializer_list<int> numbers,
                              std::initializer_list<std::pair<int, int>> ranges = {});
// Customers first..last whose number is odd (even).
std::set<std::string> odds(int first, int last);
std::set<std::string> evens(int first, int last);
std::set<std::string> allMembers(); // 1 to 40
std::set<std::string> without(std::set<std::string> set, std::initializer_list<int> numbers);
std::set<std::string> unite(std::set<std::string> a, const std::set<std::string>& b);

// The member numbers of a key file (the first seven bytes of each record).
std::set<std::string> keyFileMembers(const std::filesystem::path& file);

// What the standard sqlite3 command prints for one SQL text on the file
// (standard output and errors): rows written as another tool writes them.
std::string sqliteCommand(const std::filesystem::path& file, const std::string& sql);

} // namespace tmv::extraction::test
