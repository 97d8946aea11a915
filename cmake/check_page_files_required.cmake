# Configures Kestrun against a copy of the page folder, removes one page file
# and builds: the build must stop, naming the missing file, rather than embed
# the page without it.
# Usage: cmake -DSOURCE_DIR=<source> -DSCRATCH=<scratch folder> -DGENERATOR=<generator>
#          -P check_page_files_required.cmake
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/ui)
file(COPY ${SOURCE_DIR}/ui/index.html ${SOURCE_DIR}/ui/main.js ${SOURCE_DIR}/ui/styles.css DESTINATION ${SCRATCH}/ui)

execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${SCRATCH}/build -G ${GENERATOR}
    -DKESTRUN_PAGE_DIR=${SCRATCH}/ui
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring with every page file failed:\n${out}")
endif()

file(REMOVE ${SCRATCH}/ui/main.js)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${SCRATCH}/build --target embed_page
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
# CMake wraps the message's lines: the text and the path come apart.
string(FIND "${out}" "page file missing:" refused)
string(FIND "${out}" "${SCRATCH}/ui/main.js" named)
if(status EQUAL 0 OR refused EQUAL -1 OR named EQUAL -1)
  message(FATAL_ERROR "the build went on without main.js (status ${status}):\n${out}")
endif()
file(REMOVE_RECURSE ${SCRATCH})
