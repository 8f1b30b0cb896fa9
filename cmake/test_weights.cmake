# Read by ctest after the discovered tests (see cmake/program.cmake).
foreach(test IN LISTS app_itests_TESTS)
  if(test MATCHES "^ScreenReaderRun\\.")
    set_tests_properties("${test}" PROPERTIES PROCESSORS 2)
  endif()
endforeach()
