// The console's download queue: the packages are looked up in the package
// lists the last scan left (the offered ones, then the downloaded ones), and
// the engine's download service fetches them while this thread serves its
// reports and draws one progress line per running download.
#include "app/console/download_command.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <memory>
#include <ostream>

#include "app/console/console_options.h"
#include "app/console/engine_session.h"
#include "app/console/json_writer.h"
#include "app/console/progress_bar.h"
#include "base/text.h"
#include "common/internet.h"
#include "common/md5.h"
#include "common/params.h"
#include "common/settings.h"
#include "engine/core_driver_list.h"
#include "engine/core_result.h"
#include "engine/driver_database.h"
#include "engine/main_thread.h"
#include "engine/package_downloads.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace vx::console {

namespace {

using namespace std::chrono_literals;

// One requested package and what became of it. Its download callback updates it by index while the
// pump loop runs.
struct Item {
  explicit Item(PackageDownload r) : request(std::move(r)) {}
  PackageDownload request;
  std::string outcome;  // "downloaded", "failed", "cancelled", "refused"; empty while running
  int attempts = 0;
  uint64_t received = 0, total = 0;
  bool running = false;   // holds a slot
  bool already = false;   // the file was there with the right MD5
};

// Indexed by the numeric value of DownloadStatus in the callback, so the order must follow that
// enum. Only the entries after preparing and progress are reached there, since those two are
// handled before.
const char* kStatusWords[] = {"preparing", "progress", "downloaded", "failed", "cancelled"};

// Up to and including 1048576 bytes the size is whole kilobytes rounded down; above that it is
// megabytes with two decimals. For example, 1500 gives "1 KB", 1048576 gives "1024 KB" and 1048577
// gives "1.00 MB".
std::string SizeText(uint64_t bytes) {
  char buf[32];
  if (bytes <= 1048576) {
    std::snprintf(buf, sizeof(buf), "%llu KB", static_cast<unsigned long long>(bytes / 1024));
  } else {
    std::snprintf(buf, sizeof(buf), "%.2f MB", static_cast<double>(bytes) / 1048576.0);
  }
  return buf;
}

// The block of progress lines at the bottom of the terminal: redrawn in
// place (cursor up, erase), finished packages printed above it for good.
// The Windows console understands those sequences only when asked to, so
// there the running downloads share one line redrawn with a carriage return.
class ProgressLines {
 public:
  explicit ProgressLines(std::ostream& out) : out_(out) {}
  ~ProgressLines() { Erase(); }

  // Redraws at most every 100 ms unless force is set. In the one-line form the running items are
  // joined with " | ", each name is cut to 16 bytes with its percent capped at 100, and the whole
  // line is cut to 78 characters. Its width is kept so Erase can blank it.
  void Draw(const std::vector<Item>& items, bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - last_ < 100ms) return;
    last_ = now;
    Erase();
    std::string single;
    for (const Item& item : items) {
      if (!item.running) continue;
      if (kOneLine) {
        const int percent = item.total ? static_cast<int>(item.received * 100 / item.total) : 0;
        single += (single.empty() ? "" : " | ") + item.request.package_name.substr(0, 16) + " " +
                  std::to_string(std::min(percent, 100)) + "%";
        continue;
      }
      out_ << DownloadProgressLine(item.request.package_name, item.received, item.total, 78)
           << "\n";
      ++drawn_;
    }
    if (kOneLine && !single.empty()) {
      single = single.substr(0, 78);
      out_ << single;
      width_ = single.size();
    }
    out_.flush();
  }
  void Finished(const std::string& line) {
    Erase();
    out_ << line << "\n";
  }
  void Erase() {
    // ESC[nF moves the cursor up n lines to their start and ESC[J clears to the end of the screen,
    // which removes the drawn block. The one-line form is overwritten with spaces instead.
    if (drawn_ > 0) out_ << "\x1b[" << drawn_ << "F\x1b[J";
    if (width_ > 0) out_ << '\r' << std::string(width_, ' ') << '\r';
    drawn_ = 0;
    width_ = 0;
    out_.flush();
  }

 private:
#if defined(_WIN32)
  static constexpr bool kOneLine = true;
#else
  static constexpr bool kOneLine = false;
#endif
  std::ostream& out_;
  int drawn_ = 0;
  size_t width_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

// Matches the package name or the file name without regard to case; the first match in list order
// wins.
const TDriverPackageEntry* FindPackage(const TDriversList& list, std::string_view name) {
  for (const auto& entry : list)
    if (SameText(entry->package_name, name) || SameText(entry->file_name, name)) return entry.get();
  return nullptr;
}

// A missing or failing database and a missing scan result both make the caller exit with
// kExitNoDatabase.
bool UsableScan(ConsoleContext& context) {
  DatabaseEnv env;
  env.base_dir = Params().base_dir;
  env.windows64 = platform::Sys().IsWindows64();
  env.windows_code = Params().windows_version;
  std::error_code ec;
  if (!fs::is_regular_file(DefaultDatabasePath(env), ec) || !QuickCheckDatabase(env)) {
    context.Err() << "vantrix download: no usable driver database at "
                  << PathUtf8(DefaultDatabasePath(env)) << "; run \"vantrix update-db\"\n";
    return false;
  }
  if (!fs::is_regular_file(DefaultScanResultPath(), ec)) {
    context.Err() << "vantrix download: no scan yet; run \"vantrix scan\" first\n";
    return false;
  }
  return true;
}

// failed counts every item that was not downloaded, so refused and cancelled packages are
// included.
void WriteJson(std::ostream& out, const std::vector<Item>& items) {
  JsonWriter json(out);
  int downloaded = 0;
  json.BeginObject().Key("packages").BeginArray();
  for (const Item& item : items) {
    downloaded += item.outcome == "downloaded";
    json.BeginObject()
        .Field("package", item.request.package_name)
        .Field("file", item.request.file_name)
        .Field("outcome", item.outcome)
        .Field("attempts", item.attempts)
        .Field("bytes", static_cast<int64_t>(item.received))
        .Field("alreadyThere", item.already)
        .EndObject();
  }
  json.EndArray()
      .Field("downloaded", downloaded)
      .Field("failed", static_cast<int>(items.size()) - downloaded)
      .EndObject();
  out << "\n";
}

}  // namespace

// The bar has 20 cells, one # per 5 percent, with percent capped at 100 and set to 0 when total is
// unknown. Example at width 78: 512 KB of 2 MB is 25 percent, giving 5 # and 15 spaces (22
// characters with brackets). The size text "512 KB of 2.00 MB" is 17 characters, so fixed is 41
// and a name longer than 37 bytes is cut to 34 plus "...".
std::string DownloadProgressLine(const std::string& package, uint64_t received, uint64_t total,
                                 size_t width) {
  std::string size = SizeText(received);
  if (total > 0) size += " of " + SizeText(total);
  const int percent = total > 0 ? static_cast<int>(std::min<uint64_t>(received * 100 / total, 100)) : 0;
  std::string bar = "[" + std::string(static_cast<size_t>(percent / 5), '#') +
                    std::string(static_cast<size_t>(20 - percent / 5), ' ') + "]";
  const size_t fixed = bar.size() + size.size() + 2;
  std::string name = package;
  if (fixed < width && name.size() > width - fixed) {
    size_t cut = width - fixed > 3 ? width - fixed - 3 : 0;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut) + "...";
  }
  return name + " " + bar + " " + size;
}

int DownloadCommand(ConsoleContext& context, const std::vector<std::string>& args) {
  CommandArgs parsed;
  std::string error;
  const bool parsed_ok = ParseCommandArgs(args, {}, {"--all"}, parsed, error);
  const bool all = parsed.switches.count("--all") > 0;
  // all being equal to having names means both or neither were given. A parse error takes
  // precedence in the message.
  if (!parsed_ok || all == !parsed.positional.empty()) {
    context.Err() << "vantrix download: "
                  << (!error.empty() ? error
                      : all          ? "give package names or --all, not both"
                                     : "name the packages to download, or --all")
                  << "\nusage: vantrix [--machine DIR] download " << kDownloadUsage
                  << " [--json]\n";
    return kExitUsage;
  }
  EngineSession engine;
  if (!engine.Start(context, error)) {
    context.Err() << "vantrix: " << error << "\n";
    return kExitFailure;
  }
  if (!UsableScan(context)) return kExitNoDatabase;

  const fs::path& base = Params().base_dir;
  const TDriversList& offered = GetDriverResultList(true, base);
  std::vector<Item> items;
  // i-- > 0 counts from size-1 down to 0 without wrapping the unsigned index.
  if (all) {
    // Top row first, as the page shows them.
    for (size_t i = offered.size(); i-- > 0;)
      items.emplace_back(
          PackageDownload{offered[i].file_name, offered[i].package_name, offered[i].md5_hash});
  } else {
    // Each named package is looked up in the offered list first, then in the download history.
    const TDriversList& history = GetDriverHistoryList(true, base);
    for (const std::string& name : parsed.positional) {
      const TDriverPackageEntry* entry = FindPackage(offered, name);
      if (!entry) entry = FindPackage(history, name);
      if (!entry) {
        context.Err() << "vantrix download: \"" << name
                      << "\" is no package of the last scan (see \"vantrix list\")\n";
        return kExitUsage;
      }
      items.emplace_back(PackageDownload{entry->file_name, entry->package_name, entry->md5_hash});
    }
  }
  // A package named twice is fetched once.
  std::set<std::string> names;
  // Names are compared lower-cased, and the first occurrence is kept.
  std::erase_if(items, [&](const Item& item) {
    return !names.insert(AsciiLower(item.request.package_name)).second;
  });
  if (items.empty() && !context.json) context.Out() << "No driver packages offered.\n";

  ApplyStoredProxySettings();
  PumpedMainThread& main = engine.Main();
  PackageDownloadConfig config;
  config.main = &main;
  config.limit = StoredDownloadLimit();
  PackageDownloads downloads(config);
  std::unique_ptr<ProgressLines> lines;
  if (context.progress) lines = std::make_unique<ProgressLines>(context.Err());

  for (size_t i = 0; i < items.size(); ++i) {
    Item& item = items[i];
    const fs::path file = Params().download_dir / U8Path(item.request.package_name);
    // A package already in the folder with its digest is not fetched again.
    if (IsPlainPackageName(item.request.package_name) && fs::is_regular_file(file)) {
      auto digest = Md5HexOfFile(file);
      // An entry with no MD5 in the database is never treated as already there and is fetched
      // again.
      if (digest && !item.request.md5.empty() && SameText(*digest, item.request.md5)) {
        item.outcome = "downloaded";
        item.already = true;
        // Such an item never reaches Queue, so its attempts stay 0 and it gets no callback.
        item.received = fs::file_size(file);
        continue;
      }
    }
    // The callback captures the index and reaches its item through items on each report, and items
    // is not resized after this loop. Preparing marks the slot as taken and clears the counts,
    // progress copies them, and any other status ends the item with its word from kStatusWords.
    // For a completed download, the file's size on disk is recorded.
    auto callback = [&, i](const DownloadReport& r) {
      Item& it = items[i];
      if (r.attempt > 0) it.attempts = std::max(it.attempts, r.attempt);
      switch (r.status) {
        case DownloadStatus::kPreparing:
          it.running = true;
          it.received = it.total = 0;
          break;
        case DownloadStatus::kProgress:
          it.received = r.received;
          it.total = r.total;
          break;
        default:
          it.running = false;
          it.outcome = kStatusWords[static_cast<int>(r.status)];
          if (r.status == DownloadStatus::kDownloaded) {
            std::error_code ec;
            it.received = fs::file_size(file, ec);
          }
          if (lines) lines->Finished(it.request.package_name + ": " + it.outcome);
          break;
      }
      // Only progress reports are throttled; every change of state redraws at once.
      if (lines) lines->Draw(items, r.status != DownloadStatus::kProgress);
    };
    switch (downloads.Queue(item.request, callback)) {
      case PackageDownloads::QueueResult::kQueued: break;
      // A request the downloader already holds is counted as failed.
      case PackageDownloads::QueueResult::kAlreadyQueued: item.outcome = "failed"; break;
      case PackageDownloads::QueueResult::kRefused: item.outcome = "refused"; break;
    }
  }

  bool cancelled = false;
  // The pump runs on this thread in 50 ms slices until every download is idle. A Ctrl+C calls
  // StopAll once, and pumping continues until Idle.
  while (!downloads.Idle()) {
    main.PumpFor(50ms);
    if (!cancelled && context.Cancelled()) {
      cancelled = true;
      downloads.StopAll();
    }
  }
  // Destroying the progress lines erases them before the summary is printed.
  lines.reset();

  bool all_ok = true;
  // Any outcome other than downloaded, including refused or cancelled, makes the exit code 1. An
  // empty list exits 0.
  for (const Item& item : items) all_ok = all_ok && item.outcome == "downloaded";
  if (context.json) {
    WriteJson(context.Out(), items);
  } else {
    for (const Item& item : items) {
      context.Out() << item.outcome << "  " << item.request.package_name;
      if (item.outcome == "downloaded")
        context.Out() << "  (" << SizeText(item.received)
                      << (item.already ? ", already there" : "") << ")";
      if (item.outcome == "refused")
        context.Out() << "  (unsafe name or no MD5 in the database)";
      context.Out() << "\n";
    }
    if (!items.empty())
      context.Out() << "Download folder: " << PathUtf8(Params().download_dir) << "\n";
  }
  return all_ok ? kExitOk : kExitFailure;
}

}  // namespace vx::console
