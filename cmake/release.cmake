# The release build (`cmake --workflow --preset release`): this build's Linux archive comes from its
# package step (CPack, cmake/packaging.cmake); the Windows archive from a cross build of its own,
# configured, built and packed here, into the same folder; the test step checks both archives.
# Warnings are not errors here (the preset sets QORVEX_WERROR OFF): g++ 12 at -O3 reports false
# overreads and overlaps inside libstdc++'s own string and vector code (-Wrestrict,
# -Wstringop-overread). The warnings gate is the test build, which CI builds with them as errors.
set(QORVEX_RELEASE_WINDOWS_DIR ${CMAKE_BINARY_DIR}/windows)
add_custom_target(qorvex_windows_package ALL
  COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_SOURCE_DIR} -B ${QORVEX_RELEASE_WINDOWS_DIR}
    --toolchain ${CMAKE_CURRENT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE=Release -DQORVEX_TESTS=OFF -DQORVEX_WERROR=${QORVEX_WERROR}
    -DQORVEX_SAMPLE_FILE=${QORVEX_PACKAGED_SAMPLE}
  COMMAND ${CMAKE_COMMAND} --build ${QORVEX_RELEASE_WINDOWS_DIR} -j 8
  COMMAND ${CMAKE_CPACK_COMMAND} --config ${QORVEX_RELEASE_WINDOWS_DIR}/CPackConfig.cmake
    -B ${CMAKE_BINARY_DIR}/packages
  DEPENDS qorvex_packaged_sample
  COMMENT "The Windows program and its zip archive"
  USES_TERMINAL)

enable_testing()
add_test(NAME release_archives
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/release/check_archives.sh
    ${CMAKE_BINARY_DIR}/packages ${PROJECT_VERSION} ${CMAKE_BINARY_DIR}/check)
set_tests_properties(release_archives PROPERTIES TIMEOUT 600)
