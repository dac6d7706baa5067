# Build helpers shared by every folder.

# sx_library(<target> [QT] LINKS <libs...> [SOURCES <files...>] [APART <names...>])
# One static library per folder, made of every .cpp file in it. QT turns on moc and a small
# precompiled header; such libraries are left out of the ThreadSanitizer build.
function(sx_library target)
    cmake_parse_arguments(ARG "QT" "" "LINKS;SOURCES;APART" ${ARGN})
    if(ARG_QT AND SX_NO_GUI)
        return()
    endif()
    if(ARG_SOURCES)
        set(sources ${ARG_SOURCES})
    else()
        file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    endif()
    add_library(${target} STATIC ${sources})
    if(SX_TSAN)
        # The ThreadSanitizer build makes only the libraries that its concurrent tests link.
        set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_LINKS} Threads::Threads)
    # The files are compiled a few to a unit, where the headers they share (Qt's above all) are parsed once. Names
    # local to a file must therefore differ within its library; a file named in APART is compiled on its own.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ${SX_UNITY} UNITY_BUILD_BATCH_SIZE 16)
    foreach(name IN LISTS ARG_APART)
        set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
    if(ARG_QT)
        set_target_properties(${target} PROPERTIES AUTOMOC ON)
        target_link_libraries(${target} PUBLIC Qt6::Widgets)
        target_precompile_headers(${target} REUSE_FROM sx_qt_pch)
    endif()
endfunction()

# The one precompiled header of the Qt libraries, made once and reused by each of them. The holder is built
# with the same flags as the libraries (Qt, threads, position-independent code) so that the compiler accepts
# the header for all of them.
if(NOT SX_NO_GUI)
    add_library(sx_qt_pch STATIC ${CMAKE_CURRENT_LIST_DIR}/PchAnchor.cpp)
    target_link_libraries(sx_qt_pch PUBLIC Qt6::Widgets Threads::Threads)
    target_precompile_headers(sx_qt_pch PRIVATE <QtCore/qglobal.h> <QtWidgets/QWidget> <QtGui/QPainter>)
endif()

# sx_test_folder(LINKS <libs...> [GUI] [EXCLUDE <names...>] [ALONE <names...>] [APART <names...>])
# The *Test.cpp files of the current folder (less EXCLUDE) are linked into one test program, test_<folder>
# (test_<folder>_gui for GUI ones; tests/pages/effects makes test_pages_effects), so the folder's tests are compiled
# against its libraries once and linked once. Each file stays its own ctest test, <folder>.<Name>, which runs that
# file's tests in a process of their own (the program's --file=<Name>). A file named in ALONE still becomes a program
# of its own, test_<folder>_<Name>: it changes something process-wide (its own operator new, the system's open) or
# runs from a folder of its own. GUI programs get a QApplication on the offscreen platform. Files whose name holds
# "Concurrent" are also the ThreadSanitizer build's tests; in that build nothing else is built.
# What a single file needs beyond the folder (a definition, a built module) is given with sx_test_file_needs.
# The program's files are compiled a few to a unit (sx_test_program); a file named in APART is compiled on its own,
# since a name local to it is also defined by another file of the folder.
function(sx_test_folder)
    cmake_parse_arguments(ARG "GUI" "" "LINKS;EXCLUDE;ALONE;APART" ${ARGN})
    if((ARG_GUI AND SX_TSAN) OR SX_FUZZ)
        return()
    endif()
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" folder ${folder})
    set(program test_${folder})
    if(ARG_GUI)
        string(APPEND program _gui)
    endif()
    set(shared)
    foreach(src IN LISTS tests)
        get_filename_component(name ${src} NAME_WE)
        if(name IN_LIST ARG_EXCLUDE OR (SX_TSAN AND NOT name MATCHES "Concurrent"))
            continue()
        endif()
        if(name IN_LIST ARG_APART)
            set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
        if(name IN_LIST ARG_ALONE)
            sx_test_program(test_${folder}_${name} ${ARG_GUI} ${src} LINKS ${ARG_LINKS})
            set(owner test_${folder}_${name})
        else()
            list(APPEND shared ${src})
            set(owner ${program})
        endif()
        add_test(NAME ${folder}.${name} COMMAND ${owner} --file=${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
        # A file's tests run one after the other in one process, so the limit is the whole file's.
        set_tests_properties(${folder}.${name} PROPERTIES LABELS ${folder} TIMEOUT 1200)
        set(sx_test_program_${name} ${owner} PARENT_SCOPE)
    endforeach()
    if(shared)
        sx_test_program(${program} ${ARG_GUI} ${shared} LINKS ${ARG_LINKS})
    endif()
endfunction()

# sx_test_program(<target> <gui> <sources...> LINKS <libs...>): one test program of sx_test_folder.
function(sx_test_program target gui)
    cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
    add_executable(${target} ${ARG_UNPARSED_ARGUMENTS})
    target_link_libraries(${target} PRIVATE ${ARG_LINKS} sx_test_support GTest::gtest GTest::gmock)
    # A folder's test files are compiled a few to a unit: the headers and the test framework's templates are then
    # parsed and instantiated once per unit. Names local to a file must therefore differ within its folder.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ${SX_UNITY} UNITY_BUILD_BATCH_SIZE 16)
    if(gui)
        target_link_libraries(${target} PRIVATE sx_test_main_gui Qt6::Test)
    else()
        target_link_libraries(${target} PRIVATE sx_test_main)
    endif()
    sx_test_code(${target} ${gui})
endfunction()

# sx_test_code(<target> <gui>): a program of test code (a test program, or a helper that a test starts) is compiled
# with the tests' flags and reuses their precompiled header, the GUI one where <gui> is true. Test code declares no
# classes of its own for moc (it drives the libraries' widgets), so moc does not run over it; a test that needs one
# turns AUTOMOC on for its program.
function(sx_test_code target gui)
    sx_test_compile_flags(${target})
    if(gui)
        target_precompile_headers(${target} REUSE_FROM sx_test_pch_gui)
    else()
        target_precompile_headers(${target} REUSE_FROM sx_test_pch)
    endif()
endfunction()

# sx_test_compile_flags(<target>): test code is compiled at -O1, which costs a third less compile time than the
# libraries' -O2 and runs the tests about as fast, since their work is done in the libraries. The precompiled headers'
# holders get the same flags so that the compiler accepts their headers.
function(sx_test_compile_flags target)
    if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" AND NOT SX_TSAN AND NOT SX_FUZZ)
        target_compile_options(${target} PRIVATE -O1)
    endif()
endfunction()

# sx_test_file_needs(<Name> [DEFINES <definitions...>] [DEPENDS <targets...>] [LINKS <libs...>])
# What the test file <Name>.cpp of the current folder needs beyond its folder: definitions (given to its whole program,
# so that the file stays in its unit: two files of a program must not define one name differently), targets built
# before its program, libraries linked into it.
# Nothing happens where the file has no program in this build.
function(sx_test_file_needs name)
    cmake_parse_arguments(ARG "" "" "DEFINES;DEPENDS;LINKS" ${ARGN})
    set(program ${sx_test_program_${name}})
    if(NOT program OR NOT TARGET ${program})
        return()
    endif()
    if(ARG_DEFINES)
        target_compile_definitions(${program} PRIVATE ${ARG_DEFINES})
    endif()
    if(ARG_DEPENDS)
        add_dependencies(${program} ${ARG_DEPENDS})
    endif()
    if(ARG_LINKS)
        target_link_libraries(${program} PRIVATE ${ARG_LINKS})
    endif()
endfunction()

# sx_bench(<name> LINKS <libs...>): one Google Benchmark program from <name>.cpp.
function(sx_bench name)
    cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
    add_executable(bench_${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp ${CMAKE_CURRENT_SOURCE_DIR}/VectorContext.cpp)
    target_link_libraries(bench_${name} PRIVATE ${ARG_LINKS} benchmark::benchmark)
    target_include_directories(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# sx_fuzz_folder(LINKS <libs...>)
# Every *Fuzz.cpp of the current folder defines LLVMFuzzerTestOneInput. The normal build links it with a
# small driver that replays its checked-in corpus (corpus/<Name>/) as a ctest test; the SX_FUZZ build
# (clang) links it with libFuzzer, ASan and UBSan for real fuzzing runs (scripts/fuzz).
function(sx_fuzz_folder)
    cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
    if(SX_TSAN)
        return()
    endif()
    file(GLOB targets CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Fuzz.cpp)
    if(NOT SX_FUZZ)
        # One replay driver for every target, compiled once. It runs in the private folders of the test support,
        # as every test program does.
        add_library(sx_fuzz_replay OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/ReplayMain.cpp)
        target_link_libraries(sx_fuzz_replay PRIVATE sx_test_support)
        sx_test_compile_flags(sx_fuzz_replay)
    endif()
    foreach(src IN LISTS targets)
        get_filename_component(name ${src} NAME_WE)
        if(SX_FUZZ)
            add_executable(fuzz_${name} ${src})
            target_link_libraries(fuzz_${name} PRIVATE ${ARG_LINKS})
            target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
        else()
            add_executable(replay_${name} ${src} $<TARGET_OBJECTS:sx_fuzz_replay>)
            target_link_libraries(replay_${name} PRIVATE ${ARG_LINKS} sx_test_support)
            # Test code like the test programs: the work of a replay is done in the libraries.
            sx_test_compile_flags(replay_${name})
            add_test(NAME fuzz_replay.${name}
                     COMMAND replay_${name} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
            set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
        endif()
    endforeach()
endfunction()
