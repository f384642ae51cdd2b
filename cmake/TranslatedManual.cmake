# Makes a translated manual page from the English one and the page's .po with
# po4a, Debian's tool for translated manual pages:
#   cmake -DPO4A_TRANSLATE=<po4a-translate> -DMASTER=<s2slot.1.in> -DPO=<de.po>
#         -DVERSION=<version> -DOUTPUT=<s2slot.1> -P TranslatedManual.cmake
# Every paragraph must be translated (-k 100): a page half in English is
# refused, not installed. Letters outside ASCII become groff's escapes, as the
# English page writes its German texts, so that the page renders the same in
# every locale; @PROJECT_VERSION@ becomes the version, as for the English page.
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${PO4A_TRANSLATE} -f man -m ${MASTER} -M UTF-8 -p ${PO} -L UTF-8 -k 100 -l ${OUTPUT}.po4a
                RESULT_VARIABLE translated OUTPUT_VARIABLE said ERROR_VARIABLE said)
# po4a-translate says it is deprecated on every run; only a failure is worth showing.
if(NOT translated EQUAL 0 OR NOT EXISTS ${OUTPUT}.po4a)
  message(FATAL_ERROR "po4a-translate could not translate ${MASTER} with ${PO}:\n${said}")
endif()
file(READ ${OUTPUT}.po4a page)
file(REMOVE ${OUTPUT}.po4a)
foreach(pair "ä|\\[:a]" "ö|\\[:o]" "ü|\\[:u]" "Ä|\\[:A]" "Ö|\\[:O]" "Ü|\\[:U]" "ß|\\[ss]")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 letter)
  list(GET pair 1 escape)
  string(REPLACE "${letter}" "${escape}" page "${page}")
endforeach()
string(REPLACE "@PROJECT_VERSION@" "${VERSION}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
