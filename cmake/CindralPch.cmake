# Precompiled headers for every C++ target of the project, applied once all
# folders are read, so a new folder's cindral_library/cindral_test gets them
# without asking.
#
# GCC only takes a precompiled header built with the same options and with a
# subset of the target's macros, so each target reuses the header of one
# small donor target whose libraries are a subset of the target's own:
#
#   std    the standard library                      (targets without Qt)
#   core   + the common Qt Core headers             (Qt6::Core)
#   coro   + QCoro                                   (Qt6::Core, QCoro6::Core)
#
# each once for libraries (-fPIC) and once for executables (-fPIE); test
# executables add GoogleTest. Only the donors in use are made.
#
# What stays out, measured: loading a precompiled header costs time in every
# file, and some headers (nlohmann::json, Qt Quick, GoogleMock) leave template
# work that every file then does, so they cost more in the files that do not
# use them than they save in those that do. The moc files skip it: most are
# empty.
#
# A target opts out with set_target_properties(<t> PROPERTIES CINDRAL_NO_PCH ON).
# Targets with hidden visibility opt out on their own: visibility is fixed
# when a header is parsed.

option(CINDRAL_PCH "Precompile the heavy, stable headers" ON)

set(CINDRAL_PCH_HEADERS_std
  <algorithm> <array> <atomic> <chrono> <cmath> <compare> <coroutine> <cstddef> <cstdint> <cstdio>
  <cstdlib> <cstring> <deque> <exception> <functional> <iterator> <limits> <map> <memory> <mutex>
  <optional> <set> <span> <stdexcept> <string> <string_view> <tuple> <type_traits> <unordered_map>
  <unordered_set> <utility> <variant> <vector>)
set(CINDRAL_PCH_HEADERS_core
  <QByteArray> <QCoreApplication> <QDate> <QDateTime> <QDebug> <QDir> <QFile> <QFileInfo> <QHash>
  <QList> <QLocale> <QMap> <QMetaType> <QObject> <QPointer> <QRegularExpression> <QString>
  <QStringList> <QStringView> <QTimeZone> <QTimer> <QUrl> <QUuid> <QVariant>)
set(CINDRAL_PCH_HEADERS_coro <QCoroTask>)
set(CINDRAL_PCH_HEADERS_test <gtest/gtest.h>)

# Libraries each tier's donor links, richest first.
set(CINDRAL_PCH_TIERS coro core std)
set(CINDRAL_PCH_LIBS_coro Qt6::Core QCoro6::Core)
set(CINDRAL_PCH_LIBS_core Qt6::Core)
set(CINDRAL_PCH_LIBS_std "")
set(CINDRAL_PCH_LIBS_test GTest::gtest)

# Every library whose usage requirements reach <target>: its own links and,
# through them, their public (non-LINK_ONLY) ones.
function(_cindral_pch_closure target out)
  set(seen "")
  get_target_property(queue ${target} LINK_LIBRARIES)
  if(NOT queue)
    set(queue "")
  endif()
  while(queue)
    list(POP_FRONT queue lib)
    if(lib MATCHES "\\$<" OR lib IN_LIST seen OR NOT TARGET ${lib})
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(aliased ${lib} ALIASED_TARGET)
    if(aliased)
      list(APPEND queue ${aliased})
      continue()
    endif()
    get_target_property(more ${lib} INTERFACE_LINK_LIBRARIES)
    if(more)
      list(APPEND queue ${more})
    endif()
  endwhile()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

function(_cindral_pch_donor donor tier kind)
  if(TARGET ${donor})
    return()
  endif()
  set(dir "${CMAKE_BINARY_DIR}/cindral_pch")
  set(headers ${CINDRAL_PCH_HEADERS_std})
  set(libs ${CINDRAL_PCH_LIBS_${tier}})
  if(NOT tier STREQUAL "std")
    list(APPEND headers ${CINDRAL_PCH_HEADERS_core})
  endif()
  if(tier STREQUAL "coro")
    list(APPEND headers ${CINDRAL_PCH_HEADERS_coro})
  endif()
  if(kind STREQUAL "test")
    list(APPEND headers ${CINDRAL_PCH_HEADERS_test})
    list(APPEND libs ${CINDRAL_PCH_LIBS_test})
  endif()
  if(kind STREQUAL "lib")
    file(CONFIGURE OUTPUT "${dir}/${donor}.cpp" CONTENT "// Precompiled-header donor.\n")
    add_library(${donor} STATIC "${dir}/${donor}.cpp")
  else()
    file(CONFIGURE OUTPUT "${dir}/${donor}.cpp" CONTENT "// Precompiled-header donor.\nint main() { return 0; }\n")
    add_executable(${donor} "${dir}/${donor}.cpp")
    set_target_properties(${donor} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${dir}")
  endif()
  set_target_properties(${donor} PROPERTIES EXCLUDE_FROM_ALL ON AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
  target_compile_options(${donor} PRIVATE ${CINDRAL_WARNINGS})
  target_link_libraries(${donor} PRIVATE ${libs})
  target_precompile_headers(${donor} PRIVATE ${headers})
endfunction()

function(_cindral_pch_targets dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _cindral_pch_targets("${sub}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} "${targets}" PARENT_SCOPE)
endfunction()

function(_cindral_pch_apply)
  if(NOT CINDRAL_PCH)
    return()
  endif()
  _cindral_pch_targets("${PROJECT_SOURCE_DIR}" targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set(kind "exe")
    elseif(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
      set(kind "lib")
    else()
      continue()
    endif()
    get_target_property(no_pch ${t} CINDRAL_NO_PCH)
    get_target_property(visibility ${t} CXX_VISIBILITY_PRESET)
    get_target_property(own ${t} PRECOMPILE_HEADERS)
    get_target_property(reuse ${t} PRECOMPILE_HEADERS_REUSE_FROM)
    if(no_pch OR visibility OR own OR reuse)
      continue()
    endif()
    get_target_property(sources ${t} SOURCES)
    # The donors only make a C++ header.
    set(has_cxx OFF)
    set(has_c OFF)
    foreach(s IN LISTS sources)
      if(s MATCHES "\\.(cpp|cc|cxx)$")
        set(has_cxx ON)
      elseif(s MATCHES "\\.c$")
        set(has_c ON)
      endif()
    endforeach()
    if(NOT has_cxx OR has_c)
      continue()
    endif()
    _cindral_pch_closure(${t} closure)
    if(kind STREQUAL "exe" AND "GTest::gtest" IN_LIST closure)
      set(kind "test")
    endif()
    foreach(tier IN LISTS CINDRAL_PCH_TIERS)
      set(fits ON)
      foreach(lib IN LISTS CINDRAL_PCH_LIBS_${tier})
        if(NOT lib IN_LIST closure)
          set(fits OFF)
        endif()
      endforeach()
      if(fits)
        set(chosen ${tier})
        break()
      endif()
    endforeach()
    set(donor "cindral_pch_${kind}_${chosen}")
    _cindral_pch_donor(${donor} ${chosen} ${kind})
    target_precompile_headers(${t} REUSE_FROM ${donor})
    get_target_property(bin ${t} BINARY_DIR)
    set_source_files_properties("${bin}/${t}_autogen/mocs_compilation.cpp" TARGET_DIRECTORY ${t}
      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    # -Winvalid-pch names a target whose options drifted from its donor's;
    # -fpch-preprocess lets ccache hash the header it was given.
    target_compile_options(${t} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:-Winvalid-pch;-fpch-preprocess>")
  endforeach()
endfunction()

cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL _cindral_pch_apply)
