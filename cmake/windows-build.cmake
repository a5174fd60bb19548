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
add_executable(tests_platform ${INTEGRADOR_PLATFORM_TESTS})
target_include_directories(tests_platform PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(tests_platform PRIVATE ${INTEGRADOR_WARNINGS})
target_link_libraries(tests_platform PRIVATE integrador_platform GTest::gtest_main)
add_test(NAME platform COMMAND tests_platform)
