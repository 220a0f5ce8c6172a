#include "report.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace tavik::norix::bench {
namespace {

double MBps(uint64_t bytes, double seconds) {
  return seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0;
}

std::string MiB(int64_t bytes) {
  if (bytes < 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1048576);
  return text;
}

const Row* FastestCompressorAtLeast(const std::vector<Row>& rows, double ratio,
                                    bool zstd_only) {
  const Row* best = nullptr;
  for (const Row& row : rows) {
    if (!row.ok || row.codec == "norix") continue;
    if (zstd_only && row.codec != "zstd") continue;
    if (row.Ratio() < ratio) continue;
    if (best == nullptr || row.CompressMBps() > best->CompressMBps()) {
      best = &row;
    }
  }
  return best;
}

// Settings no other setting beats on both ratio and the chosen speed,
// ordered by speed.
std::vector<const Row*> ParetoFront(const std::vector<Row>& rows,
                                    double (Row::*speed)() const) {
  std::vector<const Row*> front;
  for (const Row& p : rows) {
    if (!p.ok) continue;
    bool dominated = false;
    for (const Row& q : rows) {
      if (!q.ok || &q == &p) continue;
      const bool no_worse =
          q.Ratio() >= p.Ratio() && (q.*speed)() >= (p.*speed)();
      const bool better =
          q.Ratio() > p.Ratio() || (q.*speed)() > (p.*speed)();
      if (no_worse && better) dominated = true;
    }
    if (!dominated) front.push_back(&p);
  }
  std::sort(front.begin(), front.end(), [speed](const Row* a, const Row* b) {
    return (a->*speed)() < (b->*speed)();
  });
  return front;
}

void WritePoint(std::ofstream& data, const Row& row) {
  char line[160];
  std::snprintf(line, sizeof line, "\"%s\" %.4f %.3f %.3f\n",
                row.Label().c_str(), row.Ratio(), row.CompressMBps(),
                row.DecompressMBps());
  data << line;
}

}  // namespace

double Row::Ratio() const {
  return compressed_size == 0 ? 0
                              : static_cast<double>(input_size) /
                                    static_cast<double>(compressed_size);
}
double Row::CompressMBps() const { return MBps(input_size, compress_seconds); }
double Row::DecompressMBps() const {
  return MBps(input_size, decompress_seconds);
}

void PrintTable(const std::string& input, uint64_t input_size,
                const std::vector<Row>& rows) {
  std::printf("\n%s, %llu bytes\n", input.c_str(),
              static_cast<unsigned long long>(input_size));
  std::printf("%-11s %-8s %8s %10s %10s %9s %9s %6s\n", "codec", "level",
              "ratio", "comp MB/s", "dec MB/s", "comp MiB", "dec MiB",
              "reps");
  for (const Row& row : rows) {
    if (!row.ok) {
      std::printf("%-11s %-8s  failed: %s\n", row.codec.c_str(),
                  row.level.c_str(), row.error.c_str());
      continue;
    }
    char reps[16];
    std::snprintf(reps, sizeof reps, "%d/%d", row.compress_repetitions,
                  row.decompress_repetitions);
    std::printf("%-11s %-8s %8.3f %10.1f %10.1f %9s %9s %6s\n",
                row.codec.c_str(), row.level.c_str(), row.Ratio(),
                row.CompressMBps(), row.DecompressMBps(),
                MiB(row.compress_peak_bytes).c_str(),
                MiB(row.decompress_peak_bytes).c_str(), reps);
  }
  std::fflush(stdout);
}

void PrintComparison(const std::vector<Row>& rows) {
  if (rows.empty()) return;
  std::printf("\nnorix against the fastest setting with an equal or better "
              "ratio on %s\n(speed ratios are norix / peer; above 1 means "
              "norix is faster)\n",
              rows.front().input.c_str());
  for (const Row& norix : rows) {
    if (norix.codec != "norix" || !norix.ok) continue;
    for (const bool zstd_only : {true, false}) {
      const Row* peer =
          FastestCompressorAtLeast(rows, norix.Ratio(), zstd_only);
      const char* kind = zstd_only ? "zstd" : "any peer";
      if (peer == nullptr) {
        std::printf("  norix %s (ratio %.3f): no %s setting reaches this "
                    "ratio\n",
                    norix.level.c_str(), norix.Ratio(), kind);
        continue;
      }
      std::printf("  norix %s (ratio %.3f) vs %-9s %-14s (ratio %.3f): "
                  "compress %.2fx, decompress %.2fx\n",
                  norix.level.c_str(), norix.Ratio(), kind,
                  peer->Label().c_str(), peer->Ratio(),
                  norix.CompressMBps() / peer->CompressMBps(),
                  norix.DecompressMBps() / peer->DecompressMBps());
    }
  }
  std::fflush(stdout);
}

void PrintIncompressible(const std::vector<Row>& random,
                         const std::vector<Row>& reference) {
  auto level0 = [](const std::vector<Row>& rows) -> const Row* {
    for (const Row& row : rows) {
      if (row.codec == "norix" && row.level == "0" && row.ok) return &row;
    }
    return nullptr;
  };
  const Row* r = level0(random);
  const Row* c = level0(reference);
  if (r == nullptr || c == nullptr) return;
  std::printf("\nnorix 0 compression on %s: %.1f MB/s, %.2fx its speed on "
              "%s\n",
              r->input.c_str(), r->CompressMBps(),
              r->CompressMBps() / c->CompressMBps(), c->input.c_str());
  std::fflush(stdout);
}

void WritePlot(const std::vector<Row>& rows, const std::string& prefix) {
  if (rows.empty()) return;
  if (prefix.find_first_of("'\"\\") != std::string::npos) {
    std::printf("plot: prefix must not contain quotes or backslashes\n");
    return;
  }
  const std::string data_path = prefix + ".dat";
  const std::string script_path = prefix + ".gp";
  const std::string png_path = prefix + ".png";

  std::ofstream data(data_path);
  data << "# label ratio compress_MBps decompress_MBps, on "
       << rows.front().input << "\n# index 0: peers\n";
  for (const Row& row : rows) {
    if (row.ok && row.codec != "norix") WritePoint(data, row);
  }
  data << "\n\n# index 1: norix\n";
  for (const Row& row : rows) {
    if (row.ok && row.codec == "norix") WritePoint(data, row);
  }
  data << "\n\n# index 2: Pareto front, compression\n";
  for (const Row* row : ParetoFront(rows, &Row::CompressMBps)) {
    WritePoint(data, *row);
  }
  data << "\n\n# index 3: Pareto front, decompression\n";
  for (const Row* row : ParetoFront(rows, &Row::DecompressMBps)) {
    WritePoint(data, *row);
  }
  data.close();

  std::ofstream script(script_path);
  script << "set terminal pngcairo size 1600,700 noenhanced font ',10'\n"
         << "set output '" << png_path << "'\n"
         << "set multiplot layout 1,2 title 'speed against ratio on "
         << rows.front().input << " ("
         << rows.front().input_size << " bytes)'\n"
         << "set logscale x\nset grid\nset key bottom left\n"
         << "set ylabel 'ratio (input / compressed)'\n";
  const struct {
    const char* axis;
    int column;
    int front;
  } panels[] = {{"compression", 3, 2}, {"decompression", 4, 3}};
  for (const auto& panel : panels) {
    const std::string c = std::to_string(panel.column);
    script << "set xlabel '" << panel.axis << " speed (MB/s of input)'\n"
           << "plot '" << data_path << "' index " << panel.front << " using "
           << c << ":2 with lines dt 2 lw 2 lc rgb 'gray40' title 'Pareto "
           << "front', \\\n"
           << "  '' index 0 using " << c
           << ":2 with points pt 7 ps 1.2 lc rgb 'steelblue' title 'peers', "
              "\\\n"
           << "  '' index 1 using " << c
           << ":2 with points pt 5 ps 1.4 lc rgb 'red' title 'norix', \\\n"
           << "  '' index 0 using " << c
           << ":2:1 with labels offset 0.6,0.6 left font ',8' notitle, \\\n"
           << "  '' index 1 using " << c
           << ":2:1 with labels offset -0.8,0 right font ',8' tc rgb 'red' "
              "notitle\n";
  }
  script << "unset multiplot\n";
  script.close();

  std::printf("\nplot data: %s, script: %s\n", data_path.c_str(),
              script_path.c_str());
  if (std::system("command -v gnuplot >/dev/null 2>&1") != 0) {
    std::printf("gnuplot not found; run 'gnuplot %s' to draw %s\n",
                script_path.c_str(), png_path.c_str());
    return;
  }
  const std::string command = "gnuplot '" + script_path + "'";
  if (std::system(command.c_str()) == 0) {
    std::printf("plot: %s\n", png_path.c_str());
  } else {
    std::printf("gnuplot failed on %s\n", script_path.c_str());
  }
  std::fflush(stdout);
}

}  // namespace tavik::norix::bench
