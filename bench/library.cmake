# The library's benchmark: a large library opened, the "My Games" page with 10,000 entries shown and
# scrolled, and a check's digest against sha256sum. Run it as build/bench/library_bench [FOLDER].
if(TARVENOX_GUI)
    find_package(Qt6 REQUIRED COMPONENTS Sql)
    add_executable(library_bench ${CMAKE_CURRENT_LIST_DIR}/library_bench.cpp)
    target_link_libraries(library_bench PRIVATE tv_form1 tv_library Qt6::Sql)
endif()
