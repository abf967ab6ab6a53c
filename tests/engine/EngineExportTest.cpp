// The export read by an analytical engine as it is: DuckDB (its npm
// package, with the engine inside, installed into the build by the test
// script) runs over `brannock export --exchanges` of 100 generated
// recordings (and of the demo's, which keeps the timing of its
// exchanges), and its counts per processor class and of exchanges are
// those of `brannock stats` over the same files. The queries of the export
// format's page run too, the Parquet copy among them. Without the package
// the test fails and says how to install it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <nlohmann/json.hpp>

#include "../tool/ToolTestSupport.h"

namespace {

const std::string kDuckDb = BRANNOCK_DUCKDB_DIR;

// Runs `sql` in DuckDB; its rows as JSON objects (numbers as texts).
nlohmann::json Query(const VelTestFolder& folder, const std::string& sql) {
  const std::string script = folder.File("query.cjs");
  EXPECT_TRUE(VelWriteWholeFile(
      script,
      "const duckdb = require(process.argv[2] + '/node_modules/@duckdb/node-api');\n"
      "(async () => {\n"
      "  const db = await duckdb.DuckDBInstance.create(':memory:');\n"
      "  const connection = await db.connect();\n"
      "  const reader = await connection.runAndReadAll(process.argv[3]);\n"
      "  console.log(JSON.stringify(reader.getRowObjectsJson()));\n"
      "})().catch((e) => { console.error(e.message); process.exit(1); });\n"));
  const ToolRun run = VelRunCommand("node " + VelShellQuote(script) + " " + VelShellQuote(kDuckDb) + " " +
                                    VelShellQuote(sql) + " 2>&1");
  EXPECT_EQ(run.status, 0) << sql << "\n" << run.out;
  const nlohmann::json rows = nlohmann::json::parse(run.out, nullptr, false);
  EXPECT_TRUE(rows.is_array()) << run.out;
  return rows;
}

uint64_t Number(const nlohmann::json& value) {
  return value.is_string() ? std::stoull(value.get<std::string>()) : value.get<uint64_t>();
}

TEST(EngineExport, DuckDbCountsWhatStatsCounts) {
  struct stat st;
  ASSERT_EQ(::stat((kDuckDb + "/node_modules/@duckdb/node-api/package.json").c_str(), &st), 0)
      << "DuckDB's npm package is not in " << kDuckDb
      << ": scripts/test.sh installs it (npm install --prefix " << kDuckDb << " @duckdb/node-api)";

  VelTestFolder folder;
  const std::string dir = folder.File("recordings");
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  const char* classes[] = {"QueryProcessor", "ExpandProcessor", "CheckinProcessor", "BomProcessor", "Q\"uote"};
  for (int r = 0; r < 100; ++r) {
    std::vector<NamedStream> streams;
    for (int n = 1; n <= 1 + r % 7; ++n) {
      const std::string key = std::to_string(n) + "_" + classes[(r + n) % 5] + "_";
      streams.push_back({key + "Output", RecordBytes().Int(1).Int(1).String("scrKey=1").Binary(std::string(size_t(n * 10 + r), 'q')).End()});
      if (n % 3 != 0) streams.push_back({key + "Input", RecordBytes().Int(n).String("answer").End()});
    }
    streams.push_back({"LogoutProcessor_Output", RecordBytes().Int(r).End()});
    char name[32];
    std::snprintf(name, sizeof name, "/r%03d.vst", r);
    ASSERT_TRUE(MakeRecording(dir + name, streams));
  }
  // One recording that keeps the timing of its exchanges.
  ASSERT_EQ(Brannock({"demo", dir + "/timed.vst"}).status, 0);
  const std::string jsonl = folder.File("exchanges.jsonl");
  const ToolRun exported = Brannock({"export", "--exchanges", "-o", jsonl, dir});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const ToolRun stats = Brannock({"stats", "--json", dir});
  ASSERT_EQ(stats.status, 0) << stats.err;
  const nlohmann::json all = nlohmann::json::parse(stats.out.substr(stats.out.rfind('\n', stats.out.size() - 2) + 1));
  ASSERT_EQ(all["recordings"], 101);

  const std::string from = "read_json('" + jsonl + "', format = 'newline_delimited')";
  std::map<std::string, uint64_t> engine, tool;
  for (const auto& row : Query(folder, "SELECT processor, count(*) AS exchanges FROM " + from + " GROUP BY processor"))
    engine[row["processor"]] = Number(row["exchanges"]);
  for (const auto& [name, counts] : all["processor_classes"].items()) tool[name] = counts["exchanges"];
  EXPECT_EQ(engine, tool);
  EXPECT_EQ(engine.size(), 6u);
  const nlohmann::json total = Query(folder, "SELECT count(*) AS n, count(DISTINCT recording) AS recordings, "
                                             "sum(query_items) AS query_items FROM " + from);
  EXPECT_EQ(Number(total[0]["n"]), all["total"]["exchanges"].get<uint64_t>());
  EXPECT_EQ(Number(total[0]["recordings"]), 101u);
  EXPECT_EQ(Number(total[0]["query_items"]), all["total"]["query_items"].get<uint64_t>());

  // The queries of docs/export-format.md.
  const nlohmann::json largest = Query(folder, "SELECT recording, exchange, processor, query_bytes FROM " + from +
                                                   " ORDER BY query_bytes DESC LIMIT 10");
  ASSERT_EQ(largest.size(), 10u);
  EXPECT_EQ(largest[0]["recording"], dir + "/r097.vst");  // its 7th query: 7 * 10 + 97 bytes of text
  const nlohmann::json latency = Query(folder, "SELECT processor, count(duration_us) AS timed, "
                                               "quantile_cont(duration_us::BIGINT, 0.95) AS p95_us FROM " + from +
                                               " GROUP BY processor");
  EXPECT_EQ(latency.size(), 6u);
  uint64_t timed = 0;
  for (const auto& row : latency) {
    timed += Number(row["timed"]);
    EXPECT_EQ(row["p95_us"].is_null(), Number(row["timed"]) == 0) << row.dump();
  }
  EXPECT_EQ(timed, 5u);  // the demo's exchanges
  const std::string parquet = folder.File("exchanges.parquet");
  Query(folder, "COPY (SELECT * FROM " + from + ") TO '" + parquet + "' (FORMAT parquet)");
  const nlohmann::json back = Query(folder, "SELECT count(*) AS n FROM '" + parquet + "'");
  EXPECT_EQ(Number(back[0]["n"]), all["total"]["exchanges"].get<uint64_t>());
}

}  // namespace
