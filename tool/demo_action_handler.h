// The tool's progress reporter: a line on standard error per block and a
// summary (or an I/O error line) at the end of the run.
#ifndef NORIX_TOOL_DEMO_ACTION_HANDLER_H
#define NORIX_TOOL_DEMO_ACTION_HANDLER_H

#include <cstdint>

#include "norix_stream.h"

// Reports from the byte counters of the file endpoints, not from the block
// sizes the library passes, so every line shows totals since the start of the
// run. Meant for FileInputter and FileOutputter; with other endpoint classes
// their byte totals print as 0.
class DemoActionHandler final : public tavik::norix::ActionHandler {
 public:
  // Looks at the library's endpoints as file endpoints; prints nothing.
  void OnStart() override;
  // Flushes the output and checks that it has gone, then prints the summary
  // line, or the I/O error line when that or either endpoint has failed.
  void OnFinish() override;
  // Block line with the running totals; ignores both arguments.
  void OnBlock(const uint8_t* data, uint64_t size) override;

  // Null when the library's endpoint is not a file endpoint.
  tavik::norix::FileInputter* file_inputter = nullptr;
  tavik::norix::FileOutputter* file_outputter = nullptr;
  // ClockMilliseconds() at program start; elapsed times count from here.
  int32_t start_clock = 0;
  // Set when the final flush or its check failed, which the output endpoint's
  // error state alone may not show; the run must then end with -1.
  bool output_failed = false;
};

// The processor clock in milliseconds, whatever the platform's clock() unit.
// Wraps modulo 2^32; differences of two readings stay right across a wrap.
int32_t ClockMilliseconds();

#endif  // NORIX_TOOL_DEMO_ACTION_HANDLER_H
