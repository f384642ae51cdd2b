# Turns the gettext catalogue in po/ into C++, so that the program carries
# every language in itself and needs no gettext at run time:
#   cmake -DPO_DIR=<po> -DOUTPUT_DIR=<dir> -P TextCatalogue.cmake
# writes text_id.hpp (one enumerator per msgctxt of s2slot.pot, in its order)
# and text_table.cpp (the German msgids, then each language of LINGUAS with
# its msgstrs). A translation that is empty, fuzzy or made for another msgid
# is left out, so that the German text stands in for it, as gettext does.
#
# The catalogue's strings are C strings already (gettext escapes as C does),
# so they are copied into the C++ source as they stand. CMake splits lists at
# semicolons and keeps square brackets together, so both are swapped for
# control characters while the file is taken apart and put back on output.

cmake_minimum_required(VERSION 3.20)

string(ASCII 1 semicolon_mark)
string(ASCII 2 open_mark)
string(ASCII 3 close_mark)

# Reads a .po or .pot file into the lists <prefix>_contexts, and for each
# context <prefix>_id_<ctx> and <prefix>_str_<ctx> (the quoted pieces joined
# by a blank, each still in its quotes) and <prefix>_fuzzy_<ctx>.
function(read_catalogue file prefix)
  file(READ "${file}" content)
  string(REPLACE ";" "${semicolon_mark}" content "${content}")
  string(REPLACE "[" "${open_mark}" content "${content}")
  string(REPLACE "]" "${close_mark}" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(contexts "")
  set(keyword "")
  set(context "")
  set(fuzzy OFF)
  set(id "")
  set(str "")
  # A blank line (or the file's end) closes an entry.
  list(APPEND lines "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^#,.*fuzzy")
      set(fuzzy ON)
    elseif(line MATCHES "^#")
    elseif(line MATCHES "^msgctxt (\".*\")$")
      set(keyword ctxt)
      string(REGEX REPLACE "^\"(.*)\"$" "\\1" context "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^msgid (\".*\")$")
      set(keyword id)
      set(id "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^msgstr (\".*\")$")
      set(keyword str)
      set(str "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^(\".*\")$")
      if(keyword STREQUAL "id")
        string(APPEND id " ${CMAKE_MATCH_1}")
      elseif(keyword STREQUAL "str")
        string(APPEND str " ${CMAKE_MATCH_1}")
      endif()
    elseif(line STREQUAL "")
      if(NOT context STREQUAL "")
        if(NOT context MATCHES "^[A-Za-z][A-Za-z0-9]*$")
          message(FATAL_ERROR "${file}: msgctxt \"${context}\" is not a name")
        endif()
        list(APPEND contexts "${context}")
        set(${prefix}_id_${context} "${id}" PARENT_SCOPE)
        set(${prefix}_str_${context} "${str}" PARENT_SCOPE)
        set(${prefix}_fuzzy_${context} ${fuzzy} PARENT_SCOPE)
      endif()
      set(keyword "")
      set(context "")
      set(fuzzy OFF)
      set(id "")
      set(str "")
    else()
      message(FATAL_ERROR "${file}: cannot read the line: ${line}")
    endif()
  endforeach()
  set(${prefix}_contexts "${contexts}" PARENT_SCOPE)
endfunction()

# The quoted pieces with every empty one dropped: "" for an empty text.
function(joined_literal pieces out)
  string(REPLACE "\"\" " "" pieces "${pieces}")
  string(REPLACE " \"\"" "" pieces "${pieces}")
  string(REPLACE "${semicolon_mark}" ";" pieces "${pieces}")
  string(REPLACE "${open_mark}" "[" pieces "${pieces}")
  string(REPLACE "${close_mark}" "]" pieces "${pieces}")
  set(${out} "${pieces}" PARENT_SCOPE)
endfunction()

read_catalogue("${PO_DIR}/s2slot.pot" pot)
file(STRINGS "${PO_DIR}/LINGUAS" languages REGEX "^[a-z]")

set(ids "")
set(german "")
foreach(context IN LISTS pot_contexts)
  string(APPEND ids "    ${context},\n")
  joined_literal("${pot_id_${context}}" literal)
  string(APPEND german "    ${literal},\n")
endforeach()

set(tables "")
set(names "")
foreach(language IN LISTS languages)
  read_catalogue("${PO_DIR}/${language}.po" po)
  string(APPEND tables "// ${language}.po: nullptr where the German text stands in.\nconstexpr const char* Texts_${language}[] = {\n")
  foreach(context IN LISTS pot_contexts)
    if(DEFINED po_str_${context} AND NOT po_fuzzy_${context}
       AND po_id_${context} STREQUAL pot_id_${context})
      joined_literal("${po_str_${context}}" literal)
      if(literal STREQUAL "\"\"")
        set(literal nullptr)
      endif()
    else()
      set(literal nullptr)
    endif()
    string(APPEND tables "    ${literal},\n")
  endforeach()
  string(APPEND tables "};\n\n")
  string(APPEND names "    {\"${language}\", Texts_${language}},\n")
endforeach()

list(LENGTH pot_contexts count)
set(header "// Made by cmake/TextCatalogue.cmake from po/s2slot.pot: do not edit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace s2 {

// Every text of the catalogue, by its msgctxt.
enum class TextId : std::uint16_t {
${ids}};
inline constexpr std::size_t TextCount = ${count};

}  // namespace s2
")

set(source "// Made by cmake/TextCatalogue.cmake from po/: do not edit.
#include \"screen/text_table.hpp\"

namespace s2 {
namespace {

constexpr const char* GermanTexts[] = {
${german}};
static_assert(sizeof GermanTexts / sizeof GermanTexts[0] == TextCount);

${tables}constexpr CatalogueLanguage Translations[] = {
${names}};

}  // namespace

std::span<const char* const, TextCount> CatalogueGerman() { return std::span<const char* const, TextCount>(GermanTexts); }
std::span<const CatalogueLanguage> CatalogueTranslations() { return Translations; }

}  // namespace s2
")

# Written only when changed, so that a rerun rebuilds nothing.
file(MAKE_DIRECTORY "${OUTPUT_DIR}/screen")
foreach(pair "text_id.hpp;header" "text_table.cpp;source")
  list(GET pair 0 name)
  list(GET pair 1 variable)
  set(path "${OUTPUT_DIR}/screen/${name}")
  set(old "")
  if(EXISTS "${path}")
    file(READ "${path}" old)
  endif()
  if(NOT old STREQUAL "${${variable}}")
    file(WRITE "${path}" "${${variable}}")
  endif()
endforeach()
