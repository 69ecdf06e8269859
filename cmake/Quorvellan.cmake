# Helpers shared by every target directory.
include_guard(GLOBAL)

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# Adds every directory below ROOT that holds a CMakeLists.txt (leaf directories; a directory with
# its own CMakeLists.txt must not also add its children), skipping those an earlier call added.
function(qv_add_tree root)
    file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${root}/CMakeLists.txt)
    list(SORT lists)
    get_property(added GLOBAL PROPERTY QV_ADDED_DIRECTORIES)
    foreach(l IN LISTS lists)
        get_filename_component(dir ${l} DIRECTORY)
        if(NOT dir IN_LIST added)
            add_subdirectory(${dir})
            set_property(GLOBAL APPEND PROPERTY QV_ADDED_DIRECTORIES ${dir})
        endif()
    endforeach()
endfunction()

# Targets whose translation units instantiate Asio and Beast over TLS need 2–3 GB of memory each
# to compile. QV_HEAVY_COMPILE_JOBS > 0 lets at most that many of them compile at once (Ninja), so
# a many-core machine with modest memory can still build with one job per core.
set(QV_HEAVY_COMPILE_JOBS 0 CACHE STRING "How many Asio/Beast TLS compiles may run at once; 0 for no limit")
if(QV_HEAVY_COMPILE_JOBS GREATER 0)
    set_property(GLOBAL APPEND PROPERTY JOB_POOLS qv_heavy=${QV_HEAVY_COMPILE_JOBS})
endif()
function(qv_heavy_compiles)
    if(QV_HEAVY_COMPILE_JOBS GREATER 0)
        set_target_properties(${ARGN} PROPERTIES JOB_POOL_COMPILE qv_heavy)
    endif()
endfunction()

# Runtime options for the sanitizer trees (QV_SANITIZE). Suppressions name third-party libraries only.
set(QV_SANITIZER_DIR ${CMAKE_CURRENT_LIST_DIR}/../sanitizers)
cmake_path(NORMAL_PATH QV_SANITIZER_DIR)
if(QV_SANITIZE STREQUAL "address")
    set(QV_SANITIZER_ENV
        "ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1"
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
        "LSAN_OPTIONS=suppressions=${QV_SANITIZER_DIR}/lsan.supp:print_suppressions=0"
        # SDL would otherwise back a software window with an OpenGL texture and load Mesa, whose
        # leaks LeakSanitizer can neither name nor suppress once SDL has unloaded it again.
        "SDL_FRAMEBUFFER_ACCELERATION=0")
elseif(QV_SANITIZE STREQUAL "thread")
    set(QV_SANITIZER_ENV
        "TSAN_OPTIONS=suppressions=${QV_SANITIZER_DIR}/tsan.supp:print_suppressions=0:second_deadlock_stack=1:halt_on_error=0")
else()
    set(QV_SANITIZER_ENV "")
endif()

# Every test and benchmark runs in folders of its own (cmake/run-hermetic).
set(QV_RUN_HERMETIC ${CMAKE_CURRENT_LIST_DIR}/run-hermetic)

# A test's own sources are compiled with QV_TEST_OPTIMIZE (-Og) in an optimised normal tree: they are
# mostly fixtures and expectations, which -O2 takes nearly twice as long to compile for no gain, while
# the libraries they test keep the build type's optimisation. Sanitizer and fuzz trees pick their own
# levels for everything. Empty keeps the build type's level for tests too.
set(QV_TEST_OPTIMIZE -Og CACHE STRING "Optimisation of test sources in a Release or RelWithDebInfo tree; empty for the build type's")
function(qv_test_optimisation target)
    if(QV_TEST_OPTIMIZE AND NOT QV_SANITIZE AND NOT QV_FUZZ AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
        target_compile_options(${target} PRIVATE ${QV_TEST_OPTIMIZE})
    endif()
endfunction()

# qv_add_test(NAME SOURCES a.cpp ... LIBS lib ... [LABELS unit|integration [tsan]] [COMMAND_PREFIX ...]
#             [ENV VAR=value ...] [TIMEOUT s] [SHARDS n])
# One GoogleTest binary, registered as one CTest test (gtest filters stay available by hand).
# Label tsan: threaded tests that the ThreadSanitizer stage runs (besides unit or integration).
# SHARDS n: a long program is registered as n CTest tests NAME.shard0 ... (GoogleTest's sharding
# spreads its tests over them, each with folders of its own), so ctest can run its parts side by side
# instead of leaving one core on it alone.
function(qv_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT;SHARDS" "SOURCES;LIBS;LABELS;COMMAND_PREFIX;ENV" ${ARGN})
    find_package(GTest REQUIRED)
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
    qv_test_optimisation(${name})
    if(NOT T_LABELS)
        set(T_LABELS unit)
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    if(QV_SANITIZE)
        # Instrumented code runs several times slower.
        math(EXPR T_TIMEOUT "${T_TIMEOUT} * 4")
    endif()
    set(environment QV_SOURCE_DIR=${CMAKE_SOURCE_DIR} QV_BUILD_DIR=${CMAKE_BINARY_DIR} ${T_ENV} ${QV_SANITIZER_ENV})
    if(NOT T_SHARDS)
        add_test(NAME ${name} COMMAND ${QV_RUN_HERMETIC} ${CMAKE_BINARY_DIR}/test-folders/${name}
                                      ${T_COMMAND_PREFIX} $<TARGET_FILE:${name}>)
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
            ENVIRONMENT "${environment}")
    else()
        math(EXPR last "${T_SHARDS} - 1")
        foreach(i RANGE ${last})
            add_test(NAME ${name}.shard${i}
                     COMMAND ${QV_RUN_HERMETIC} ${CMAKE_BINARY_DIR}/test-folders/${name}.shard${i}
                             ${T_COMMAND_PREFIX} $<TARGET_FILE:${name}>)
            set_tests_properties(${name}.shard${i} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
                ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${i}")
        endforeach()
    endif()
    if(TARGET qv_tests)
        add_dependencies(qv_tests ${name})
        if(NOT "realtime" IN_LIST T_LABELS)
            add_dependencies(qv_tests_asan ${name})
        endif()
        if("tsan" IN_LIST T_LABELS)
            add_dependencies(qv_tests_tsan ${name})
        endif()
    endif()
endfunction()

# qv_add_bench(NAME SOURCES ... LIBS ...): a Google Benchmark binary, CTest label "bench" (opt-in).
function(qv_add_bench name)
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    find_package(benchmark REQUIRED)
    add_executable(${name} ${B_SOURCES})
    # qv_bench_support gives the program its main (unless it has one) and its checks (BenchRun.hpp).
    target_link_libraries(${name} PRIVATE ${B_LIBS} qv_bench_support benchmark::benchmark Threads::Threads)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
    add_test(NAME ${name} COMMAND ${QV_RUN_HERMETIC} ${CMAKE_BINARY_DIR}/test-folders/${name}
                                  $<TARGET_FILE:${name}> --benchmark_min_time=0.2)
    set_tests_properties(${name} PROPERTIES LABELS bench TIMEOUT 900)
endfunction()

# qv_add_fuzz(NAME SOURCE file.cpp LIBS ... SEEDS dir [RUNS n]): a libFuzzer target plus a short CTest
# smoke run over its seed corpus (label "fuzz"): QV_FUZZ_SECONDS long, or exactly n inputs (from a
# fixed seed) where a target is slow and what the run must reach is a number of inputs.
# Only configured with QV_FUZZ=ON (clang).
function(qv_add_fuzz name)
    cmake_parse_arguments(F "" "SOURCE;SEEDS;RUNS" "LIBS" ${ARGN})
    add_executable(${name} ${F_SOURCE})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(qv_fuzzers ${name})
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
    if(F_RUNS)
        set(length "-runs=${F_RUNS} -seed=1")
    elseif(NOT DEFINED ENV{QV_FUZZ_SECONDS})
        set(length -max_total_time=5)
    else()
        set(length -max_total_time=$ENV{QV_FUZZ_SECONDS})
    endif()
    add_test(NAME ${name}
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1
                sh -c "mkdir -p '${corpus}' && exec '$<TARGET_FILE:${name}>' ${length} -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 '${corpus}' '${F_SEEDS}'")
    # libFuzzer switches its per-input leak check off, with a note and nothing more, once inputs keep
    # leaving memory behind that is still reachable (work posted and never run): the run would go on
    # without catching real leaks, so that note fails it.
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 120
                         FAIL_REGULAR_EXPRESSION "libFuzzer disabled leak detection")
endfunction()
