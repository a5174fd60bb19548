# The Windows part of the build (included by the top CMakeLists.txt when the target is Windows):
# the test programs that build for Windows so far, each run by ctest through Wine
# (CMAKE_CROSSCOMPILING_EMULATOR of the toolchain file).
if(NOT INTEGRADOR_BUILD_TESTS)
  return()
endif()
find_package(GTest REQUIRED)
enable_testing()

# The platform layer's contracts: nothing but the layer and GoogleTest.
file(GLOB INTEGRADOR_PLATFORM_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/platform/*.cpp
                                                      ${CMAKE_SOURCE_DIR}/tests/platform/windows/*.cpp)
# With the message table of the event log entries, as the service's executable carries it.
add_executable(tests_platform ${INTEGRADOR_PLATFORM_TESTS} ${INTEGRADOR_EVENT_MESSAGES_RC})
target_include_directories(tests_platform PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_compile_options(tests_platform PRIVATE ${INTEGRADOR_WARNINGS})
target_link_libraries(tests_platform PRIVATE integrador_platform GTest::gtest_main)
add_test(NAME platform COMMAND tests_platform)

# service-probe.exe: what scripts/test-windows.sh reads of the service that Wine's own tools do not
# show (every state the service passes through, the texts of an executable's message table).
add_executable(service-probe ${CMAKE_SOURCE_DIR}/tests/support/windows/service_probe.cpp)
target_include_directories(service-probe PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_compile_options(service-probe PRIVATE ${INTEGRADOR_WARNINGS})
target_link_libraries(service-probe PRIVATE integrador_platform)

# planted-library.dll: what a test puts where the programs must never load a DLL from, under the
# names of those they load; it leaves a mark when loaded.
add_library(planted-library SHARED ${CMAKE_SOURCE_DIR}/tests/support/windows/planted_library.cpp)
set_target_properties(planted-library PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
target_compile_options(planted-library PRIVATE ${INTEGRADOR_WARNINGS})

# The helpers of tests/support/ that build for Windows (temporary folders, files, the daily log,
# the test databases on the Firebird server; the PostgreSQL ones are named but never reachable).
add_library(test_support STATIC ${CMAKE_SOURCE_DIR}/tests/support/test_support.cpp
                                ${CMAKE_SOURCE_DIR}/tests/support/firebird_test_db.cpp
                                ${CMAKE_SOURCE_DIR}/tests/support/pg_test_db.cpp
                                ${CMAKE_SOURCE_DIR}/tests/support/windows/file_overrides.cpp
                                ${CMAKE_SOURCE_DIR}/tests/support/windows/firebird_create.cpp)
target_include_directories(test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_compile_options(test_support PRIVATE ${INTEGRADOR_WARNINGS})
target_link_libraries(test_support PUBLIC integrador GTest::gtest)
target_compile_definitions(test_support PRIVATE INTEGRADOR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                                INTEGRADOR_BIN_DIR="${CMAKE_BINARY_DIR}/bin")

# The test programs of the other folders, with the files that build for Windows so far (the
# others use POSIX calls or the stand-ins and run on Linux only).
function(integrador_windows_tests folder)
  set(sources ${ARGN})
  list(TRANSFORM sources PREPEND ${CMAKE_SOURCE_DIR}/tests/${folder}/)
  list(TRANSFORM sources APPEND _test.cpp)
  add_executable(tests_${folder} ${sources})
  target_include_directories(tests_${folder} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(tests_${folder} PRIVATE ${INTEGRADOR_WARNINGS})
  target_link_libraries(tests_${folder} PRIVATE test_support GTest::gtest_main GTest::gmock)
  add_test(NAME ${folder} COMMAND tests_${folder})
endfunction()
integrador_windows_tests(common base64 conversions decimal_text encoding_ini file_listing_names folder_flush libxml_encodings safe_path
                         xml_text_file)
integrador_windows_tests(dfe dfe_files json_value)
integrador_windows_tests(integrator cycle_metrics cycle_status cycle parameters)
integrador_windows_tests(database credential_walk odbc_driver sql_dialect firebird_session event_store prepared_statement)
integrador_windows_tests(erpimport archive read_nfce tag_readers)
