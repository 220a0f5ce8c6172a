// The little the tool needs from the operating system beyond standard C:
// binary standard streams and a same-file test.
#ifndef NORIX_TOOL_PLATFORM_H
#define NORIX_TOOL_PLATFORM_H

#include <cstdio>

// Stops the C library from translating line ends on `file`. Only Windows
// translates; elsewhere this does nothing.
void SetBinaryMode(std::FILE* file);

// True when both names exist and refer to the same file, however they are
// spelled (another relative path, a hard link). False when either name cannot
// be looked up.
bool IsSameFile(const char* first, const char* second);

#endif  // NORIX_TOOL_PLATFORM_H
