# Writes framehaul-get's manual page from its own --help and --version, so the
# page can never tell a different story from the program. Run at build time:
#
#   cmake -DPROGRAM=path/to/framehaul-get -DHELP2MAN=path/to/help2man
#         -DOUT=path/to/framehaul-get.1 -P ManPage.cmake
#
# The top-level --help only names the commands; each command's own --help lists
# its options, so help2man reads those too and their pages become the COMMANDS
# section of the one manual page.
cmake_minimum_required(VERSION 3.25)

foreach(var PROGRAM HELP2MAN OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ManPage.cmake needs -D${var}=...")
  endif()
endforeach()

set(summary "search the Flickr photo service and download its photos")
set(commands search download thumbnail)

# The help names the settings file under the user's home: with HOME set to "~"
# the page reads "~/.local/share/..." rather than the home of whoever built it.
set(ENV{HOME} "~")
unset(ENV{XDG_DATA_HOME})
unset(ENV{XDG_CONFIG_HOME})

cmake_path(GET OUT PARENT_PATH work)
file(MAKE_DIRECTORY "${work}")

function(run_help2man out)
  execute_process(
    COMMAND "${HELP2MAN}" --no-info --no-discard-stderr --name=${summary} ${ARGN} --output=${out} "${PROGRAM}"
    RESULT_VARIABLE status
    ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "help2man failed on ${PROGRAM} ${ARGN}:\n${errors}")
  endif()
endfunction()

set(include_text "[COMMANDS]\n")
foreach(command IN LISTS commands)
  set(page "${work}/framehaul-get-${command}.1")
  run_help2man("${page}" "--help-option=${command} --help")
  file(READ "${page}" text)
  # From a command's page: its synopsis line, then its description and options.
  string(REGEX MATCH "\n\\.SH SYNOPSIS\n\\.B [^\n]*\n([^\n]*)\n" synopsis "${text}")
  set(synopsis "${CMAKE_MATCH_1}")
  string(FIND "${text}" "\n.SH DESCRIPTION\n" start)
  if(start EQUAL -1 OR synopsis STREQUAL "")
    message(FATAL_ERROR "framehaul-get ${command} --help did not give help2man a usage line and a description")
  endif()
  math(EXPR start "${start} + 17")
  string(SUBSTRING "${text}" ${start} -1 body)
  # A section of its own would end the COMMANDS section: keep the command's
  # parts as paragraphs under its own subheading.
  string(REGEX REPLACE "\n\\.S[HS] [^\n]*" "\n.PP" body "${body}")
  string(APPEND include_text ".SS \"${command}\"\n.B framehaul\\-get\n${synopsis}\n.PP\n${body}\n")
  file(REMOVE "${page}")
endforeach()
string(APPEND include_text "\n[AUTHOR]\nWritten by Zenfara.\n\n[SEE ALSO]\nThe window program,\n.BR framehaul ,\ndoes the same search and download with thumbnails and a preview.\n")

set(include_file "${work}/framehaul-get.h2m")
file(WRITE "${include_file}" "${include_text}")
run_help2man("${OUT}" "--include=${include_file}")
file(REMOVE "${include_file}")
