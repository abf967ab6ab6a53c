// One use of a prepared statement: a parameter that cannot be bound stops
// the statement (it never runs with a NULL in place of the bytes), and the
// end of the use resets the statement and clears its parameters, so that a
// statement left on a row holds no read transaction and the next use starts
// clean.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

// Internal to the storage library (header only).
#include "../../platform/storage/src/VelStorageScopedStatement.h"

namespace {

// An in-memory table whose values (and rows) may be at most 16 bytes.
class ScopedStatement : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(k INTEGER, v)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 16);
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?1, ?2)", -1, &insert, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT k, v FROM t WHERE ?1 IS NULL OR k = ?1", -1, &select, nullptr),
              SQLITE_OK);
  }
  void TearDown() override {
    sqlite3_finalize(insert);
    sqlite3_finalize(select);
    sqlite3_close(db);
  }
  int64_t Rows() {
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &count, nullptr);
    sqlite3_step(count);
    const int64_t rows = sqlite3_column_int64(count, 0);
    sqlite3_finalize(count);
    return rows;
  }

  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* select = nullptr;
};

TEST_F(ScopedStatement, AFailedBindStopsTheStatement) {
  const std::vector<char> tooLong(17, 'x');
  const std::string longName(17, 'n');
  struct Case {
    const char* what;
    int (*bind)(VelStorageScopedStatement&, const std::vector<char>&, const std::string&);
    int expected;
  };
  const Case cases[] = {
      {"bytes past the length limit",
       [](VelStorageScopedStatement& s, const std::vector<char>& bytes, const std::string&) {
         return s.BindBlob(2, bytes);
       },
       SQLITE_TOOBIG},
      {"text past the length limit",
       [](VelStorageScopedStatement& s, const std::vector<char>&, const std::string& text) {
         return s.BindText(2, text);
       },
       SQLITE_TOOBIG},
      {"a parameter the statement does not have",
       [](VelStorageScopedStatement& s, const std::vector<char>&, const std::string&) {
         return s.BindInt64(3, 1);
       },
       SQLITE_RANGE},
  };
  for (const Case& c : cases) {
    {
      VelStorageScopedStatement s(insert);
      EXPECT_EQ(c.bind(s, tooLong, longName), c.expected) << c.what;
      EXPECT_EQ(s.BindInt64(1, 7), SQLITE_OK) << c.what;  // a later bind that works does not hide it
      EXPECT_EQ(s.Step(), c.expected) << c.what;
    }
    EXPECT_EQ(Rows(), 0) << c.what << ": the statement ran";
  }
  // The statement is good for the next use.
  const std::vector<char> fits(4, 'y');
  VelStorageScopedStatement s(insert);
  EXPECT_EQ(s.BindInt64(1, 1), SQLITE_OK);
  EXPECT_EQ(s.BindBlob(2, fits), SQLITE_OK);
  EXPECT_EQ(s.Step(), SQLITE_DONE);
  EXPECT_EQ(Rows(), 1);
}

TEST_F(ScopedStatement, TheEndOfAUseResetsAndClears) {
  const std::vector<char> none;
  for (int64_t k : {1, 2}) {
    VelStorageScopedStatement s(insert);
    s.BindInt64(1, k);
    s.BindBlob(2, none);  // no bytes: an empty blob, not NULL
    ASSERT_EQ(s.Step(), SQLITE_DONE);
  }
  {
    VelStorageScopedStatement s(select);
    s.BindInt64(1, 2);
    ASSERT_EQ(s.Step(), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_type(s.Get(), 1), SQLITE_BLOB);
    EXPECT_TRUE(sqlite3_stmt_busy(select));
  }
  EXPECT_FALSE(sqlite3_stmt_busy(select)) << "left on its row";
  // The parameter of the last use is gone: unbound, ?1 is NULL and selects every row.
  VelStorageScopedStatement s(select);
  int rows = 0;
  while (s.Step() == SQLITE_ROW) ++rows;
  EXPECT_EQ(rows, 2);
}

}  // namespace
