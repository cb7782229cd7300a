/*
 * Turns the bounced and unsubscribed addresses of one spool into status values on the error rows
 * and the customers, inside a single transaction. Unsubscribes are written before bounces, so a
 * customer whose address is in both lists ends with "3", although customersStopped has counted it
 * too. The steps hand over through L1StaTus: the upsert marks rows "1", and the work table and the
 * last two updates select on that mark.
 */
#include "websend/BounceApply.h"

#include "platform/db/FillingInsert.h"


namespace tmv::websend {

ApplyOutcome applyFindings(db::Database& work, const BounceFindings& findings, const std::string& today) {
    ApplyOutcome out;
    try {
        const std::string insertInto = db::fillingInsert(work);
        db::Transaction tx(work);
        {
            // An existing row changes only in its status; its creation date and its earlier
            // application date stay as they were.
            auto upsert = work.prepare(
                "INSERT INTO \"L1_メールエラー\" (L1ErrMad, L1EmaDma, L1StaTus, L1DatSak, L1DatUpd, L1EmaAdr) "
                "VALUES (?1, ?2, '1', ?3, '', '') "
                "ON CONFLICT (L1ErrMad) DO UPDATE SET L1StaTus = '1'");
            for (const std::string& address : findings.bounced) {
                upsert.reset();
                upsert.bindAll({address, domainOf(address), today});
                upsert.run();
            }
        }
        {
            auto stop = work.prepare("UPDATE \"M1_お客様マスタ\" SET M1EmaOsr = '2' WHERE M1EmaAdr = ?1");
            for (const std::string& address : findings.unsubscribed) {
                stop.reset();
                stop.bind(1, address);
                stop.run();
                out.customersStopped += work.changes();
            }
        }
        work.dropTableIfExists(kBounceWorkTable);
        work.dropTableIfExists(kBounceWorkTable2);
        // Made empty, with the columns of the query, then filled by an INSERT of
        // its own (see fillingInsert): a CREATE … AS SELECT after the DROP in
        // the same transaction would keep a copy of the dropped table's pages
        // in memory while it runs.
        const std::string pending =
            "SELECT L.L1ErrMad, L.L1EmaDma, L.L1StaTus, L.L1DatSak, L.L1DatUpd, L.L1EmaAdr, M.M1KaiBan, "
            "M.M1MisBan, M.M1KikBan, M.M1KhNamZ "
            "FROM \"L1_メールエラー\" AS L LEFT JOIN \"M1_お客様マスタ\" AS M ON M.M1EmaAdr = L.L1ErrMad "
            "WHERE L.L1StaTus = '1' ORDER BY L.L1ErrMad";
        work.exec("CREATE TABLE \"WrkWBXL200_1\" AS " + pending + " LIMIT 0");
        work.exec(insertInto + "\"WrkWBXL200_1\" " + pending);
        // Counts joined rows, not addresses: a pending address shared by two customers gives 2,
        // one without a customer gives 1.
        out.pendingRows = std::get<std::int64_t>(
            work.scalar("SELECT COUNT(*) AS \"件数\" FROM \"WrkWBXL200_1\"").value_or(std::int64_t{0}));
        if (out.pendingRows > 0) {
            // Has to run before the next update, which turns the "1" this subquery selects on into
            // "2".
            out.customersBounced = work.execute(
                "UPDATE \"M1_お客様マスタ\" SET M1EmaOsr = '3' WHERE M1EmaAdr IN "
                "(SELECT L1ErrMad FROM \"L1_メールエラー\" WHERE L1StaTus = '1')");
            work.execute("UPDATE \"L1_メールエラー\" SET L1StaTus = '2', L1DatUpd = ?1 WHERE L1StaTus = '1' AND "
                         "EXISTS (SELECT 1 FROM \"M1_お客様マスタ\" AS M WHERE M.M1EmaAdr = L1ErrMad)",
                         {today});
        }
        tx.commit();
        out.ok = true;
    } catch (const db::DbError& e) {
        // Drops the counts gathered before the failure, since without the commit none of them
        // holds in the database.
        out = ApplyOutcome{};
        out.error = std::string("取得したデータをデータベースに反映できませんでした。\n") + e.what();
    }
    return out;
}

} // namespace tmv::websend
