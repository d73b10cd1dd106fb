# Helpers that every folder uses, so a new subsystem only adds its own folder.
#
#   cindral_library(<name> SOURCES ... [QML_FILES ...] [DEPS ...] [PRIVATE_DEPS ...])
#     A static library of the application module. Sources include headers by
#     their path under app/ ("core/money/decimal.h"). Every such library is
#     linked whole into data/app.so.
#
#   cindral_test(<name> SOURCES ... [DEPS ...] [MAIN plain|core|gui] [ENV K=V ...]
#                [LABELS ...] [TIMEOUT s] [NO_UNITY])
#     A GoogleTest executable registered with CTest as one test. Its files
#     compile as one unity file per eight (most of a test file's cost is the
#     header templates its neighbours instantiate too), so names at file
#     scope must differ between the files of one test; NO_UNITY compiles them
#     one by one.
#
#   cindral_bench(<name> SOURCES ... [DEPS ...])
#     A Google Benchmark executable under bench/ (not run by CTest).

set_property(GLOBAL PROPERTY CINDRAL_MODULE_LIBS "")

option(CINDRAL_UNITY_TESTS "Compile each test program's files as unity files" ON)

set(CINDRAL_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

# The application module's own libraries build without a warning: in them a
# warning is an error. Tests, tools and generated object libraries (the QML
# units) keep plain warnings. The sanitized build keeps them plain too: the
# instrumentation makes GCC's flow warnings report what the plain build does not.
if(CINDRAL_SANITIZE)
  set(cindral_werror_default OFF)
else()
  set(cindral_werror_default ON)
endif()
option(CINDRAL_WERROR "Treat warnings as errors in the libraries under app/" ${cindral_werror_default})
set(CINDRAL_APP_WARNINGS ${CINDRAL_WARNINGS})
if(CINDRAL_WERROR)
  list(APPEND CINDRAL_APP_WARNINGS -Werror)
endif()

option(CINDRAL_QML_AOT "Compile the QML and JavaScript files to byte code at build time" ON)

# Each QML or JavaScript file of a library is compiled by qmlcachegen into a
# unit registered under its resource path, so the engine loads the byte code
# instead of parsing and compiling the source at run time, and writes no disk
# cache on a first start. The sources stay in the resources: directory
# imports list them, and an engine that cannot use a unit (another Qt) falls
# back to them. Byte code only: the C++ the compiler can also generate needs
# the types of every import, and most of this application's types are
# registered from C++ at run time.
#
# The units join the library's resource objects, which every program linking
# the library takes whole, so the tests load the same units as data/app.so.
function(_cindral_compile_qml name rel objects)
  list(LENGTH objects count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${name}: expected one resource object library, got '${objects}'")
  endif()
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/.qmlcache")
  set(units "")
  set(paths "")
  foreach(f IN LISTS ARGN)
    if(NOT f MATCHES "\\.(qml|js|mjs)$")
      continue()
    endif()
    get_filename_component(source "${f}" ABSOLUTE)
    set(path "/cindral/${rel}/${f}")
    string(MAKE_C_IDENTIFIER "${f}" stem)
    set(unit "${dir}/${name}_${stem}.cpp")
    add_custom_command(OUTPUT "${unit}"
      COMMAND Qt6::qmlcachegen --only-bytecode --resource-path "${path}" -o "${unit}" "${source}"
      DEPENDS "${source}" Qt6::qmlcachegen
      COMMENT "Compiling ${path}"
      VERBATIM)
    list(APPEND units "${unit}")
    list(APPEND paths "${path}")
  endforeach()
  if(NOT units)
    return()
  endif()
  # The loader maps the resource paths to the units; qmlcachegen makes a
  # loader when the output name ends in "qmlcache_loader.cpp".
  set(list_file "${dir}/${name}_qml_files.rsp")
  list(JOIN paths "\n" lines)
  file(CONFIGURE OUTPUT "${list_file}" CONTENT "${lines}\n")
  set(loader "${dir}/${name}_qmlcache_loader.cpp")
  add_custom_command(OUTPUT "${loader}"
    COMMAND Qt6::qmlcachegen --resource-name "qmlcache_${name}" -o "${loader}" "@${list_file}"
    DEPENDS "${list_file}" Qt6::qmlcachegen
    COMMENT "Writing the QML unit loader of ${name}"
    VERBATIM)
  set_source_files_properties(${units} ${loader} PROPERTIES GENERATED ON SKIP_AUTOGEN ON)
  target_sources(${objects} PRIVATE ${units} ${loader})
  target_link_libraries(${objects} PRIVATE Qt6::Qml)
  # The units are byte arrays behind one Qt header: one compile per library.
  set_target_properties(${objects} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
endfunction()

function(cindral_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;QML_FILES;RESOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC
    "${PROJECT_SOURCE_DIR}/app" "${CINDRAL_GENERATED_DIR}")
  target_compile_options(${name} PRIVATE ${CINDRAL_APP_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(ARG_QML_FILES OR ARG_RESOURCES)
    # QML and assets live under qrc:/cindral/<path under app/>.
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}/app" "${CMAKE_CURRENT_SOURCE_DIR}")
    set(files ${ARG_QML_FILES} ${ARG_RESOURCES})
    set(aliased "")
    foreach(f IN LISTS files)
      set_source_files_properties(${f} PROPERTIES QT_RESOURCE_ALIAS "${rel}/${f}")
    endforeach()
    qt_add_resources(${name} "${name}_qml" PREFIX "/cindral" FILES ${files} OUTPUT_TARGETS resource_objects)
    if(CINDRAL_QML_AOT AND ARG_QML_FILES)
      _cindral_compile_qml(${name} "${rel}" "${resource_objects}" ${ARG_QML_FILES})
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY CINDRAL_MODULE_LIBS ${name})
endfunction()

function(cindral_test name)
  cmake_parse_arguments(ARG "NO_UNITY" "MAIN;TIMEOUT" "SOURCES;DEPS;ENV;LABELS" ${ARGN})
  if(NOT CINDRAL_BUILD_TESTS)
    return()
  endif()
  if(NOT ARG_MAIN)
    set(ARG_MAIN plain)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests/bin")
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests" "${PROJECT_SOURCE_DIR}/app"
    "${CINDRAL_GENERATED_DIR}")
  target_compile_options(${name} PRIVATE ${CINDRAL_WARNINGS})
  if(CINDRAL_UNITY_TESTS AND NOT ARG_NO_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # Types in a test file's anonymous namespace are no fault once the file is
    # included into the unity file.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} cindral_test_main_${ARG_MAIN} GTest::gtest GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
  set(env "QT_QPA_PLATFORM=offscreen" "QT_QUICK_BACKEND=software" "CINDRAL_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data"
    ${ARG_ENV})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  if(ARG_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  else()
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  endif()
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

function(cindral_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT CINDRAL_BUILD_BENCH)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench/bin")
  # Benchmarks share the tests' support headers (waitTask and the like).
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/bench" "${PROJECT_SOURCE_DIR}/app"
    "${PROJECT_SOURCE_DIR}/tests" "${CINDRAL_GENERATED_DIR}" "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()

# Adds every folder below <root> that holds a CMakeLists.txt (targets may be
# referenced before they are defined, so the order does not matter).
# Folders must not add their own sub-folders.
function(cindral_add_all_subdirectories root)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS LIST_DIRECTORIES false "${root}/*/CMakeLists.txt")
  list(SORT lists)
  foreach(l IN LISTS lists)
    get_filename_component(dir "${l}" DIRECTORY)
    file(RELATIVE_PATH rel "${CMAKE_CURRENT_SOURCE_DIR}" "${dir}")
    string(REPLACE "/" "_" bin "${rel}")
    add_subdirectory("${dir}" "${CMAKE_CURRENT_BINARY_DIR}/${bin}")
  endforeach()
endfunction()

include("${CMAKE_CURRENT_LIST_DIR}/CindralPch.cmake")
