/*
 * Wraps SQLite connections for the lab server. TDbConn owns one connection and a cache of prepared
 * statements, and TStmt borrows a cached statement to bind, step and read columns. TTransaction
 * keeps a write transaction open until Commit. TLabDb opens one writer, which puts the file in WAL
 * mode, plus a set of query-only readers; Read hands out a free reader and Write the writer, each
 * under its own mutex, because the connections are opened without SQLite's own locking.
 * CreateSchema lays out every table and can run again on an existing file.
 */
#include "LabDatabase.h"

#include <atomic>
#include <stdexcept>

namespace tavrin {

namespace {

[[noreturn]] void Fail(sqlite3 *Db, const std::string &What)
{
    // Db may be null; the message then says "no connection" instead of asking SQLite for an error
    // text.
    throw std::runtime_error("Database error (" + What + "): " + (Db ? sqlite3_errmsg(Db) : "no connection"));
}

} // namespace

TStmt::~TStmt()
{
    // The statement stays in its connection's cache, so it is reset and unbound rather than
    // finalized, ready for the next Query of the same SQL; TDbConn's destructor finalizes it.
    if (FS) {
        sqlite3_reset(FS);
        sqlite3_clear_bindings(FS);
    }
}

TStmt &TStmt::Bind(int I, int64_t V)
{
    sqlite3_bind_int64(FS, I, V);
    return *this;
}
TStmt &TStmt::Bind(int I, double V)
{
    sqlite3_bind_double(FS, I, V);
    return *this;
}
TStmt &TStmt::Bind(int I, const std::string &V)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so V may be destroyed before the statement
    // steps.
    sqlite3_bind_text(FS, I, V.data(), static_cast<int>(V.size()), SQLITE_TRANSIENT);
    return *this;
}
TStmt &TStmt::BindNull(int I)
{
    sqlite3_bind_null(FS, I);
    return *this;
}
TStmt &TStmt::BindBlob(int I, const std::string &Bytes)
{
    sqlite3_bind_blob(FS, I, Bytes.data(), static_cast<int>(Bytes.size()), SQLITE_TRANSIENT);
    return *this;
}

bool TStmt::Step()
{
    int Rc = sqlite3_step(FS);
    if (Rc == SQLITE_ROW)
        return true;
    if (Rc == SQLITE_DONE)
        return false;
    // Any other result, such as a constraint violation or a busy timeout, throws with the
    // statement's SQL in the message.
    Fail(sqlite3_db_handle(FS), sqlite3_sql(FS));
}

void TStmt::Run()
{
    // Steps until SQLITE_DONE and discards any rows, for statements run only for their effect.
    while (Step()) {
    }
}

std::string TStmt::Text(int Col) const
{
    const unsigned char *P = sqlite3_column_text(FS, Col);
    // A NULL column reads as "", and the length comes from sqlite3_column_bytes, so embedded zero
    // bytes are kept.
    return P ? std::string(reinterpret_cast<const char *>(P),
                           static_cast<size_t>(sqlite3_column_bytes(FS, Col)))
             : std::string();
}

std::string_view TStmt::TextView(int Col) const
{
    // The text first: asking for the length before it could convert the value twice.
    const unsigned char *P = sqlite3_column_text(FS, Col);
    // The view points into SQLite's buffer and is valid only until the next Step, or until the
    // reset when the TStmt is destroyed.
    return P ? std::string_view(reinterpret_cast<const char *>(P),
                                static_cast<size_t>(sqlite3_column_bytes(FS, Col)))
             : std::string_view();
}

std::string TStmt::Blob(int Col) const
{
    const void *P = sqlite3_column_blob(FS, Col);
    // A NULL column and a zero-length blob both read as an empty string.
    return P ? std::string(static_cast<const char *>(P), static_cast<size_t>(sqlite3_column_bytes(FS, Col)))
             : std::string();
}

TDbConn::TDbConn(const std::string &Path, bool ReadOnly)
{
    // Readers open read-write but refuse writes: a read-only handle cannot create the WAL index files.
    int Flags = SQLITE_OPEN_READWRITE | (ReadOnly ? 0 : SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX;
    // On failure SQLite may still return a handle that carries the error message. It is closed
    // here because the destructor does not run when a constructor throws.
    if (sqlite3_open_v2(Path.c_str(), &FDb, Flags, nullptr) != SQLITE_OK) {
        std::string Msg = FDb ? sqlite3_errmsg(FDb) : "out of memory";
        sqlite3_close(FDb);
        FDb = nullptr;
        throw std::runtime_error("Cannot open the database " + Path + ": " + Msg);
    }
    // Waits up to 10 seconds for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(FDb, 10000);
    // SQLite enforces foreign keys per connection and only when asked, so every connection,
    // readers included, turns them on.
    Exec("PRAGMA foreign_keys=ON");
    // query_only makes any write through a reader fail, which the read-write open would otherwise
    // allow.
    if (ReadOnly)
        Exec("PRAGMA query_only=1");
}

TDbConn::~TDbConn()
{
    // Every cached statement is finalized before the close, since SQLite does not fully close a
    // connection that still has statements open.
    for (auto &[Sql, S] : FCache)
        sqlite3_finalize(S);
    sqlite3_close(FDb);
}

TStmt TDbConn::Query(const std::string &Sql)
{
    // The cache is keyed by the exact SQL text, so each distinct string is prepared once per
    // connection and then reused; the returned TStmt only borrows it.
    auto It = FCache.find(Sql);
    if (It == FCache.end()) {
        sqlite3_stmt *S = nullptr;
        if (sqlite3_prepare_v3(FDb, Sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &S, nullptr) != SQLITE_OK)
            Fail(FDb, Sql);
        It = FCache.emplace(Sql, S).first;
    }
    return TStmt(It->second);
}

void TDbConn::Exec(const std::string &Sql)
{
    char *Err = nullptr;
    if (sqlite3_exec(FDb, Sql.c_str(), nullptr, nullptr, &Err) != SQLITE_OK) {
        std::string Msg = Err ? Err : "unknown";
        sqlite3_free(Err);
        // Exec can run several statements in one string, as CreateSchema does; the error quotes
        // only the first 60 characters of the SQL.
        throw std::runtime_error("Database error (" + Sql.substr(0, 60) + "): " + Msg);
    }
}

TLabDb::TLabDb(const std::string &Path, int Readers)
{
    FWriter = std::make_unique<TDbConn>(Path, false);
    // The writer sets WAL before any reader opens, and the mode is kept in the file, so readers
    // can read while the writer writes.
    FWriter->Exec("PRAGMA journal_mode=WAL");
    FWriter->Exec("PRAGMA synchronous=NORMAL");
    // With Readers at zero, FReaders stays empty and Read falls back to the writer.
    for (int I = 0; I < Readers; ++I) {
        auto R = std::make_unique<TReader>();
        R->C = std::make_unique<TDbConn>(Path, true);
        FReaders.push_back(std::move(R));
    }
}

TLabDb::TLock TLabDb::Read()
{
    if (FReaders.empty())
        return Write();
    // A static counter shared by every TLabDb spreads successive reads over the readers: with 3
    // readers and Start 7, they are tried in the order 1, 2, 0.
    static std::atomic<unsigned> Next{0};
    unsigned Start = Next.fetch_add(1, std::memory_order_relaxed);
    for (size_t I = 0; I < FReaders.size(); ++I) {
        TReader &R = *FReaders[(Start + I) % FReaders.size()];
        std::unique_lock<std::mutex> Try(R.M, std::try_to_lock);
        if (Try.owns_lock()) {
            Try.unlock(); // TLock takes it again; a brief race only means waiting on a busy reader
            return TLock(R.M, *R.C);
        }
    }
    // If every reader is busy, this blocks on the reader where the rotation started.
    TReader &R = *FReaders[Start % FReaders.size()];
    return TLock(R.M, *R.C);
}

TTransaction::TTransaction(TDbConn &C) : FC(C)
{
    // IMMEDIATE takes the write lock at BEGIN, so a conflict shows here, after the busy timeout,
    // and not partway through the transaction.
    FC.Exec("BEGIN IMMEDIATE");
}

TTransaction::~TTransaction()
{
    if (!FDone) {
        // A destructor must not throw, so a failed rollback is ignored. This also runs when Commit
        // itself threw, since FDone is set only after COMMIT succeeds.
        try {
            FC.Exec("ROLLBACK");
        } catch (...) {
        }
    }
}

void TTransaction::Commit()
{
    FC.Exec("COMMIT");
    FDone = true;
}

void CreateSchema(TDbConn &Db)
{
    // Every statement uses IF NOT EXISTS, so this can run on each start against an existing file.
    // Session rows follow their user on rename and are deleted with it.
    Db.Exec(R"SQL(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS companies(name TEXT PRIMARY KEY COLLATE NOCASE);
CREATE TABLE IF NOT EXISTS roles(
  code TEXT PRIMARY KEY COLLATE NOCASE, name TEXT NOT NULL, can_test INTEGER NOT NULL,
  can_approve INTEGER NOT NULL, can_users INTEGER NOT NULL, built_in INTEGER NOT NULL, sort INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS agents(
  id INTEGER PRIMARY KEY, company TEXT NOT NULL REFERENCES companies(name), name TEXT NOT NULL,
  last_seen_utc TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS users(
  name TEXT PRIMARY KEY COLLATE NOCASE, full_name TEXT NOT NULL, company TEXT NOT NULL,
  role TEXT NOT NULL REFERENCES roles(code), agents TEXT NOT NULL, disabled INTEGER NOT NULL,
  created_utc TEXT NOT NULL, last_login_utc TEXT NOT NULL DEFAULT '',
  pw_salt BLOB NOT NULL, pw_hash BLOB NOT NULL, pw_iter INTEGER NOT NULL, must_change INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sessions(
  token_key BLOB PRIMARY KEY, user_name TEXT NOT NULL REFERENCES users(name) ON DELETE CASCADE ON UPDATE CASCADE,
  expires_at INTEGER NOT NULL, expires_utc TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS tests(
  id INTEGER PRIMARY KEY, company TEXT NOT NULL REFERENCES companies(name),
  agent_id INTEGER NOT NULL REFERENCES agents(id), title TEXT NOT NULL, object_name TEXT NOT NULL,
  operator_name TEXT NOT NULL, notes TEXT NOT NULL DEFAULT '', started_utc TEXT NOT NULL,
  stopped_utc TEXT NOT NULL DEFAULT '', status TEXT NOT NULL, hits INTEGER NOT NULL DEFAULT 0,
  cracks INTEGER NOT NULL DEFAULT 0, leaks INTEGER NOT NULL DEFAULT 0, marks INTEGER NOT NULL DEFAULT 0,
  max_amp REAL NOT NULL DEFAULT 0, conclusion TEXT NOT NULL DEFAULT '', report_status TEXT NOT NULL DEFAULT 'Draft',
  report_rev INTEGER NOT NULL DEFAULT 0, approved_by TEXT NOT NULL DEFAULT '', waves_kept INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS tests_running ON tests(status);
CREATE TABLE IF NOT EXISTS hits(
  id INTEGER PRIMARY KEY, test_id INTEGER NOT NULL REFERENCES tests(id), time_utc TEXT NOT NULL,
  channel INTEGER NOT NULL, class TEXT NOT NULL, probability REAL NOT NULL, amplitude REAL NOT NULL,
  peak_khz REAL NOT NULL, rise_us REAL NOT NULL, duration_us REAL NOT NULL);
CREATE INDEX IF NOT EXISTS hits_test ON hits(test_id);
CREATE INDEX IF NOT EXISTS hits_test_time ON hits(test_id, time_utc);
CREATE TABLE IF NOT EXISTS marks(
  id INTEGER PRIMARY KEY, test_id INTEGER NOT NULL REFERENCES tests(id), time_utc TEXT NOT NULL, text TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS marks_test ON marks(test_id);
CREATE TABLE IF NOT EXISTS certs(
  id INTEGER PRIMARY KEY, company TEXT NOT NULL REFERENCES companies(name), cert_no TEXT NOT NULL,
  title TEXT NOT NULL, issuer TEXT NOT NULL, scope TEXT NOT NULL, issued_date TEXT NOT NULL,
  valid_until TEXT NOT NULL, notes TEXT NOT NULL, file_name TEXT NOT NULL DEFAULT '', scan BLOB,
  retired INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS approvals(
  test_id INTEGER NOT NULL REFERENCES tests(id), rev INTEGER NOT NULL, approved_by TEXT NOT NULL,
  approved_role TEXT NOT NULL, approved_utc TEXT NOT NULL, lab_cert_id INTEGER REFERENCES certs(id),
  cert_text TEXT NOT NULL, conclusion TEXT NOT NULL, note TEXT NOT NULL, revised_utc TEXT NOT NULL DEFAULT '',
  revised_by TEXT NOT NULL DEFAULT '', revised_reason TEXT NOT NULL DEFAULT '', html TEXT NOT NULL DEFAULT '',
  PRIMARY KEY(test_id, rev));
CREATE INDEX IF NOT EXISTS approvals_cert ON approvals(lab_cert_id);
)SQL");
}

} // namespace tavrin
