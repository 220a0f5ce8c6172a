// The NORIX_THREADS environment variable: how many threads a run may use.
#ifndef NORIX_TOOL_THREAD_SETTING_H
#define NORIX_TOOL_THREAD_SETTING_H

// Reads NORIX_THREADS into `threads`: unset or empty gives 1 (everything on
// one thread), a decimal number gives that many, 0 every processor the
// process may run on. False, with `threads` untouched, for anything else
// (a sign, spaces, letters, a number too large for an int).
bool ReadThreadSetting(int& threads);

#endif  // NORIX_TOOL_THREAD_SETTING_H
