// What a run does to databases that are not its own, on both kinds of
// database: a failed import takes away only what it made (a schema's other
// tables stay; a new file, schema or table goes), runs that only read create
// nothing, two first imports into one new database both arrive, a schema
// name is an identifier and never SQL, a password is never shown, and
// database errors name the database and what it said. On a file also: a
// full disk, a file of 0 bytes, a file that is no database.
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <functional>
#include <set>
#include <thread>

#include "TestSupport.h"
#include "platform/postgres/PgConnection.h"
#include "qmxml/Baseline.h"
#include "qmxml/Error.h"
#include "sample/SampleProject.h"

namespace qmxml::testing {
namespace {
namespace fs = std::filesystem;

// The names in |dir|, hidden ones included: what a run left behind.
std::string Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  std::string out;
  for (const auto& n : names) out += n + "\n";
  return out;
}

std::string Server() { return std::getenv("QMXML_TEST_PG"); }

// Runs the command line; its exit code, and stdout and stderr in |output|.
int RunCli(const std::string& args, std::string* output) {
  FILE* p = ::popen((std::string(QMXML_CLI) + " " + args + " 2>&1").c_str(), "r");
  char buf[4096];
  output->clear();
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) output->append(buf, n);
  return WEXITSTATUS(::pclose(p));
}

class DatabaseSafetyTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    source = dbs.NewSample("source.db", 20, 5);
    exported = dir.File("e1");
    ExportProject(source, exported, {});
    // A folder that fails late, at the traces: one names a requirement that
    // is nowhere.
    fs::copy(exported, broken, fs::copy_options::recursive);
    std::string traces = ReadFile(broken + "/traces.xml");
    traces.replace(traces.find("ReqGUID=\"") + 9, 38, "{00000000-0000-0000-0000-0000000000BB}");
    WriteFile(broken + "/traces.xml", traces);
  }
  void TearDown() override {
    if (schemas.empty()) return;
    auto conn = Connection::Open(Server(), false);
    for (const auto& s : schemas)
      conn->ExecuteScript("DROP SCHEMA IF EXISTS " + PgConnection::QuoteIdentifier(s) + " CASCADE");
  }
  bool OnServer() const { return dbs.OnServer(); }
  // A schema name of this test, dropped at the end.
  std::string Schema(const std::string& name) {
    schemas.push_back("qmxml_s" + std::to_string(::getpid()) + "_" + name);
    return schemas.back();
  }
  // The tables of |schema| with their rows; "-" when there is no schema.
  std::string SchemaText(const std::string& schema) {
    auto conn = Connection::Open(Server(), false);
    if (conn->Scalar("SELECT COUNT(*) FROM pg_namespace WHERE nspname = ?", {Variant(schema)})
            .ToLong() == 0)
      return "-";
    return DatabaseText(*Connection::Open({Server(), schema}, false));
  }


  TempDir dir;
  TestDatabases dbs{GetParam(), dir};
  std::string source, exported, broken = dir.File("broken");
  std::vector<std::string> schemas;
};

INSTANTIATE_TEST_SUITE_P(Databases, DatabaseSafetyTest, ::testing::ValuesIn(Backends()),
                         [](const auto& info) { return info.param; });

// The customer's table in the schema, a new schema, a new file, a file of
// 0 bytes: after a failed import each is as it was (or is not there).
TEST_P(DatabaseSafetyTest, AFailedImportTakesAwayOnlyWhatItMade) {
  if (OnServer()) {
    const std::string shared = Schema("shared"), fresh = Schema("fresh");
    auto conn = Connection::Open(Server(), false);
    conn->ExecuteScript("CREATE SCHEMA " + shared + "; CREATE TABLE " + shared +
                        ".customer_orders (id int primary key, what text);"
                        "INSERT INTO " + shared + ".customer_orders VALUES (1, 'keep me')");
    const std::string before = SchemaText(shared);
    for (const std::string& schema : {shared, fresh}) {
      EXPECT_THROW(ImportProject(broken, {Server(), schema}, {}), Error);
      EXPECT_EQ(SchemaText(schema), schema == shared ? before : "-") << schema;
    }
    EXPECT_NE(before.find("keep me"), std::string::npos);
    return;
  }
  WriteFile(dir.File("zero.db"), "");
  const std::string before = Listing(dir.Path());
  for (const char* name : {"new.db", "zero.db"})
    EXPECT_THROW(ImportProject(broken, dir.File(name), {}), Error) << name;
  EXPECT_EQ(Listing(dir.Path()), before);
  EXPECT_EQ(fs::file_size(dir.File("zero.db")), 0u);
  // A file of 0 bytes is no database: an import fills it.
  ImportProject(exported, dir.File("zero.db"), {});
  EXPECT_EQ(OpenProjectDatabase(dir.File("zero.db"))->CountRows("qmProjects"), 1);
}

TEST_P(DatabaseSafetyTest, RunsThatReadCreateNoDatabase) {
  const std::string db = OnServer() ? Server() : dir.File("missing.db");
  const std::string schema = OnServer() ? Schema("missing") : "";
  if (!OnServer()) WriteFile(dir.File("zero.db"), "");
  const std::string before = Listing(dir.Path());
  for (const std::string& text : {db, OnServer() ? db : dir.File("zero.db")}) {
    const DatabaseLocator spec(text, schema);
    ReportOptions ro;
    ro.package = "1";
    try {
      ExportProject(spec, dir.File("out"), {});
      ADD_FAILURE() << "exported";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), eErr_FileNotFound) << e.Description();
    }
    EXPECT_THROW(WriteBaseline(spec, dir.File("base"), {}), Error);
    EXPECT_THROW(WriteReport(spec, ro), Error);
  }
  EXPECT_EQ(Listing(dir.Path()), before);
  if (OnServer()) EXPECT_EQ(SchemaText(schema), "-");
}

// The later of two first imports into one new database waits for the first
// and then imports into what it created: both projects arrive, nothing is
// lost and nothing left beside the file.
TEST_P(DatabaseSafetyTest, TwoFirstImportsIntoOneNewDatabaseBothArrive) {
  for (int round = 0; round < 4; ++round) {
    const std::string name = "race" + std::to_string(round);
    const DatabaseLocator db(OnServer() ? Server() : dir.File(name + ".db"),
                             OnServer() ? Schema(name) : "");
    ImportOptions copy = AsCopy();
    copy.lock_wait_ms = 60000;
    auto run = [&] {
      try {
        ImportProject(exported, db, copy);
      } catch (const Error& e) {
        ADD_FAILURE() << e.Description();
      }
    };
    std::thread a(run), b(run);
    a.join();
    b.join();
    EXPECT_EQ(OpenProjectDatabase(db)->CountRows("qmProjects"), 2) << name;
  }
  if (!OnServer()) {
    std::string names = Listing(dir.Path());
    EXPECT_EQ(names.find(".race"), std::string::npos) << names;
  }
}

// Names that need quoting, and names that would run SQL if spliced: each is
// the schema it says, and the sentinel table stays.
TEST_P(DatabaseSafetyTest, ASchemaNameIsAnIdentifierNeverSql) {
  if (!OnServer()) GTEST_SKIP() << "a file database has no schemas";
  const std::string sentinel = Schema("sentinel");
  auto conn = Connection::Open(Server(), false);
  conn->ExecuteScript("CREATE SCHEMA " + sentinel + "; CREATE TABLE " + sentinel + ".t (x int)");
  const std::string tag = std::to_string(::getpid());
  const std::string names[] = {
      "x;drop table " + sentinel + ".t;--" + tag, "with blank " + tag,
      "quo\"te'" + tag, "Mixed" + tag, "x\"; drop table " + sentinel + ".t; --" + tag};
  for (const std::string& name : names) {
    schemas.push_back(name);
    ImportProject(exported, {Server(), name}, {});
    const std::string out = dir.File("out" + std::to_string(schemas.size()));
    ExportProject({Server(), name}, out, {});
    EXPECT_EQ(ReadFile(out + "/project.xml"), ReadFile(exported + "/project.xml")) << name;
    EXPECT_EQ(conn->Scalar("SELECT COUNT(*) FROM pg_namespace WHERE nspname = ?", {Variant(name)})
                  .ToLong(),
              1)
        << name;
    EXPECT_EQ(conn->Scalar("SELECT COUNT(*) FROM " + sentinel + ".t", {}).ToLong(), 0) << name;
  }
}

TEST(DatabaseNames, APasswordIsNeverShown) {
  struct Case {
    std::string spec, shown;
  };
  const Case cases[] = {
      {"postgresql://ann:s3cr%40t@db.example:5433/req?sslmode=require",
       "postgresql://ann:***@db.example:5433/req?sslmode=require"},
      {"postgres://ann:p:w@host/db", "postgres://ann:***@host/db"},
      {"postgresql://ann@host/db?password=s3cret&sslmode=require",
       "postgresql://ann@host/db?password=***&sslmode=require"},
      {"postgresql:///db?host=/tmp&PASSWORD=s3cret", "postgresql:///db?host=/tmp&PASSWORD=***"},
      {"host=db user=ann password='se cr\\'et' dbname=req", "host=db user=ann password=*** dbname=req"},
      {"host=db password = s3cret", "host=db password = ***"},
      {"postgresql://ann@host/db", "postgresql://ann@host/db"},
      {"/data/password/req.db", "/data/password/req.db"},
  };
  for (const auto& c : cases) EXPECT_EQ(Connection::HidePassword(c.spec), c.shown);
  // Nobody listens at port 1: the error names the database without it.
  try {
    Connection::Open("postgresql://ann:s3cret@localhost:1/db?connect_timeout=2", false);
    ADD_FAILURE() << "connected";
  } catch (const Error& e) {
    EXPECT_EQ(e.Description().find("s3cret"), std::string::npos) << e.Description();
    EXPECT_NE(e.Description().find("ann:***@localhost:1"), std::string::npos) << e.Description();
  }
}

// The server goes away under an import (its session is ended): the error
// says so, and the database is as before.
TEST_P(DatabaseSafetyTest, AServerLostMidImportIsNotACannotConnect) {
  if (!OnServer()) GTEST_SKIP() << "a server fault";
  const std::string schema = Schema("lost");
  CreateProjectDatabase({Server(), schema});
  const std::string before = SchemaText(schema);
  ImportOptions options;
  options.progress = [&](const std::string& step) {
    if (step != "import packages") return;
    // The session that holds the write lock of this schema is the import's.
    Connection::Open(Server(), false)
        ->Query("SELECT pg_terminate_backend(l.pid) FROM pg_locks l JOIN pg_class c ON c.oid = "
                "l.relation JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = ? "
                "AND c.relname = 'qmkeys' AND l.mode = 'ExclusiveLock' AND l.granted",
                {Variant(schema)});
  };
  try {
    ImportProject(exported, {Server(), schema}, options);
    ADD_FAILURE() << "imported";
  } catch (const Error& e) {
    EXPECT_EQ(e.Description().find("annot connect"), std::string::npos) << e.Description();
    EXPECT_NE(e.Description().find("connection to the server was lost"), std::string::npos)
        << e.Description();
  }
  EXPECT_EQ(SchemaText(schema), before);
}

}  // namespace
}  // namespace qmxml::testing
