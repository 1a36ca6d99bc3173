# The installer under Wine: a driver of our own starts it in prepared folders and works its
# dialog through window messages; the resources and imports are checked on the program file.

add_library(installer_driver_support STATIC driver.cpp)
target_include_directories(installer_driver_support PUBLIC ${CMAKE_SOURCE_DIR})

# The tests compare with the installer's own texts, so they link them in.
add_executable(installer_driver_tests driver_test.cpp driver_resources_test.cpp
  ${CMAKE_SOURCE_DIR}/installer/about_text.cpp ${CMAKE_SOURCE_DIR}/installer/failure_banner.cpp)
target_link_libraries(installer_driver_tests PRIVATE installer_driver_support ${QM_GTEST})
add_dependencies(installer_driver_tests quillmoor_patch)

add_executable(installer_driver driver_main.cpp)
target_link_libraries(installer_driver PRIVATE installer_driver_support)
add_dependencies(installer_driver quillmoor_patch)

# One CTest test per case, found in the sources, so that they run side by side and report one
# by one; each works in a folder of its own under installer_runs and finds the installer's
# windows by its process.
include(GoogleTest)
gtest_add_tests(TARGET installer_driver_tests
  SOURCES driver_test.cpp driver_resources_test.cpp
  TEST_PREFIX installer.
  EXTRA_ARGS "Z:$<TARGET_FILE:quillmoor_patch>" "${QM_SAMPLE_DIR}" "Z:${CMAKE_CURRENT_BINARY_DIR}/installer_runs"
  TEST_LIST QM_INSTALLER_CASES)
set_tests_properties(${QM_INSTALLER_CASES} PROPERTIES TIMEOUT 600)

# Type 5 (dialog) 200, type 24 (manifest) 1 and type 14 (icon group) 1, all in language 1033.
add_test(NAME installer_resources
  COMMAND sh -c "out=$(wrestool -l \"$0\") || exit 1; echo \"$out\"
                 for want in '--type=5 --name=200 --language=1033' '--type=24 --name=1 --language=1033' \
                             '--type=14 --name=1 --language=1033'; do
                   echo \"$out\" | grep -q -- \"$want\" || { echo \"missing: $want\"; exit 1; }
                 done
                 [ $(echo \"$out\" | grep -c -- '--type=14') -eq 1 ] || { echo 'more than one icon group'; exit 1; }"
          $<TARGET_FILE:quillmoor_patch>)

add_test(NAME installer_imports COMMAND ${QM_CHECK_IMPORTS} $<TARGET_FILE:quillmoor_patch>)
set_tests_properties(installer_imports PROPERTIES ENVIRONMENT "OBJDUMP=${CMAKE_OBJDUMP}")
