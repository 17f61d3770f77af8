# The exact big-integer reference behind the number text tests, as a library
# of its own so the fuzz build (which has no test suites) can link it too.
if(NOT TARGET pinwell_text_reference)
  add_library(pinwell_text_reference STATIC ${CMAKE_CURRENT_LIST_DIR}/BigUnsigned.cpp)
  target_include_directories(pinwell_text_reference PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_compile_features(pinwell_text_reference PUBLIC cxx_std_20)
endif()
