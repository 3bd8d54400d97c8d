# tarvix_add_test(NAME <name> LABEL <unit|integration|gui> SOURCES <files...> [LIBS <libs...>] [TIMEOUT <s>])
# Builds one GoogleTest executable and registers each of its tests with CTest.
function(tarvix_add_test)
  cmake_parse_arguments(T "" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE TARVIX_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  gtest_discover_tests(${T_NAME}
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
endfunction()

# tarvix_folder_tests(<folder> [LIBS ...]): the standard test programs of one
# tests/<folder>: every *_test.cpp goes into test_<folder> (label unit), every
# *_itest.cpp into test_<folder>_integration (label integration), every
# *_gtest.cpp into test_<folder>_gui (label gui, linked with GUI_LIBS and
# Qt Test as well; left out of builds without Qt). Empty groups are skipped.
function(tarvix_folder_tests folder)
  cmake_parse_arguments(F "" "" "LIBS;GUI_LIBS" ${ARGN})
  if(NOT F_LIBS)
    set(F_LIBS tarvix_core)
  endif()
  foreach(kind unit integration gui)
    if(kind STREQUAL unit)
      set(pattern "*_test.cpp")
      set(name test_${folder})
    elseif(kind STREQUAL integration)
      set(pattern "*_itest.cpp")
      set(name test_${folder}_integration)
    else()
      set(pattern "*_gtest.cpp")
      set(name test_${folder}_gui)
    endif()
    file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
    # Window tests need Qt, which the ThreadSanitizer build leaves out.
    if(kind STREQUAL gui AND NOT TARVIX_WITH_QT)
      set(_srcs "")
    endif()
    if(_srcs)
      set(_libs ${F_LIBS})
      if(kind STREQUAL gui)
        list(APPEND _libs ${F_GUI_LIBS} Qt6::Test)
      endif()
      tarvix_add_test(NAME ${name} LABEL ${kind} SOURCES ${_srcs} LIBS ${_libs})
    endif()
  endforeach()
endfunction()
