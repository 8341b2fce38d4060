#include "support/sqlite.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "testlib/test_env.h"

namespace tarvo::sqlite {
namespace {

namespace stdfs = std::filesystem;

class SqliteErrorTest : public tarvo::testing::TempEnvTest {};

Db open_db(const stdfs::path& file) {
  auto db = Db::open_file(file);
  EXPECT_TRUE(db) << db.error();
  return std::move(*db);
}

void exec(Db& db, const std::string& sql) {
  auto ok = db.exec(sql);
  ASSERT_TRUE(ok) << ok.error();
}

// A unique violation, a file another connection holds and a table this
// connection is still reading are told apart by the statement's code; the
// failure's text stays SQLite's own.
TEST_F(SqliteErrorTest, FailuresAreToldApartByCode) {
  struct Failed {
    Stmt stmt;
    Result<bool> step;
  };
  const auto step_once = [](Result<Stmt> st) {
    EXPECT_TRUE(st) << st.error();
    auto step = st->step();
    return Failed{std::move(*st), std::move(step)};
  };
  struct Case {
    const char* name;
    // Runs the failing statement on `db` (a fresh file holding table t with
    // the row 'taken'), with `other` a second connection to the same file.
    std::function<Failed(Db& db, Db& other)> fail_on;
    std::string text;
    bool unique;
    bool busy_or_locked;
  };
  const Case cases[] = {
      {"unique", [&](Db& db, Db&) { return step_once(db.prepare("INSERT INTO t (name) VALUES ('taken')")); },
       "UNIQUE constraint failed: t.name", true, false},
      {"primary key", [&](Db& db, Db&) { return step_once(db.prepare("INSERT INTO t (id, name) VALUES (1, 'free')")); },
       "UNIQUE constraint failed: t.id", true, false},
      {"busy",
       [&](Db& db, Db& other) {
         EXPECT_TRUE(other.exec("BEGIN IMMEDIATE"));
         EXPECT_TRUE(db.exec("PRAGMA busy_timeout = 0"));
         return step_once(db.prepare("INSERT INTO t (name) VALUES ('free')"));
       },
       "database is locked", false, true},
      {"locked",
       [&](Db& db, Db&) {
         auto reading = db.prepare("SELECT name FROM t");
         EXPECT_TRUE(reading->step().value_or(false));
         return step_once(db.prepare("DROP TABLE t"));
       },
       "database table is locked", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = root() / (std::string(c.name) + ".db");
    Db db = open_db(file);
    exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE); INSERT INTO t (name) VALUES ('taken')");
    Db other = open_db(file);
    auto failed = c.fail_on(db, other);
    ASSERT_FALSE(failed.step);
    EXPECT_EQ(failed.step.error(), c.text);
    EXPECT_EQ(is_unique_violation(failed.stmt.error_code()), c.unique);
    EXPECT_EQ(is_busy_or_locked(failed.stmt.error_code()), c.busy_or_locked);
    failed.stmt.reset();
    EXPECT_EQ(failed.stmt.error_code(), 0);
  }
  // A statement that ran cleanly has no code.
  Db db = open_db(root() / "fresh.db");
  auto st = db.prepare("SELECT 1");
  EXPECT_TRUE(st->step().value_or(false));
  EXPECT_EQ(st->error_code(), 0);
}

}  // namespace
}  // namespace tarvo::sqlite
