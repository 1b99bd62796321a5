#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavrin {

// One prepared statement in use; reset and unbound when it goes out of scope so the cached
// statement can be used again.
class TStmt
{
public:
    explicit TStmt(sqlite3_stmt *S) : FS(S) {}
    TStmt(TStmt &&O) noexcept : FS(O.FS) { O.FS = nullptr; }
    TStmt(const TStmt &) = delete;
    ~TStmt();

    TStmt &Bind(int I, int64_t V);
    TStmt &Bind(int I, int V) { return Bind(I, static_cast<int64_t>(V)); }
    TStmt &Bind(int I, bool V) { return Bind(I, static_cast<int64_t>(V ? 1 : 0)); }
    TStmt &Bind(int I, double V);
    TStmt &Bind(int I, const std::string &V);
    TStmt &Bind(int I, const char *V) { return Bind(I, std::string(V)); }
    TStmt &BindNull(int I);
    TStmt &BindBlob(int I, const std::string &Bytes);

    bool Step(); // true while rows come
    void Run();  // steps to the end

    int64_t Int64(int Col) const { return sqlite3_column_int64(FS, Col); }
    int Int(int Col) const { return sqlite3_column_int(FS, Col); }
    bool Bool(int Col) const { return sqlite3_column_int(FS, Col) != 0; }
    double Double(int Col) const { return sqlite3_column_double(FS, Col); }
    bool IsNull(int Col) const { return sqlite3_column_type(FS, Col) == SQLITE_NULL; }
    std::string Text(int Col) const;
    // The text in the row itself: valid until the next Step, no copy.
    std::string_view TextView(int Col) const;
    std::string Blob(int Col) const;

private:
    sqlite3_stmt *FS;
};

class TDbConn
{
public:
    TDbConn(const std::string &Path, bool ReadOnly);
    ~TDbConn();
    TDbConn(const TDbConn &) = delete;

    TStmt Query(const std::string &Sql);
    void Exec(const std::string &Sql); // schema and transaction control only: no parameters
    int64_t LastId() const { return sqlite3_last_insert_rowid(FDb); }
    int Changes() const { return sqlite3_changes(FDb); }

private:
    sqlite3 *FDb = nullptr;
    std::unordered_map<std::string, sqlite3_stmt *> FCache;
};

// The lab's database: one SQLite file in WAL mode. All writes go through one connection under a
// mutex; reads take one of a few read-only connections, so readers do not wait for each other
// or for the simulation's writes.
class TLabDb
{
public:
    explicit TLabDb(const std::string &Path, int Readers = 6);

    class TLock
    {
    public:
        TLock(std::mutex &M, TDbConn &C) : FL(M), FC(&C) {}
        TDbConn *operator->() const { return FC; }
        TDbConn &operator*() const { return *FC; }

    private:
        std::unique_lock<std::mutex> FL;
        TDbConn *FC;
    };

    TLock Write() { return TLock(FWriteMutex, *FWriter); }
    TLock Read();

private:
    std::mutex FWriteMutex;
    std::unique_ptr<TDbConn> FWriter;
    struct TReader
    {
        std::mutex M;
        std::unique_ptr<TDbConn> C;
    };
    std::vector<std::unique_ptr<TReader>> FReaders;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back when left by an exception.
class TTransaction
{
public:
    explicit TTransaction(TDbConn &C);
    ~TTransaction();
    void Commit();

private:
    TDbConn &FC;
    bool FDone = false;
};

// Creates the tables and indexes the server needs; tables already there are kept as they are.
void CreateSchema(TDbConn &Db);

} // namespace tavrin
