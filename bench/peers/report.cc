/*
 * Turns measured rows into console tables, norix-to-peer comparisons and gnuplot plots. Each row
 * holds the raw sizes and seconds of one codec setting on one input; ratios and speeds are derived
 * from them on demand, and failed rows are either printed as failed or passed over. The
 * comparisons choose a peer by ratio first and compression speed second, and the selection helpers
 * return pointers into the caller's vector, which must stay unchanged while they are in use. The
 * plot writers first write a data file of numbered blocks, then a script that refers to the blocks
 * by number, and finally run gnuplot on it if it is installed.
 */
#include "report.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "measure.h"

namespace tavik::norix::bench {
namespace {

// Decimal megabytes: 20000000 bytes in 0.5 s are 40 MB/s. A time of zero gives 0 rather than a
// division by zero.
double MBps(uint64_t bytes, double seconds) {
  return seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0;
}

// Binary units, unlike the speeds: 1572864 bytes print as 1.5. A negative count marks a missing
// figure and prints as n/a.
std::string MiB(int64_t bytes) {
  if (bytes < 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1048576);
  return text;
}

// Settings no other setting beats on both ratio and the chosen speed,
// ordered by speed.
std::vector<const Row*> ParetoFront(const std::vector<Row>& rows,
                                    double (Row::*speed)() const) {
  // Compares every pair of successful rows. With 3.0 at 100 MB/s, 2.5 at 90 and 3.5 at 40, the
  // second is beaten by the first on both counts and dropped; the result is the third, then the
  // first.
  std::vector<const Row*> front;
  for (const Row& p : rows) {
    if (!p.ok) continue;
    bool dominated = false;
    for (const Row& q : rows) {
      if (!q.ok || &q == &p) continue;
      const bool no_worse =
          q.Ratio() >= p.Ratio() && (q.*speed)() >= (p.*speed)();
      // At least one strict advantage is required, so two settings with equal ratio and equal
      // speed do not eliminate each other and both stay.
      const bool better =
          q.Ratio() > p.Ratio() || (q.*speed)() > (p.*speed)();
      if (no_worse && better) dominated = true;
    }
    if (!dominated) front.push_back(&p);
  }
  // Gnuplot joins points in file order, so sorting by speed makes the front one line from left to
  // right.
  std::sort(front.begin(), front.end(), [speed](const Row* a, const Row* b) {
    return (a->*speed)() < (b->*speed)();
  });
  return front;
}

// The row of the same codec and level on one thread, if measured.
const Row* OneThreadRow(const std::vector<Row>& rows, const Row& row) {
  // A row measured on one thread finds itself here, which makes its gain in PrintScaling 1.00.
  for (const Row& other : rows) {
    if (other.ok && other.codec == row.codec && other.level == row.level &&
        other.threads == 1) {
      return &other;
    }
  }
  return nullptr;
}

// Failed rows count as not measured, so a caller has a single case to handle: nullptr.
const Row* FindRow(const std::vector<Row>& rows, const std::string& codec,
                   const std::string& level, int threads) {
  for (const Row& row : rows) {
    if (row.ok && row.codec == codec && row.level == level &&
        row.threads == threads) {
      return &row;
    }
  }
  return nullptr;
}

// Runs gnuplot on `script` to draw `png`, when gnuplot is on the PATH.
void RunGnuplot(const std::string& script, const std::string& png,
                const std::string& data) {
  std::printf("\nplot data: %s, script: %s\n", data.c_str(), script.c_str());
  // The shell's own lookup returns nonzero when there is no gnuplot. The data and script files are
  // already written by then, so the user can still draw the plot elsewhere.
  if (std::system("command -v gnuplot >/dev/null 2>&1") != 0) {
    std::printf("gnuplot not found; run 'gnuplot %s' to draw %s\n",
                script.c_str(), png.c_str());
    return;
  }
  // The single quotes keep a path with spaces together. They depend on the plot writers, which
  // turn away prefixes containing quotes or backslashes before they get here.
  const std::string command = "gnuplot '" + script + "'";
  if (std::system(command.c_str()) == 0) {
    std::printf("plot: %s\n", png.c_str());
  } else {
    std::printf("gnuplot failed on %s\n", script.c_str());
  }
  std::fflush(stdout);
}

// "met" or "NOT met", for a figure against its aim.
const char* Verdict(bool met) { return met ? "met" : "NOT met"; }

void WritePoint(std::ofstream& data, const Row& row) {
  char line[160];
  // The quotes around the label make gnuplot read it as one column even if it contains spaces. The
  // columns are 1 label, 2 ratio, 3 compression and 4 decompression speed; WritePlot's script
  // selects them by these numbers.
  std::snprintf(line, sizeof line, "\"%s\" %.4f %.3f %.3f\n",
                row.Label().c_str(), row.Ratio(), row.CompressMBps(),
                row.DecompressMBps());
  data << line;
}

}  // namespace

// Input over output, so larger is better: 1000 bytes packed into 250 give 4. An empty result gives
// 0, which ranks below any real ratio.
double Row::Ratio() const {
  return compressed_size == 0 ? 0
                              : static_cast<double>(input_size) /
                                    static_cast<double>(compressed_size);
}
double Row::CompressMBps() const { return MBps(input_size, compress_seconds); }
double Row::DecompressMBps() const {
  // Also counted in original bytes, not in bytes of the stream read, so that the two speeds can be
  // compared and a strong ratio does not make decompression look slow.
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
      // A failed setting keeps its line, so the table shows what was attempted.
      std::printf("%-11s %-8s  failed: %s\n", row.codec.c_str(),
                  row.level.c_str(), row.error.c_str());
      continue;
    }
    char reps[16];
    // Compression calls before decompression calls. The two can differ because the time budget may
    // end either measurement early, for example 3/5.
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

const Row* FastestCompressorAtLeast(const std::vector<Row>& rows, double ratio,
                                    bool zstd_only) {
  // For a wanted ratio of 3.0 among 2.9 at 500 MB/s, 3.1 at 200 and 3.4 at 80, the first is too
  // weak and the second wins. On equal speed the earlier row stays. norix rows are left out, so
  // norix is never its own peer.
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

void PrintHeadToHead(const std::string& input, int calls_per_round,
                     const std::vector<HeadToHead>& levels) {
  if (levels.empty()) return;
  std::printf("\nnorix head to head with the fastest zstd setting of equal "
              "or better ratio on %s:\nrounds of one measurement each, back "
              "to back, the order swapped every round, each measurement\nthe "
              "median of %d call%s (speed ratios norix / zstd: the median "
              "over the rounds and the range;\nspeeds: the medians)\n",
              input.c_str(), calls_per_round, calls_per_round == 1 ? "" : "s");
  for (const HeadToHead& level : levels) {
    const Row& norix = *level.norix;
    if (level.zstd == nullptr) {
      std::printf("  norix %s (ratio %.3f): no zstd setting reaches this "
                  "ratio\n",
                  norix.level.c_str(), norix.Ratio());
      continue;
    }
    const Row& zstd = *level.zstd;
    // A failure in the middle of a round leaves one side with an extra figure; pairing up to the
    // shorter length ignores it.
    const size_t rounds =
        std::min(level.norix_seconds.size(), level.zstd_seconds.size());
    std::vector<double> ratios;
    for (size_t i = 0; i < rounds; ++i) {
      // Both sides compressed the same input, so the inverted quotient of times is the quotient of
      // speeds: zstd 0.30 s over norix 0.20 s is 1.5x for norix.
      ratios.push_back(level.zstd_seconds[i] / level.norix_seconds[i]);
    }
    std::printf("  norix %s (ratio %.3f) vs %-8s (ratio %.3f): ",
                norix.level.c_str(), norix.Ratio(), zstd.Label().c_str(),
                zstd.Ratio());
    // Has to come before the range is taken: for an empty vector minmax_element returns end
    // iterators, which must not be dereferenced.
    if (rounds == 0) {
      std::printf("failed: %s\n", level.error.c_str());
      continue;
    }
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    // The ratio is the median of the rounds' ratios, not the quotient of the two speeds printed
    // after it. With norix at 1, 3, 2 s and zstd at 2, 3, 4 s, the ratios 2, 1, 2 give 2.00x,
    // while the median times 2 and 3 s would give 1.5x.
    std::printf("compress %.2fx (%.2f-%.2f) over %zu rounds, %.1f vs %.1f "
                "MB/s",
                Median(ratios), *low, *high, rounds,
                MBps(norix.input_size, Median(level.norix_seconds)),
                MBps(zstd.input_size, Median(level.zstd_seconds)));
    // Some rounds were complete before the failure, so their figures are printed and the reason
    // for the early end is added.
    if (!level.error.empty()) std::printf("; stopped: %s", level.error.c_str());
    std::printf("\n");
  }
  std::fflush(stdout);
}

// All rows must come from one input, since the heading takes its name from the first and ratios of
// different inputs can't be compared.
void PrintComparison(const std::vector<Row>& rows) {
  if (rows.empty()) return;
  std::printf("\nnorix against the fastest setting with an equal or better "
              "ratio on %s\n(speed ratios are norix / peer; above 1 means "
              "norix is faster)\n",
              rows.front().input.c_str());
  for (const Row& norix : rows) {
    if (norix.codec != "norix" || !norix.ok) continue;
    // Two lines per norix level, first against zstd alone, then against all peers. They may name
    // the same setting when zstd is the fastest overall.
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
      // The peer is chosen by compression speed, and the decompression figure belongs to that same
      // setting; a different peer may decompress faster.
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
  // The return type is spelled out because the two returns, a row pointer and nullptr, would
  // otherwise be deduced as different types.
  auto level0 = [](const std::vector<Row>& rows) -> const Row* {
    for (const Row& row : rows) {
      if (row.codec == "norix" && row.level == "0" && row.ok) return &row;
    }
    return nullptr;
  };
  const Row* r = level0(random);
  const Row* c = level0(reference);
  // Prints nothing unless norix 0 succeeded on both inputs, for instance when --inputs leaves one
  // of them out.
  if (r == nullptr || c == nullptr) return;
  std::printf("\nnorix 0 compression on %s: %.1f MB/s, %.2fx its speed on "
              "%s\n",
              r->input.c_str(), r->CompressMBps(),
              r->CompressMBps() / c->CompressMBps(), c->input.c_str());
  std::fflush(stdout);
}

void PrintScaling(const std::string& input, uint64_t input_size,
                  const std::vector<Row>& rows) {
  std::printf("\n%s, %llu bytes: compression on 1 to 8 threads, each on as "
              "many cores\n",
              input.c_str(), static_cast<unsigned long long>(input_size));
  std::printf("%-6s %-6s %7s %8s %10s %8s %9s  %s\n", "codec", "level",
              "threads", "ratio", "comp MB/s", "gain", "comp MiB",
              "stream");
  for (const Row& row : rows) {
    if (!row.ok) {
      std::printf("%-6s %-6s %7d  failed: %s\n", row.codec.c_str(),
                  row.level.c_str(), row.threads, row.error.c_str());
      continue;
    }
    const Row* one = OneThreadRow(rows, row);
    // Speed relative to one thread of the same codec and level: 350 MB/s against 100 is 3.50x.
    // Without a one-thread row it shows 0.00x.
    const double gain = one == nullptr ? 0 : row.CompressMBps() / one->CompressMBps();
    // Blank for the peers, because RunScaling compares the streams of norix alone.
    const char* stream = row.codec != "norix" ? ""
                         : row.same_as_one_thread ? "same as 1 thread"
                                                  : "DIFFERS from 1 thread";
    std::printf("%-6s %-6s %7d %8.3f %10.1f %7.2fx %9s  %s\n",
                row.codec.c_str(), row.level.c_str(), row.threads, row.Ratio(),
                row.CompressMBps(), gain, MiB(row.compress_peak_bytes).c_str(),
                stream);
  }
  std::fflush(stdout);
}

void PrintScalingTargets(const std::vector<Row>& text,
                         const std::vector<Row>& random) {
  std::printf("\nthe threaded encoder's aims on this machine\n");
  auto gain = [](const std::vector<Row>& rows, const std::string& level,
                 int threads, double aim) {
    const Row* one = FindRow(rows, "norix", level, 1);
    const Row* many = FindRow(rows, "norix", level, threads);
    // An aim whose thread count was not run is left out rather than reported as missed:
    // --threads=1,4 prints no line for 8 threads.
    if (one == nullptr || many == nullptr) return;
    const double g = many->CompressMBps() / one->CompressMBps();
    std::printf("  norix %s, %d threads on %s: %.2fx one thread (aim %.1fx): "
                "%s\n",
                level.c_str(), threads, many->input.c_str(), g, aim,
                Verdict(g >= aim));
  };
  for (const char* level : {"0", "4"}) {
    gain(text, level, 4, 3.5);
    gain(text, level, 8, 6.0);
  }
  gain(random, "0", 4, 3.0);
  // Each norix level is paired with a fixed zstd level, here not the fastest of equal ratio as in
  // PrintComparison, and both sides run on the same number of threads.
  for (const auto& [level, zstd_level] : {std::pair{"0", "5"}, std::pair{"4", "8"}}) {
    for (int threads : {1, 2, 4, 8}) {
      const Row* norix = FindRow(text, "norix", level, threads);
      const Row* zstd = FindRow(text, "zstd", zstd_level, threads);
      if (norix == nullptr || zstd == nullptr) continue;
      const double speed = norix->CompressMBps() / zstd->CompressMBps();
      const bool ratio_ok = zstd->Ratio() <= norix->Ratio();
      // Both conditions must hold: 1.7x at ratio 2.9 against 3.0 is not met. The verdict uses the
      // unrounded speed, so 1.496 prints as 1.50x and is still not met.
      std::printf("  norix %s vs zstd %s, %d threads: ratio %.3f vs %.3f, "
                  "speed %.2fx (aim 1.5x at an equal or better ratio): %s\n",
                  level, zstd_level, threads, norix->Ratio(), zstd->Ratio(),
                  speed, Verdict(speed >= 1.5 && ratio_ok));
    }
  }
  std::fflush(stdout);
}

void WriteScalingPlot(const std::vector<std::vector<Row>>& inputs,
                      const std::string& prefix) {
  if (inputs.empty() || prefix.find_first_of("'\"\\") != std::string::npos) {
    return;
  }
  const std::string data_path = prefix + ".dat";
  const std::string script_path = prefix + ".gp";
  const std::string png_path = prefix + ".png";
  // One gnuplot index per input and setting: threads, MB/s.
  std::ofstream data(data_path);
  std::vector<std::vector<std::string>> titles(inputs.size());
  // Counts on across the inputs, because all of them share one data file: with five settings each,
  // the first input has blocks 0 to 4 and the second 5 to 9.
  int index = 0;
  std::vector<std::vector<int>> indexes(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    for (const Row& row : inputs[i]) {
      // The one-thread row stands for its whole setting, so that each setting starts one block;
      // the inner loop then collects its points at all thread counts.
      if (!row.ok || row.threads != 1) continue;
      data << "# " << row.input << ": " << row.Label() << "\n";
      for (const Row& point : inputs[i]) {
        if (point.ok && point.codec == row.codec && point.level == row.level) {
          data << point.threads << " " << point.CompressMBps() << "\n";
        }
      }
      // Two blank lines end a block for gnuplot's `index`; a single one would only break the line
      // within the same block.
      data << "\n\n";
      // Titles and block numbers are added in pairs, since the script below reads both at the same
      // position k.
      titles[i].push_back(row.Label());
      indexes[i].push_back(index++);
    }
  }
  // Closing flushes the data to disk, which must happen before gnuplot, a separate process, reads
  // it.
  data.close();

  // One panel of 800 pixels per input, side by side, so two inputs make an image 1600 wide. On the
  // two logarithmic axes speed that doubles with the threads is a straight line, and lines of
  // equal gain run parallel.
  std::ofstream script(script_path);
  script << "set terminal pngcairo size "
         << 800 * inputs.size() << ",650 noenhanced font ',10'\n"
         << "set output '" << png_path << "'\n"
         << "set multiplot layout 1," << inputs.size()
         << " title 'compression speed against threads, each thread count "
            "on as many cores'\n"
         << "set logscale xy 2\nset grid\nset key top left\n"
         << "set xtics (1, 2, 4, 8)\nset xrange [0.9:9]\n"
         << "set xlabel 'threads'\nset ylabel 'compression speed (MB/s of "
            "input)'\n";
  for (size_t i = 0; i < inputs.size(); ++i) {
    const Row& first = inputs[i].front();
    script << "set title '" << first.input << " (" << first.input_size
           << " bytes)'\nplot ";
    for (size_t k = 0; k < indexes[i].size(); ++k) {
      const bool norix = titles[i][k].rfind("norix", 0) == 0;
      // The curves of a panel form one plot command, so a comma and a backslash at the very end of
      // the line must join them. norix is drawn twice as thick as the peers.
      script << (k == 0 ? "" : ", \\\n  ") << "'" << data_path << "' index "
             << indexes[i][k] << " using 1:2 with linespoints lw "
             << (norix ? 3 : 1.5) << " pt 7 title '" << titles[i][k] << "'";
    }
    script << "\n";
  }
  script << "unset multiplot\n";
  script.close();
  RunGnuplot(script_path, png_path, data_path);
}

void WritePlot(const std::vector<Row>& rows, const std::string& prefix) {
  if (rows.empty()) return;
  // These characters would end or alter the quoted paths, both in the gnuplot script and in the
  // shell command of RunGnuplot.
  if (prefix.find_first_of("'\"\\") != std::string::npos) {
    std::printf("plot: prefix must not contain quotes or backslashes\n");
    return;
  }
  const std::string data_path = prefix + ".dat";
  const std::string script_path = prefix + ".gp";
  const std::string png_path = prefix + ".png";

  // Writes four blocks whose order the script relies on: peers, norix, then the two fronts. A new
  // block belongs at the end, or the numbers in `panels` and in the plot commands must move with
  // it.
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
  // Computed over all rows, so norix settings can be on the front together with peers. Each
  // direction needs its own, since a setting that is slow to compress may be fast to decompress.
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
  // Ties each panel to the data file: `column` is the speed column that WritePoint writes and
  // `front` the block with the matching front, so compression uses column 3 and block 2.
  const struct {
    const char* axis;
    int column;
    int front;
  } panels[] = {{"compression", 3, 2}, {"decompression", 4, 3}};
  for (const auto& panel : panels) {
    const std::string c = std::to_string(panel.column);
    // The empty file name '' repeats the one before it, so the five layers read the same file. The
    // front is drawn first and lies beneath the points; the label layers take their text from
    // column 1, to the right of peers and to the left of norix.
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
  // As with the data file, the script must be completely written before gnuplot opens it.
  script.close();

  RunGnuplot(script_path, png_path, data_path);
}

}  // namespace tavik::norix::bench
