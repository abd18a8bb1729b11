# Copies the built llama.cpp libraries with their .so links into LIB and packs
# them into ARCHIVE: a .tar.gz whose folder "llama" holds the libraries beside
# the licence text and llama-mtmd-cli, as a llama.cpp release archive does.
# Run with cmake -P and -DBIN=… -DLIB=… -DARCHIVE=… -DLICENSE=….
file(GLOB libs LIST_DIRECTORIES false ${BIN}/lib*.so ${BIN}/lib*.so.*)
if(NOT libs)
  message(FATAL_ERROR "no llama.cpp libraries in ${BIN}")
endif()
file(REMOVE_RECURSE ${LIB})
file(MAKE_DIRECTORY ${LIB})
# FOLLOW_SYMLINK_CHAIN is not wanted: the links are copied as links.
foreach(lib ${libs})
  file(COPY ${lib} DESTINATION ${LIB})
endforeach()

get_filename_component(out ${ARCHIVE} DIRECTORY)
set(stage ${out}/archive-stage)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage}/llama)
foreach(lib ${libs})
  file(COPY ${lib} DESTINATION ${stage}/llama)
endforeach()
file(COPY ${LICENSE} ${BIN}/llama-mtmd-cli DESTINATION ${stage}/llama)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ${ARCHIVE}.part llama
  WORKING_DIRECTORY ${stage} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not pack ${ARCHIVE}")
endif()
file(RENAME ${ARCHIVE}.part ${ARCHIVE})
file(REMOVE_RECURSE ${stage})
