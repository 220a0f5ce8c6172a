/*
 * Parses the variable digit by digit and stores the result only once the whole text has passed.
 */
#include "thread_setting.h"

#include <climits>
#include <cstdlib>

bool ReadThreadSetting(int& threads) {
  const char* const text = std::getenv("NORIX_THREADS");
  if (text == nullptr || *text == '\0') {
    threads = 1;
    return true;
  }
  long long value = 0;
  for (const char* digit = text; *digit != '\0'; ++digit) {
    if (*digit < '0' || *digit > '9') return false;
    value = value * 10 + (*digit - '0');
    // Checked after each digit so the next multiplication by ten cannot overflow long long.
    if (value > INT_MAX) return false;
  }
  threads = static_cast<int>(value);
  return true;
}
