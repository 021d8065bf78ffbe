# Fails when a source outside the internet client includes one of its headers other than Internet.h.
# Its own sources, tests, test hooks and fuzz target may look inside.
#   cmake -DSOURCE_DIR=<top> -P InternetFaceOnly.cmake
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
     "${SOURCE_DIR}/app/*" "${SOURCE_DIR}/download/*" "${SOURCE_DIR}/platform/*" "${SOURCE_DIR}/tools/*"
     "${SOURCE_DIR}/bench/*" "${SOURCE_DIR}/tests/*")
set(checked 0)
foreach(rel IN LISTS sources)
    if(NOT rel MATCHES "\\.(h|cpp)$" OR rel MATCHES "^(platform/core/internet|tests/platform/core/internet)/"
       OR rel STREQUAL "platform/core/testing/InternetTesting.cpp" OR rel STREQUAL "tests/fuzz/ResponseFuzz.cpp")
        continue()
    endif()
    file(STRINGS "${SOURCE_DIR}/${rel}" includes REGEX "^#include \"platform/core/internet/")
    foreach(line IN LISTS includes)
        if(NOT line STREQUAL "#include \"platform/core/internet/Internet.h\"")
            message(FATAL_ERROR "${rel}: ${line} (only Internet.h is the internet client's face)")
        endif()
    endforeach()
    math(EXPR checked "${checked} + 1")
endforeach()
message(STATUS "${checked} sources outside the internet client use only Internet.h")
