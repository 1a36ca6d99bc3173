# The installer under Wine: a driver of our own starts it in prepared folders and works its
# dialog through window messages; the resources and imports are checked on the program file.

add_library(installer_driver_support STATIC driver.cpp)
target_include_directories(installer_driver_support PUBLIC ${CMAKE_SOURCE_DIR})

# The installer's test build: the shipped program but for its run, which holds part-way until
# the driver lets it go, so that the tests (and a screenshot) meet a run in progress.
add_executable(quillmoor_patch_held WIN32 held_run_job.cpp)
target_link_libraries(quillmoor_patch_held PRIVATE quillmoor_patch_parts qmcore qmpayload)

# The tests compare with the installer's own texts, so they link them in.
set(QM_INSTALLER_TESTS driver_test.cpp driver_keyboard_test.cpp driver_resources_test.cpp)
add_executable(installer_driver_tests driver_test_main.cpp ${QM_INSTALLER_TESTS}
  ${CMAKE_SOURCE_DIR}/installer/about_text.cpp ${CMAKE_SOURCE_DIR}/installer/failure_banner.cpp)
target_link_libraries(installer_driver_tests PRIVATE installer_driver_support ${QM_GTEST})
add_dependencies(installer_driver_tests quillmoor_patch quillmoor_patch_held)

add_executable(installer_driver driver_main.cpp)
target_link_libraries(installer_driver PRIVATE installer_driver_support)
add_dependencies(installer_driver quillmoor_patch quillmoor_patch_held)

# One CTest test per case, found in the sources, so that they run side by side and report one
# by one; each works in a folder of its own under installer_runs and finds the installer's
# windows by its process.
include(GoogleTest)
gtest_add_tests(TARGET installer_driver_tests
  SOURCES ${QM_INSTALLER_TESTS}
  TEST_PREFIX installer.
  EXTRA_ARGS "Z:$<TARGET_FILE:quillmoor_patch>" "Z:$<TARGET_FILE:quillmoor_patch_held>" "${QM_SAMPLE_DIR}" "Z:${CMAKE_CURRENT_BINARY_DIR}/installer_runs"
  TEST_LIST QM_INSTALLER_CASES)
# A UTF-8 locale with an English code page, as many players have: folder names outside that
# code page must still work.
set_tests_properties(${QM_INSTALLER_CASES} PROPERTIES TIMEOUT 600 ENVIRONMENT "LANG=C.UTF-8")
# Tests of the keyboard focus need the dialog in front, where a dialog of a test beside them on
# the same screen would take its place: they run alone.
set_tests_properties(installer.InstallerWindow.StartsWithTheAboutTextAndItsWorkingFolder
  installer.InstallerWindow.WorksFromTheKeyboardThroughARun PROPERTIES RUN_SERIAL TRUE)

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

# The shipped programs carry no debug information, and the installer is its payload and at
# most 120 KiB of program.
add_test(NAME installer_lean
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/lean_check.sh $<TARGET_FILE:quillmoor_patch>
          ${QM_PAYLOAD_DIR}/payload.bin 122880 $<TARGET_FILE:qmpatch>)
set_tests_properties(installer_lean PROPERTIES ENVIRONMENT "OBJDUMP=${CMAKE_OBJDUMP}")
