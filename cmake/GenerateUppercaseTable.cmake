# Writes OUTPUT, a C++ table of every code point that has a simple upper-case mapping in
# UNICODE_DATA (UnicodeData.txt: field 0 the code point, field 12 its upper case), sorted
# by code point. Run with cmake -P at build time.
file(READ "${UNICODE_DATA}" content)
# Field separators become "|" so that each line can be a CMake list element.
string(REPLACE ";" "|" content "${content}")
string(REPLACE "\n" ";" lines "${content}")
set(rows "")
set(count 0)
foreach(line IN LISTS lines)
    if(line MATCHES "^([0-9A-F]+)\\|[^|]*\\|[^|]*\\|[^|]*\\|[^|]*\\|[^|]*\\|[^|]*\\|[^|]*\\|[^|]*\\|[^|]*\\|[^|]*\\|[^|]*\\|([0-9A-F]+)\\|")
        string(APPEND rows "    {0x${CMAKE_MATCH_1}, 0x${CMAKE_MATCH_2}},\n")
        math(EXPR count "${count} + 1")
    endif()
endforeach()
if(count LESS 1000)
    message(FATAL_ERROR "${UNICODE_DATA} gave only ${count} upper-case mappings")
endif()
file(WRITE "${OUTPUT}.tmp"
    "// Generated from UnicodeData.txt by cmake/GenerateUppercaseTable.cmake; do not edit.\n"
    "struct UppercasePair {\n    char32_t lower;\n    char32_t upper;\n};\n"
    "inline constexpr UppercasePair kUppercasePairs[] = {\n${rows}};\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
