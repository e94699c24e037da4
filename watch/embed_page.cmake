# SPDX-License-Identifier: MIT
# Writes OUTPUT, a C++ file that defines pageHtml() as the text of INPUT.
file(READ ${INPUT} page)
set(delimiter "vorpa_page")
string(FIND "${page}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw string's end )${delimiter}\"")
endif()
file(WRITE ${OUTPUT}.tmp
  "// Generated from src/page.html by embed_page.cmake.\n"
  "#include \"vorpa/watch/page.h\"\n\n"
  "namespace vorpa {\nnamespace watch {\n\n"
  "std::string_view pageHtml() {\n"
  "  static constexpr char kPage[] = R\"${delimiter}(${page})${delimiter}\";\n"
  "  return {kPage, sizeof kPage - 1};\n"
  "}\n\n"
  "}  // namespace watch\n}  // namespace vorpa\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
