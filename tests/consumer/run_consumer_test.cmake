# Installs a configured and built norix tree into a fresh prefix, checks
# what landed there, then configures, builds and runs the consumer project
# against that prefix, finding norix the way VIA says.
#
#   cmake -DNORIX_BUILD_DIR=... -DCONSUMER_SOURCE_DIR=... -DWORK_DIR=...
#         -DVIA=find_package|pkg-config -DCONFIG=... -DGENERATOR=...
#         -DC_COMPILER=... -DCXX_COMPILER=... [-DEXTRA_FLAGS=...]
#         -P run_consumer_test.cmake
foreach(var NORIX_BUILD_DIR CONSUMER_SOURCE_DIR WORK_DIR VIA CONFIG GENERATOR
            C_COMPILER CXX_COMPILER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command "${ARGV}")
    message(FATAL_ERROR "failed (${result}): ${command}")
  endif()
endfunction()

function(expect_file path)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
run(${CMAKE_COMMAND} --install "${NORIX_BUILD_DIR}" --prefix "${prefix}"
    --config "${CONFIG}")

# The public headers and nothing else: the model, the coder and the stream
# format tables stay inside the library.
file(GLOB headers RELATIVE "${prefix}/include/norix" "${prefix}/include/norix/*")
list(SORT headers)
set(expected_headers norix.h norix_codec.h norix_export.h norix_stream.h)
if(NOT headers STREQUAL expected_headers)
  message(FATAL_ERROR "include/norix holds '${headers}', "
                      "expected '${expected_headers}'")
endif()
file(GLOB_RECURSE stray_headers "${prefix}/*.h")
list(LENGTH stray_headers header_count)
if(NOT header_count EQUAL 4)
  message(FATAL_ERROR "headers outside include/norix: ${stray_headers}")
endif()

if(EXISTS "${prefix}/bin/norix.exe")
  set(tool "${prefix}/bin/norix.exe")
else()
  set(tool "${prefix}/bin/norix")
endif()
expect_file("${tool}")
expect_file("${prefix}/share/man/man1/norix.1")
file(GLOB_RECURSE config_files "${prefix}/*/norixConfig.cmake")
file(GLOB_RECURSE version_files "${prefix}/*/norixConfigVersion.cmake")
file(GLOB_RECURSE pc_files "${prefix}/*/pkgconfig/norix.pc")
if(NOT config_files OR NOT version_files OR NOT pc_files)
  message(FATAL_ERROR "package files missing: config '${config_files}', "
                      "version '${version_files}', pkg-config '${pc_files}'")
endif()

# The installed tool runs (it may need an installed shared libnorix) and
# restores what it compressed.
set(sample "${WORK_DIR}/sample.txt")
string(REPEAT "installed tool, " 500 sample_text)
file(WRITE "${sample}" "${sample_text}")
execute_process(COMMAND "${tool}" e3 "${sample}" "${sample}.nx"
                RESULT_VARIABLE result ERROR_QUIET)
if(result EQUAL 0)
  execute_process(COMMAND "${tool}" d "${sample}.nx" "${sample}.out"
                  RESULT_VARIABLE result ERROR_QUIET)
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the installed tool failed (${result})")
endif()
file(READ "${sample}.out" restored_text)
if(NOT restored_text STREQUAL sample_text)
  message(FATAL_ERROR "the installed tool did not restore its input")
endif()

set(configure_args
  -S "${CONSUMER_SOURCE_DIR}" -B "${WORK_DIR}/build" -G "${GENERATOR}"
  "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
  "-DCMAKE_BUILD_TYPE=${CONFIG}" "-DNORIX_CONSUMER_VIA=${VIA}"
  "-DCMAKE_C_FLAGS=${EXTRA_FLAGS}" "-DCMAKE_CXX_FLAGS=${EXTRA_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${EXTRA_FLAGS}")
if(VIA STREQUAL "find_package")
  list(APPEND configure_args "-DCMAKE_PREFIX_PATH=${prefix}")
else()
  # Only the .pc file leads to norix: no CMake prefix path at all.
  get_filename_component(pc_dir "${pc_files}" DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
  list(APPEND configure_args "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF")
endif()
run(${CMAKE_COMMAND} ${configure_args})
run(${CMAKE_COMMAND} --build "${WORK_DIR}/build" --config "${CONFIG}")
run(${CMAKE_CTEST_COMMAND} --test-dir "${WORK_DIR}/build" -C "${CONFIG}"
    --output-on-failure)
file(REMOVE_RECURSE "${WORK_DIR}")
