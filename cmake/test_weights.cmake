# Read by ctest after the discovered tests (see cmake/program.cmake).
foreach(test IN LISTS app_itests_TESTS)
  if(test MATCHES "^ScreenReaderRun\\.")
    # TIMEOUT: above the clients' own limit (WHOLE_RUN_S in
    # tests/app/atspi_support.py), which ends a run in time to report what
    # was said; it holds over ctest's --timeout.
    set_tests_properties("${test}" PROPERTIES PROCESSORS 2 TIMEOUT 900)
  endif()
endforeach()
