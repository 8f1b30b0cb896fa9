# The layers above the windows: src/controllers (the handlers and refreshers
# the program installs on the windows) and src/app (start-up, the tick,
# shutdown, About, the self-check modes), and the program tarvikdj itself.
#
#   tests/controllers/*_test.cpp, tests/app/*_test.cpp   in-process, offscreen (label unit)
#   tests/app/*_itest.cpp                                 the real binary against a private
#                                                         PulseAudio (label integration)

# Build settings the About box shows.
set(TARVIK_VERSION "2026.11.19" CACHE STRING "Version shown in the About box")
set(TARVIK_WEBSITE "https://tarvik-dj.example.org/" CACHE STRING "The project's web address")
set(TARVIK_NOTICE "Free software for live radio shows." CACHE STRING "Notice line of the About box")

pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)

file(GLOB tarvik_controllers_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/controllers/*.cpp
  ${CMAKE_SOURCE_DIR}/src/controllers/*.h)
add_library(tarvik_controllers STATIC ${tarvik_controllers_sources})
set_target_properties(tarvik_controllers PROPERTIES AUTOMOC ON)
tarvik_batch_sources(tarvik_controllers)
target_include_directories(tarvik_controllers PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src)
# The layers below use Qt's keywords as plain names (a cart bank's `slots`).
target_compile_definitions(tarvik_controllers PUBLIC QT_NO_KEYWORDS)
target_link_libraries(tarvik_controllers PUBLIC tarvik_windows tarvik_engine tarvik_settings tarvik_broadcast
  tarvik_media)

file(GLOB tarvik_app_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/app/*.cpp ${CMAKE_SOURCE_DIR}/src/app/*.h)
list(FILTER tarvik_app_sources EXCLUDE REGEX "src/app/main\\.cpp$")
add_library(tarvik_app STATIC ${tarvik_app_sources})
set_target_properties(tarvik_app PROPERTIES AUTOMOC ON)
tarvik_batch_sources(tarvik_app)
target_include_directories(tarvik_app PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tarvik_app PUBLIC tarvik_controllers tarvik_ui PRIVATE PkgConfig::XCB)
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/app/about.cpp PROPERTIES COMPILE_DEFINITIONS
  "TARVIK_VERSION=\"${TARVIK_VERSION}\";TARVIK_WEBSITE=\"${TARVIK_WEBSITE}\";TARVIK_NOTICE=\"${TARVIK_NOTICE}\"")

add_executable(tarvikdj ${CMAKE_SOURCE_DIR}/src/app/main.cpp)
target_link_libraries(tarvikdj PRIVATE tarvik_app)

# ---- tests ----
# Their flags differ from the window tests' by QT_NO_KEYWORDS.
tarvik_test_headers(tarvik_program_test_headers tarvik_ui_test_support tarvik_controllers
  HEADERS ${tarvik_qt_test_headers})
tarvik_ui_tests(controllers unit DEPS tarvik_controllers tarvik_test_support HEADERS_FROM tarvik_program_test_headers)
tarvik_ui_tests(ui ui DEPS tarvik_controllers tarvik_test_support HEADERS_FROM tarvik_program_test_headers)
tarvik_ui_tests(app unit DEPS tarvik_app tarvik_test_support HEADERS_FROM tarvik_program_test_headers)

# The app's integration tests run the real binary.
target_compile_definitions(app_itests PRIVATE TARVIKDJ_BINARY="$<TARGET_FILE:tarvikdj>")
add_dependencies(app_itests tarvikdj)
# A screen reader's run holds a display, a bus, the program and a client
# (some a screen reader too) at once: ctest counts it as two of the tests it
# runs side by side, so two cores never hold more than two of them. The file
# runs once the discovered tests are known.
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_SOURCE_DIR}/cmake/test_weights.cmake)
