// Candidate look-ups of a 200-device PC against a 1M-row driver database,
// next to a bare SQLite loop running the same indexed queries. Goal: the
// engine at least half the bare rate, and one PC's look-ups within 50 ms.
//
// The database is generated on first run into the build folder (or
// $VX_BENCH_DB) and reused afterwards.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text.h"
#include "dbgen/dbgen_lib.h"
#include "engine/driver_database.h"
#include "engine/driver_utils.h"

namespace vx {
namespace {

struct Device {
  std::string hardware_ids;
  std::string compatible_ids;
};

struct Query {
  std::string bound;  // stored form, as bound
  bool full_id;
};

struct Setup {
  std::filesystem::path db;
  std::vector<Device> devices;
  std::vector<Query> queries;  // what the engine asks for the same PC, in order
};

std::filesystem::path BenchDbPath() {
  if (const char* p = std::getenv("VX_BENCH_DB")) return p;
  return std::filesystem::path(VX_BENCH_DATA_DIR) / "Drivers64-large.db";
}

// Windows lists a PCI device as most specific first, then ever more general
// forms; the compatible list adds the class codes.
Device PciDevice(const std::string& full) {
  std::string base = full.substr(0, full.find("&SUBSYS_"));
  base = base.substr(0, base.find("&REV_"));
  Device d;
  d.hardware_ids = full + "&REV_01," + full + "," + base + "&CC_030000," + base + "&CC_0300";
  d.compatible_ids = base + "&REV_01," + base + "," + base.substr(0, base.find("&DEV_")) +
                     "&CC_030000,PCI\\CC_030000,PCI\\CC_0300";
  return d;
}

Device UsbDevice(const std::string& full) {
  std::string base = full.substr(0, full.find("&REV_"));
  base = base.substr(0, base.find("&MI_"));
  Device d;
  d.hardware_ids = base + "&REV_0100," + base;
  d.compatible_ids = "USB\\Class_03&SubClass_01&Prot_02,USB\\Class_03&SubClass_01,USB\\Class_03";
  return d;
}

const Setup& GetSetup() {
  static Setup setup = [] {
    Setup s;
    s.db = BenchDbPath();
    if (!std::filesystem::exists(s.db)) {
      std::fprintf(stderr, "generating %s (1M driver rows)...\n", PathUtf8(s.db).c_str());
      dbgen::DbOptions opt;
      opt.size = dbgen::DbSize::kLarge;
      std::string error;
      auto tmp = std::filesystem::path(s.db).concat(".part");
      if (!dbgen::WriteDriverDatabase(opt, tmp, &error)) {
        std::fprintf(stderr, "dbgen: %s\n", error.c_str());
        std::exit(1);
      }
      std::filesystem::rename(tmp, s.db);
    }
    DatabaseEnv env;
    env.index_pause = std::chrono::milliseconds(0);
    if (!CreateBaseIndexes(env, s.db)) {
      std::fprintf(stderr, "cannot index %s\n", PathUtf8(s.db).c_str());
      std::exit(1);
    }

    // 200 devices: 160 with offers in the database (chosen evenly over the
    // identifiers, with a subsystem or revision so all four passes do work)
    // and 40 that the database does not know.
    SqliteDb db;
    db.Open(s.db, true, false);
    auto stmt = db.Prepare(
        "SELECT hardid FROM hardids WHERE (hardid LIKE 'PCI%SUDSYS%' OR hardid LIKE 'USB%R4V%')"
        " AND id % 97 = 0 LIMIT 160");
    while (stmt.Step()) {
      std::string plain = StoredNameTransform(stmt.Text(0), true);
      s.devices.push_back(plain.rfind("USB", 0) == 0 ? UsbDevice(plain) : PciDevice(plain));
    }
    for (int i = 0; s.devices.size() < 200; ++i) {
      char id[80];
      std::snprintf(id, sizeof id, "PCI\\VEN_FFF0&DEV_%04X&SUBSYS_00000000", i);
      s.devices.push_back(PciDevice(id));
    }

    // The bare loop's queries: the same keys, in the same order, with the
    // same skipping, as the four passes per device make.
    for (const Device& d : s.devices) {
      HidDoneList done[2];
      for (const std::string* list : {&d.hardware_ids, &d.compatible_ids})
        for (bool full : {true, false})
          for (const std::string& id : SplitHardwareIds(*list)) {
            std::string key = full ? QuoteHardwareId(id) : ShortHardwareId(id);
            if (key.empty() || (!full && key == QuoteHardwareId(id))) continue;
            if (!done[full].insert(key).second) continue;
            s.queries.push_back({ReplaceAll(StoredNameTransform(key, true), "\"\"", "\""), full});
          }
    }
    return s;
  }();
  return setup;
}

void BM_EngineLookups200Devices(benchmark::State& state) {
  const Setup& s = GetSetup();
  DriverDatabase db;
  if (db.Open(s.db) != 0) state.SkipWithError("open failed");
  db.set_windows_code(10);
  int64_t candidates = 0;
  for (auto _ : state) {
    for (const Device& d : s.devices) {
      TDriverItems items;
      HidDoneList full_done, short_done;
      FindDriversByHID(db, items, d.hardware_ids, "", full_done, false, true, true);
      FindDriversByHID(db, items, d.hardware_ids, "", short_done, false, false, true);
      FindDriversByHID(db, items, d.compatible_ids, "", full_done, false, true, false);
      FindDriversByHID(db, items, d.compatible_ids, "", short_done, false, false, false);
      candidates += static_cast<int64_t>(items.size());
      benchmark::DoNotOptimize(items.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.queries.size()));
  state.counters["queries_per_pc"] = static_cast<double>(s.queries.size());
  state.counters["candidates_per_pc"] =
      static_cast<double>(candidates) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EngineLookups200Devices)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BareSqliteSameQueries(benchmark::State& state) {
  const Setup& s = GetSetup();
  sqlite3* db = nullptr;
  sqlite3_open_v2(PathUtf8(s.db).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt[2] = {};
  for (int full = 0; full < 2; ++full) {
    std::string sql = std::string("SELECT * FROM hardids JOIN drivers ON hardids.id = drivers.") +
                      (full ? "hardid_full_index" : "hardid_index") +
                      " JOIN files ON files.id = drivers.file_id"
                      " JOIN vendors ON vendors.id = drivers.vendor_id"
                      " JOIN versions ON versions.id = drivers.version_id"
                      " LEFT JOIN installers ON installers.id = drivers.installer_id"
                      " JOIN devices_descriptions ON devices_descriptions.id = drivers.device_id"
                      " WHERE hardids.hardid = ?1 AND os = ?2";
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt[full], nullptr);
  }
  int64_t rows = 0;
  for (auto _ : state) {
    for (const Query& q : s.queries) {
      sqlite3_stmt* st = stmt[q.full_id];
      sqlite3_reset(st);
      sqlite3_bind_text(st, 1, q.bound.data(), static_cast<int>(q.bound.size()), SQLITE_STATIC);
      sqlite3_bind_int64(st, 2, 10);
      while (sqlite3_step(st) == SQLITE_ROW) {
        // Touch the columns a candidate is made of.
        for (int c = 0; c < sqlite3_column_count(st); ++c) benchmark::DoNotOptimize(sqlite3_column_text(st, c));
        ++rows;
      }
    }
  }
  for (auto* st : stmt) sqlite3_finalize(st);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.queries.size()));
  state.counters["queries_per_pc"] = static_cast<double>(s.queries.size());
  state.counters["rows_per_pc"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BareSqliteSameQueries)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace vx

BENCHMARK_MAIN();
