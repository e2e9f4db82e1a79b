# Writes OUTPUT, a C++ source that holds the text of INPUT as a string.
file(READ ${INPUT} text)
string(FIND "${text}" ")case_json\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter")
endif()
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.\n"
  "#include <string_view>\n"
  "namespace reformer::host::data {\n"
  "extern const std::string_view kBuiltinCaseJson;\n"
  "const std::string_view kBuiltinCaseJson = R\"case_json(${text})case_json\";\n"
  "}  // namespace reformer::host::data\n")
