# Fails when a program loads the browser engine (or Qt Quick) when it
# starts: those libraries belong to the page view's module, loaded with
# the first page. Run as: cmake -DPROGRAMS=a;b -P no_engine_linked.cmake
foreach(program ${PROGRAMS})
  execute_process(COMMAND ldd ${program} OUTPUT_VARIABLE libs RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ldd ${program} failed")
  endif()
  string(REGEX MATCHALL "libQt6(WebEngine|Quick)[A-Za-z]*\\.so[.0-9]*" engine "${libs}")
  if(engine)
    list(REMOVE_DUPLICATES engine)
    message(FATAL_ERROR "${program} loads ${engine} at start")
  endif()
  message(STATUS "${program}: no browser engine library")
endforeach()
