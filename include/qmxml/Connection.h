// Connection: an open project database as the movers, the key map, the
// record sets and the transfer use it. Two kinds exist: an embedded SQLite
// file (the default) and a PostgreSQL database on a server, which teams
// share. Everything that differs between the two stays behind this
// interface.
//
// SQL text from the movers carries a three-character marker (codes 5, 1, 6)
// before every table name and may hold "{ ts 'YYYY-MM-DD HH:MM:SS'}" date
// literals; the connection turns the marker into what names a table in its
// database (nothing: a PostgreSQL connection finds its tables through the
// search path it sets to its schema) and the
// date literal into the text the database stores, before running the
// statement. Statements are prepared once per distinct text and kept, so a
// mover that sends the same shape many times pays the parse cost once.
// Parameterised forms take "?" placeholders in both kinds.
//
// Named commands are prepared statements with "?" placeholders kept on the
// connection under a name until released. Each placeholder has a
// descriptor: a type code (3 Long, 5 Double, 8 text, 12 variant, 2 Integer,
// 205 bytes) or "size;type" for a text of at most size characters.
//
// The connection opens no transaction on its own; Begin/Commit/Rollback are
// for the caller. Failures throw Error eErr_Database naming the database
// (ShownName) with the database's reason; the statement is the error's
// detail.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qmxml/DatabaseLocator.h"
#include "qmxml/Object.h"
#include "qmxml/Recordset.h"
#include "qmxml/Variant.h"

namespace qmxml {

class Connection : public Object {
 public:
  // Opens the database |db| names (a SQLite file or a PostgreSQL database
  // with its schema; see DatabaseLocator). |create| lets a missing SQLite
  // file be created (a PostgreSQL database must exist, and opening never
  // creates its schema).
  static std::shared_ptr<Connection> Open(const DatabaseLocator& db, bool create);
  // |spec| as it may be shown: the password of a connection string (the
  // one in "postgresql://user:PASSWORD@host", a "password=" parameter or
  // key/value setting) replaced by "***"; anything else unchanged.
  static std::string HidePassword(std::string_view spec);

  ~Connection() override = default;
  std::string TypeName() const override { return "QmDataServices.Connection"; }

  // What the connection was opened with (file path or connection string).
  virtual const std::string& Path() const = 0;
  // How messages name the database: Path() with its password hidden, or
  // the name set with SetShownName (a database built under another name
  // before it takes its own).
  const std::string& ShownName() const { return shown_name_; }
  void SetShownName(std::string name) { shown_name_ = std::move(name); }

  // Runs one complete statement.
  virtual void Execute(std::string_view sql) = 0;
  // The second execution form; the same contract.
  void Execute2(std::string_view sql) { Execute(sql); }
  // Runs a whole script (several statements, no marker rewriting).
  virtual void ExecuteScript(const std::string& sql) = 0;

  // Runs a query and returns its rows as a record set.
  virtual std::shared_ptr<Recordset> Query(std::string_view sql) = 0;
  // The same for a fixed-shape query with "?" placeholders bound to
  // |values|; the prepared statement is kept per text.
  virtual std::shared_ptr<Recordset> Query(std::string_view sql,
                                           const std::vector<Variant>& values) = 0;
  // The rows of each of |queries| (text with "?" placeholders, and the
  // values bound to them), in order, as Query gives them. A server runs them
  // back to back, sent together, instead of waiting for each one's rows to
  // be read before it gets the next.
  struct BoundQuery {
    std::string sql;
    std::vector<Variant> values;
  };
  virtual std::vector<std::shared_ptr<Recordset>> QueryEach(const std::vector<BoundQuery>& queries);
  // The value of |column| in the first row, as text; "" when there is no
  // row. |found| (optional) is set to 1 when a row was found.
  std::string LookupValue(std::string_view sql, std::string_view column, long* found = nullptr,
                          int flags = 0);
  // An empty record set with the columns of |table| (no marker).
  virtual std::shared_ptr<Recordset> EmptyRows(std::string_view table) = 0;

  // Inserts one row into |table| (no marker) with |columns| set to
  // |values|, bound as they are (readers take them through the literal
  // rules first, sql::SqlValue). Inside a transaction a server connection
  // may hold rows back and load them together before the next other
  // statement or at Commit; a failure then names the table and the row,
  // and every later statement of the transaction fails with it.
  virtual void InsertRow(std::string_view table, const std::vector<std::string>& columns,
                         const std::vector<Variant>& values) = 0;

  // Runs a fixed-shape statement with "?" placeholders bound to |values|.
  // The prepared statement is kept per text, so use it only for texts that
  // repeat (no literal values inside).
  virtual void Run(std::string_view sql, const std::vector<Variant>& values) = 0;
  // The first column of the first row of such a statement, or Null.
  virtual Variant Scalar(std::string_view sql, const std::vector<Variant>& values) = 0;

  // Named commands.
  virtual bool HasCommand(std::string_view name) const = 0;
  virtual void CreateCommand(std::string_view name, std::string_view sql,
                             const std::vector<Variant>& descriptors) = 0;
  virtual void ExecuteCommand(std::string_view name, const std::vector<Variant>& values) = 0;
  virtual void ReleaseCommand(std::string_view name) = 0;
  virtual size_t CommandCount() const = 0;

  // The user tables of the database, sorted by name.
  virtual std::vector<std::string> Tables() = 0;
  // The number of rows of |table|.
  long CountRows(std::string_view table);
  // A condition comparing |column| with one "?" placeholder without regard
  // to letter case (GUIDs are stored in either case).
  virtual std::string EqualsNoCaseSql(std::string_view column) const = 0;

  // The location prefix of the project database: "QMDB=<path>;", where
  // <path> is what it was opened with. A location text is this prefix
  // followed by "QMPROJKEY=<project key>".
  std::string LocationPrefix() const { return "QMDB=" + Path() + ";"; }
  // The connection of this process open on |path| (as passed to Open), or
  // nullptr. The host application uses it to work inside the caller's
  // session instead of opening a second one.
  static std::shared_ptr<Connection> FindOpen(const std::string& path);

  // How long a statement waits for a lock that another connection holds
  // before it gives up (milliseconds; 0, the default, gives up at once).
  virtual void SetLockWait(int milliseconds) = 0;

  // Transactions for the caller. Begin starts a writing transaction and
  // takes the database's write lock at once, so that writers follow one
  // another; when another writer holds it past the lock wait, it throws
  // Error eErr_Locked. BeginSnapshot starts a reading transaction that sees
  // the database as it stood at its first read, whatever others commit.
  virtual void Begin() = 0;
  // Begin for a run that may create the project tables: on a server it
  // also takes a lock on the schema's name that every such run takes, and
  // creates the schema inside the transaction when it is missing (so a
  // rollback removes it again); QmKeys is locked as Begin does when it is
  // there. Two runs that create at once follow one another: the later one
  // finds what the first committed. SQLite: the same as Begin.
  virtual void BeginCreating() { Begin(); }
  virtual void BeginSnapshot() = 0;
  // A second connection to the same database that reads the very state
  // this one reads: called inside BeginSnapshot, it starts a reading
  // transaction on the same snapshot, so that a second thread can have
  // statements run beside this connection's. nullptr when the database
  // cannot promise the same state (a SQLite file in WAL mode, where
  // writers commit beside readers) or the second connection cannot be had
  // (a writer waiting for this one's lock): the caller then reads on this
  // connection alone.
  virtual std::shared_ptr<Connection> OpenSnapshotReader() { return nullptr; }
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual bool InTransaction() const = 0;

  // Number of rows the last statement changed.
  virtual int Changes() const = 0;

  // Fault injection, for tests: from now on the |n|-th statement sent by
  // any connection of this process (1 = the next; 0 = none) fails with
  // Error eErr_Database as a refused statement would. StatementsSent()
  // counts the statements sent since the last call (Rollback excepted).
  static void FailStatementForTesting(long n);
  static long StatementsSent();

 protected:
  // Every statement a connection sends passes here first (the fault hook).
  void CountStatement(std::string_view what) const;

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

 private:
  std::string shown_name_;
};

using ConnectionPtr = std::shared_ptr<Connection>;

// The table-name marker written before every table name in SQL text.
inline constexpr std::string_view kTableMarker = "\x05\x01\x06";

}  // namespace qmxml
