# The window layers: src/windows (C++ window facades and their list models,
# Qt but no engine, settings, media or broadcast header) and ui/ (the QML views
# as one module embedded in the program), with their tests.
#
#   tests/windows/*_test.cpp  facades without QML (label ui)
#   tests/ui/*_test.cpp       views loaded offscreen by tests/support/ui (label ui; built
#                             with the controllers, cmake/program.cmake)

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Qml Quick QuickControls2 Widgets DBus LinguistTools Test QuickTest)
# AUTOMOC is switched on per target below, so the lower layers stay Qt-free.

file(GLOB_RECURSE tarvik_windows_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/windows/*.cpp ${CMAKE_SOURCE_DIR}/src/windows/*.h)
add_library(tarvik_windows STATIC ${tarvik_windows_sources})
set_target_properties(tarvik_windows PROPERTIES AUTOMOC ON)
tarvik_batch_sources(tarvik_windows)
target_include_directories(tarvik_windows PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tarvik_windows PUBLIC tarvik_util Qt6::Core Qt6::Gui Qt6::Qml Qt6::Quick Qt6::QuickControls2 Qt6::Widgets Qt6::DBus)

# The Spanish window texts, compiled into the library as :/i18n/tarvikdj_es.qm.
# `cmake --build build --target update_translations` refreshes the .ts from the sources.
file(GLOB_RECURSE tarvik_ui_qml CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/*.qml)
qt_add_translations(tarvik_windows
  TS_FILES ${CMAKE_SOURCE_DIR}/ui/i18n/tarvikdj_es.ts
  SOURCES ${tarvik_windows_sources} ${tarvik_ui_qml}
  LUPDATE_OPTIONS -no-obsolete -locations none)

add_subdirectory(${CMAKE_SOURCE_DIR}/ui ${CMAKE_BINARY_DIR}/ui)

# ---- tests ----
file(GLOB tarvik_ui_support_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/ui/*.cpp ${CMAKE_SOURCE_DIR}/tests/support/ui/*.h)
add_library(tarvik_ui_test_support STATIC ${tarvik_ui_support_sources})
set_target_properties(tarvik_ui_test_support PROPERTIES AUTOMOC ON)
tarvik_batch_sources(tarvik_ui_test_support)
target_include_directories(tarvik_ui_test_support PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tarvik_ui_test_support PUBLIC tarvik_windows tarvik_ui Qt6::Test Qt6::QuickTest GTest::gtest)
# Window tests read source files (the translations) from here.
target_compile_definitions(tarvik_ui_test_support PUBLIC TARVIK_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

set(tarvik_qt_test_headers <QAccessible> <QQuickItem> <QSignalSpy> <QTest> <QTimer>)
tarvik_test_headers(tarvik_ui_test_headers tarvik_ui_test_support HEADERS ${tarvik_qt_test_headers})

# tests/<folder>/*_test.cpp get `label`; *_itest.cpp (private peers) get
# "integration" (tarvik_folder_tests). DEPS: the libraries under test beyond
# the windows; HEADERS_FROM: the precompiled headers of their flags
# (tarvik_test_headers).
function(tarvik_ui_tests folder label)
  cmake_parse_arguments(ARG "" "HEADERS_FROM" "DEPS" ${ARGN})
  if(NOT ARG_HEADERS_FROM)
    set(ARG_HEADERS_FROM tarvik_ui_test_headers)
  endif()
  tarvik_folder_tests(${folder} LABEL ${label} HEADERS_FROM ${ARG_HEADERS_FROM} QT
    DEPS tarvik_ui_test_support ${ARG_DEPS})
endfunction()

tarvik_ui_tests(windows unit)
# tests/ui (the views, some with the controllers behind them) is added with
# the controllers: cmake/program.cmake.
