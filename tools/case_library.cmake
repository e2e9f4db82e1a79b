# The case-file reader with the built-in sample case (tools/cases/sample.json,
# embedded at build time): used by reformer-check and by the case fuzzer.
find_package(nlohmann_json CONFIG REQUIRED)
set(REFORMER_SAMPLE_CASE_FILE ${PROJECT_SOURCE_DIR}/tools/cases/sample.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${REFORMER_SAMPLE_CASE_FILE})
file(READ ${REFORMER_SAMPLE_CASE_FILE} REFORMER_SAMPLE_CASE)
configure_file(${PROJECT_SOURCE_DIR}/tools/sample_case.cpp.in ${PROJECT_BINARY_DIR}/tools/sample_case.cpp @ONLY)
add_library(reformer_check_case STATIC ${PROJECT_SOURCE_DIR}/tools/case_file.cpp
            ${PROJECT_BINARY_DIR}/tools/sample_case.cpp)
target_include_directories(reformer_check_case PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(reformer_check_case PUBLIC nlohmann_json::nlohmann_json)
