#pragma once
// The one SQLite connection of the process, behind one mutex, with prepared
// statements cached by their SQL text.
//
//   auto db = lock_database(*handle);                 // StorageResult<DatabaseGuard>
//   auto changed = db->connection().execute("UPDATE t SET a = ? WHERE id = ?", 1, id);
//   auto rows = db->connection().prepare("SELECT a, b FROM t WHERE id = ?");
//   rows->bind_all(id);
//   while (auto more = rows->step()) { if (!*more) break; ...rows->text(0)... }
//
//   with_immediate_transaction(*handle, [&](Connection& c) -> StorageResult<void> { ... });

#include "storage/engine/storage_error.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace brindlemoor::storage {

class Connection;

// Bytes bound as a BLOB rather than as text.
struct BlobBytes {
  std::string_view bytes;
};

// A prepared statement taken from its connection's cache; it goes back there,
// reset and unbound, when it is destroyed.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  StorageResult<void> bind(int index, std::nullopt_t);
  StorageResult<void> bind(int index, std::string_view text);
  StorageResult<void> bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  StorageResult<void> bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  StorageResult<void> bind(int index, BlobBytes blob);
  StorageResult<void> bind(int index, std::int64_t value);
  StorageResult<void> bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  StorageResult<void> bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  StorageResult<void> bind(int index, double value);
  template <class T>
  StorageResult<void> bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, std::nullopt);
  }

  // Binds the values to the parameters 1, 2, ... in order.
  template <class... Args>
  StorageResult<void> bind_all(const Args&... args) {
    return bind_from(1, args...);
  }
  // Binds the values to the parameters `first`, `first` + 1, ... in order.
  template <class... Args>
  StorageResult<void> bind_from(int first, const Args&... args) {
    int index = first - 1;
    StorageResult<void> result;
    static_cast<void>(((result = bind(++index, args), result.has_value()) && ...));
    return result;
  }

  // True while a row is available, false when done.
  StorageResult<bool> step();

  // Steps through every remaining row, collecting the text of one column.
  StorageResult<std::vector<std::string>> texts(int column = 0);

  // Typed reads of the current row, by column position. A value of another
  // type than asked for is a failure (Sqlite), as is NULL for a plain type.
  bool is_null(int column) const;
  StorageResult<std::string> text(int column) const;
  StorageResult<std::optional<std::string>> optional_text(int column) const;
  // The text as SQLite holds it, without a copy: valid until the next step.
  StorageResult<std::string_view> text_view(int column) const;
  StorageResult<std::optional<std::string_view>> optional_text_view(int column) const;
  // A BLOB as SQLite holds it, without a copy: valid until the next step.
  StorageResult<std::string_view> blob_view(int column) const;
  StorageResult<std::int64_t> int64(int column) const;
  StorageResult<std::optional<std::int64_t>> optional_int64(int column) const;
  StorageResult<double> real(int column) const;

  sqlite3_stmt* raw() const { return statement_; }

 private:
  friend class Connection;
  Statement(Connection& connection, std::string sql, sqlite3_stmt* statement);

  StorageError column_type_error(int column, std::string_view wanted) const;

  Connection* connection_;
  std::string sql_;
  sqlite3_stmt* statement_;
};

class Connection {
 public:
  // Opens with read-write, create, URI names and no mutex inside SQLite.
  static StorageResult<std::unique_ptr<Connection>> open(const std::filesystem::path& path);
  // Opens an existing database to read only, with URI names and no mutex.
  static StorageResult<std::unique_ptr<Connection>> open_to_read(const std::filesystem::path& path);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Several statements separated by semicolons, without parameters.
  StorageResult<void> execute_batch(std::string_view sql);

  // One statement with its parameters; the number of rows it changed.
  template <class... Args>
  StorageResult<std::int64_t> execute(std::string_view sql, const Args&... args) {
    auto statement = prepare(sql);
    if (!statement) return std::unexpected(std::move(statement.error()));
    if (auto bound = statement->bind_all(args...); !bound) return std::unexpected(std::move(bound.error()));
    if (auto stepped = statement->step(); !stepped) return std::unexpected(std::move(stepped.error()));
    return changes();
  }

  StorageResult<Statement> prepare(std::string_view sql);

  std::int64_t changes() const;
  std::int64_t last_insert_rowid() const;
  bool in_transaction() const;
  StorageResult<void> set_busy_timeout(int milliseconds);

  // The last error of the connection, converted.
  StorageError last_error(int code) const;

  sqlite3* raw() const { return db_; }

 private:
  friend class Statement;
  explicit Connection(sqlite3* db) : db_(db) {}
  static StorageResult<std::unique_ptr<Connection>> open_with(const std::filesystem::path& path, int flags);
  void give_back(std::string sql, sqlite3_stmt* statement);

  sqlite3* db_;
  // Idle prepared statements by their SQL text.
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>> cache_;
};

class DatabaseHandle;

// Holds the handle's mutex; through it the caller uses the connection. A
// guard left by an exception poisons the lock for the rest of the process.
class DatabaseGuard {
 public:
  DatabaseGuard(DatabaseGuard&& other) noexcept;
  DatabaseGuard& operator=(DatabaseGuard&&) = delete;
  ~DatabaseGuard();

  Connection& connection() { return *connection_; }

 private:
  friend StorageResult<DatabaseGuard> lock_database(DatabaseHandle& handle);
  DatabaseGuard(DatabaseHandle& handle, std::unique_lock<std::mutex> lock);

  DatabaseHandle* handle_;
  std::unique_lock<std::mutex> lock_;
  Connection* connection_;
  int exceptions_at_start_;
};

class DatabaseHandle {
 public:
  DatabaseHandle(std::filesystem::path path, std::unique_ptr<Connection> connection);

  const std::filesystem::path& path() const { return path_; }

  // Asked once the program's stop has begun: work done in steps for a
  // command, each under its own hold of the lock, ends between two of them
  // instead of keeping the exit waiting.
  void request_stop() { stop_.request_stop(); }
  std::stop_token stop_token() const { return stop_.get_token(); }

  // When the lock was last let go (the handle's making before that): work
  // that would hold the lock long waits until nobody has wanted it a while.
  std::chrono::steady_clock::time_point last_released() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(last_released_.load()));
  }

 private:
  friend class DatabaseGuard;
  friend StorageResult<DatabaseGuard> lock_database(DatabaseHandle& handle);
  friend bool let_waiting_in(DatabaseHandle& handle, const std::stop_token& stop,
                             std::chrono::steady_clock::duration bound);

  std::filesystem::path path_;
  std::atomic<std::chrono::steady_clock::rep> last_released_;
  // The threads in lock_database that wait for the mutex, and how many times
  // it was taken: what lets work done in steps give way to them.
  std::atomic<int> waiting_ = 0;
  std::atomic<std::uint64_t> taken_ = 0;
  std::atomic<int> giving_way_ = 0;
  std::mutex taken_mutex_;
  std::condition_variable_any taken_changed_;
  std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  std::stop_source stop_;
  std::unique_ptr<Connection> connection_;
};

// Waits for the handle's mutex; Busy when the lock is poisoned.
StorageResult<DatabaseGuard> lock_database(DatabaseHandle& handle);

// For work done in steps, each under its own hold of the lock, called
// between two of them with the lock let go: a thread that waits for the lock
// then takes it before the work goes on (the mutex alone would often hand it
// straight back to the thread that let it go), so a command waits for one
// step at most. Returns at once when nobody waits, else once the lock was
// taken or after `bound`; false when `stop` came first.
bool let_waiting_in(DatabaseHandle& handle, const std::stop_token& stop, std::chrono::steady_clock::duration bound);

// Runs `work(connection)` between `begin` and "COMMIT"; any failure (of the
// work or of the commit) rolls back what is still open.
template <class Work>
auto run_transaction(Connection& connection, std::string_view begin, Work&& work)
    -> std::invoke_result_t<Work, Connection&> {
  using Result = std::invoke_result_t<Work, Connection&>;
  if (auto begun = connection.execute_batch(begin); !begun) return Result(std::unexpected(begun.error()));
  struct RollbackUnlessCommitted {
    Connection& connection;
    bool committed = false;
    ~RollbackUnlessCommitted() {
      if (!committed && connection.in_transaction()) static_cast<void>(connection.execute_batch("ROLLBACK"));
    }
  } guard{connection};
  Result result = work(connection);
  if (!result) return result;
  if (auto done = connection.execute_batch("COMMIT"); !done) return Result(std::unexpected(done.error()));
  guard.committed = true;
  return result;
}

// "BEGIN IMMEDIATE": the write lock is taken first.
template <class Work>
auto immediate_transaction(Connection& connection, Work&& work) -> std::invoke_result_t<Work, Connection&> {
  return run_transaction(connection, "BEGIN IMMEDIATE", std::forward<Work>(work));
}

// "BEGIN DEFERRED": locks are taken by the statements as they need them.
template <class Work>
auto deferred_transaction(Connection& connection, Work&& work) -> std::invoke_result_t<Work, Connection&> {
  return run_transaction(connection, "BEGIN DEFERRED", std::forward<Work>(work));
}

// The same under the handle's lock.
template <class Work>
auto with_immediate_transaction(DatabaseHandle& handle, Work&& work) -> std::invoke_result_t<Work, Connection&> {
  using Result = std::invoke_result_t<Work, Connection&>;
  auto db = lock_database(handle);
  if (!db) return Result(std::unexpected(db.error()));
  return immediate_transaction(db->connection(), std::forward<Work>(work));
}

}  // namespace brindlemoor::storage
