#include "storage/engine/database.hpp"

#include "storage/engine/short_text_tokenizer.hpp"
#include "storage/engine/unicode_lower_function.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <exception>

#include <fcntl.h>
#include <unistd.h>

namespace brindlemoor::storage {
namespace {

// A few idle copies per statement text are enough: more means a caller keeps
// many of the same statement open at once, which no store does.
constexpr std::size_t idle_statements_per_text = 4;

std::string_view type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}

}  // namespace

// --- errors ---------------------------------------------------------------

StorageError storage_error_from_sqlite(int result_code, std::string detail) {
  const int primary = result_code & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return StorageError::busy();
  return StorageError::sqlite(result_code, std::move(detail));
}

std::string_view format_storage_error(const StorageError& error) {
  switch (error.kind) {
    case StorageErrorKind::Sqlite:
      return "storage is unavailable";
    case StorageErrorKind::DataInvalid:
      return "storage data is invalid";
    case StorageErrorKind::DirectoryUnavailable:
      return "storage directory could not be prepared";
    case StorageErrorKind::MigrationFailed:
      return "storage migration failed";
    case StorageErrorKind::InvalidInput:
      return "storage input is invalid";
    case StorageErrorKind::Busy:
      return "storage is busy";
  }
  return "storage is unavailable";
}

std::optional<std::string> storage_unit_result_to_message(const StorageResult<void>& result) {
  if (result) return std::nullopt;
  return std::string(format_storage_error(result.error()));
}

// --- statements -----------------------------------------------------------

Statement::Statement(Connection& connection, std::string sql, sqlite3_stmt* statement)
    : connection_(&connection), sql_(std::move(sql)), statement_(statement) {}

Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_), sql_(std::move(other.sql_)), statement_(other.statement_) {
  other.statement_ = nullptr;
}

Statement::~Statement() {
  if (statement_ != nullptr) connection_->give_back(std::move(sql_), statement_);
}

StorageResult<void> Statement::bind(int index, std::nullopt_t) {
  if (int rc = sqlite3_bind_null(statement_, index); rc != SQLITE_OK)
    return std::unexpected(connection_->last_error(rc));
  return {};
}

StorageResult<void> Statement::bind(int index, std::string_view text) {
  const int rc = sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return std::unexpected(connection_->last_error(rc));
  return {};
}

StorageResult<void> Statement::bind(int index, BlobBytes blob) {
  const int rc = sqlite3_bind_blob64(statement_, index, blob.bytes.data(), blob.bytes.size(), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) return std::unexpected(connection_->last_error(rc));
  return {};
}

StorageResult<void> Statement::bind(int index, std::int64_t value) {
  if (int rc = sqlite3_bind_int64(statement_, index, value); rc != SQLITE_OK) {
    return std::unexpected(connection_->last_error(rc));
  }
  return {};
}

StorageResult<void> Statement::bind(int index, double value) {
  if (int rc = sqlite3_bind_double(statement_, index, value); rc != SQLITE_OK) {
    return std::unexpected(connection_->last_error(rc));
  }
  return {};
}

StorageResult<bool> Statement::step() {
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(connection_->last_error(rc));
}

StorageResult<std::vector<std::string>> Statement::texts(int column) {
  std::vector<std::string> values;
  while (true) {
    auto more = step();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return values;
    auto value = text(column);
    if (!value) return std::unexpected(std::move(value.error()));
    values.push_back(std::move(*value));
  }
}

bool Statement::is_null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

StorageError Statement::column_type_error(int column, std::string_view wanted) const {
  return StorageError::sqlite(SQLITE_MISMATCH, fmt::format("column {} holds {}, not {}", column,
                                                           type_name(sqlite3_column_type(statement_, column)), wanted));
}

StorageResult<std::string_view> Statement::text_view(int column) const {
  if (sqlite3_column_type(statement_, column) != SQLITE_TEXT) return std::unexpected(column_type_error(column, "TEXT"));
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  return std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

StorageResult<std::string_view> Statement::blob_view(int column) const {
  if (sqlite3_column_type(statement_, column) != SQLITE_BLOB) return std::unexpected(column_type_error(column, "BLOB"));
  const auto* data = static_cast<const char*>(sqlite3_column_blob(statement_, column));
  return std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

StorageResult<std::optional<std::string_view>> Statement::optional_text_view(int column) const {
  if (is_null(column)) return std::optional<std::string_view>();
  return text_view(column);
}

StorageResult<std::string> Statement::text(int column) const {
  auto text = text_view(column);
  if (!text) return std::unexpected(text.error());
  return std::string(*text);
}

StorageResult<std::optional<std::string>> Statement::optional_text(int column) const {
  if (is_null(column)) return std::optional<std::string>();
  return text(column);
}

StorageResult<std::int64_t> Statement::int64(int column) const {
  if (sqlite3_column_type(statement_, column) != SQLITE_INTEGER) {
    return std::unexpected(column_type_error(column, "INTEGER"));
  }
  return sqlite3_column_int64(statement_, column);
}

StorageResult<std::optional<std::int64_t>> Statement::optional_int64(int column) const {
  if (is_null(column)) return std::optional<std::int64_t>();
  return int64(column);
}

StorageResult<double> Statement::real(int column) const {
  const int type = sqlite3_column_type(statement_, column);
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return std::unexpected(column_type_error(column, "REAL"));
  return sqlite3_column_double(statement_, column);
}

// --- connection -----------------------------------------------------------

namespace {

// SQLite would create a database file 0644 and gives its journal files the
// database's mode; a database created here first, empty and 0600, keeps them
// all private. An existing file is left as it is.
void create_private_database_file(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (text.empty() || text == ":memory:" || text.starts_with("file:")) return;
  const int fd = ::open(text.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace

StorageResult<std::unique_ptr<Connection>> Connection::open(const std::filesystem::path& path) {
  create_private_database_file(path);
  return open_with(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
}

StorageResult<std::unique_ptr<Connection>> Connection::open_to_read(const std::filesystem::path& path) {
  return open_with(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
}

StorageResult<std::unique_ptr<Connection>> Connection::open_with(const std::filesystem::path& path, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string detail = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return std::unexpected(storage_error_from_sqlite(rc, std::move(detail)));
  }
  sqlite3_extended_result_codes(db, 1);
  auto connection = std::unique_ptr<Connection>(new Connection(db));
  if (auto registered = register_unicode_lower_function(db); !registered) return std::unexpected(registered.error());
  if (auto registered = register_short_text_tokenizer(db); !registered) return std::unexpected(registered.error());
  return connection;
}

Connection::~Connection() {
  for (auto& [sql, idle] : cache_) {
    for (auto* statement : idle) sqlite3_finalize(statement);
  }
  sqlite3_close_v2(db_);
}

StorageError Connection::last_error(int code) const { return storage_error_from_sqlite(code, sqlite3_errmsg(db_)); }

StorageResult<void> Connection::execute_batch(std::string_view sql) {
  const std::string text(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string detail = message != nullptr ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return std::unexpected(storage_error_from_sqlite(rc, std::move(detail)));
  }
  return {};
}

StorageResult<Statement> Connection::prepare(std::string_view sql) {
  std::string text(sql);
  if (auto it = cache_.find(text); it != cache_.end() && !it->second.empty()) {
    sqlite3_stmt* statement = it->second.back();
    it->second.pop_back();
    return Statement(*this, std::move(text), statement);
  }
  sqlite3_stmt* statement = nullptr;
  const int rc = sqlite3_prepare_v3(db_, text.data(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT,
                                    &statement, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
  if (statement == nullptr) return std::unexpected(StorageError::sqlite(SQLITE_MISUSE, "empty statement"));
  return Statement(*this, std::move(text), statement);
}

void Connection::give_back(std::string sql, sqlite3_stmt* statement) {
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  auto& idle = cache_[std::move(sql)];
  if (idle.size() < idle_statements_per_text) {
    idle.push_back(statement);
  } else {
    sqlite3_finalize(statement);
  }
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

StorageResult<void> Connection::set_busy_timeout(int milliseconds) {
  if (int rc = sqlite3_busy_timeout(db_, milliseconds); rc != SQLITE_OK) return std::unexpected(last_error(rc));
  return {};
}

// --- the handle and its lock -----------------------------------------------

DatabaseHandle::DatabaseHandle(std::filesystem::path path, std::unique_ptr<Connection> connection)
    : path_(std::move(path)),
      last_released_(std::chrono::steady_clock::now().time_since_epoch().count()),
      connection_(std::move(connection)) {}

DatabaseGuard::DatabaseGuard(DatabaseHandle& handle, std::unique_lock<std::mutex> lock)
    : handle_(&handle),
      lock_(std::move(lock)),
      connection_(handle.connection_.get()),
      exceptions_at_start_(std::uncaught_exceptions()) {}

DatabaseGuard::DatabaseGuard(DatabaseGuard&& other) noexcept
    : handle_(other.handle_),
      lock_(std::move(other.lock_)),
      connection_(other.connection_),
      exceptions_at_start_(other.exceptions_at_start_) {}

DatabaseGuard::~DatabaseGuard() {
  // Unwinding through a held lock means its holder failed half-way: nobody
  // may trust the connection's state after that.
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_start_) handle_->poisoned_ = true;
  if (lock_.owns_lock()) {
    handle_->last_released_.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                                  std::memory_order_relaxed);
  }
}

StorageResult<DatabaseGuard> lock_database(DatabaseHandle& handle) {
  handle.waiting_.fetch_add(1);
  std::unique_lock lock(handle.mutex_);
  handle.waiting_.fetch_sub(1);
  handle.taken_.fetch_add(1);
  // Under the wait's mutex, so that a step giving way either sees the count
  // moved or is woken.
  if (handle.giving_way_.load() > 0) {
    { std::lock_guard taken(handle.taken_mutex_); }
    handle.taken_changed_.notify_all();
  }
  if (handle.poisoned_) return std::unexpected(StorageError::busy());
  return DatabaseGuard(handle, std::move(lock));
}

bool let_waiting_in(DatabaseHandle& handle, const std::stop_token& stop, std::chrono::steady_clock::duration bound) {
  const std::uint64_t seen = handle.taken_.load();
  if (handle.waiting_.load() == 0) return !stop.stop_requested();
  std::unique_lock lock(handle.taken_mutex_);
  handle.giving_way_.fetch_add(1);
  handle.taken_changed_.wait_for(lock, stop, bound, [&] { return handle.taken_.load() != seen; });
  handle.giving_way_.fetch_sub(1);
  return !stop.stop_requested();
}

}  // namespace brindlemoor::storage
