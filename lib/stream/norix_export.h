/* NORIX_API marks what the norix library exports; everything else in it is
 * hidden when it is built as a shared library.
 *
 * Valid C and C++. On Windows a program that links the norix DLL defines
 * NORIX_USING_SHARED (the CMake target and norix.pc do it when the library
 * was built shared); the library itself is built with NORIX_BUILDING_SHARED.
 * Elsewhere the macro only sets the default visibility, which is harmless in
 * a static build. */
#ifndef NORIX_EXPORT_H
#define NORIX_EXPORT_H

#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(NORIX_BUILDING_SHARED)
#define NORIX_API __declspec(dllexport)
#elif defined(NORIX_USING_SHARED)
#define NORIX_API __declspec(dllimport)
#else
#define NORIX_API
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define NORIX_API __attribute__((visibility("default")))
#else
#define NORIX_API
#endif

#endif /* NORIX_EXPORT_H */
