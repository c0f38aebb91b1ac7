# Builds the handbook's content packages bkdata/ii|dd|hh|mm<key>.dat from
# the readable sources, with bkpack. Run with cmake -P and:
#   BKPACK DRAWFIGURES MKCONTENT   the tools
#   MKTABLES                       the Paradox table maker (may be empty:
#                                  then no dd packages are made)
#   CONTENT                        sample/handbook/content
#   WORK                           a scratch folder
#   OUT                            the application folder's bkdata folder
#
# Pictures and data tables are scrambled with the product key. Entry
# methods alternate between books so that both EC2 and ECS entries ship;
# hh2.dat holds cylw.txt twice (an older one-level version first, so the
# current one wins).
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}${err}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/figures ${OUT})
run(${DRAWFIGURES} ${WORK}/figures)

file(STRINGS ${CONTENT}/contents.csv lines)
list(REMOVE_AT lines 0)
set(keys)
foreach(line IN LISTS lines)
  # The fields are split at every comma: a quoted field is not read here.
  if(line MATCHES "\"")
    message(FATAL_ERROR "contents.csv: a quoted field in: ${line}")
  endif()
  string(REPLACE "," ";" f "${line}")
  list(GET f 0 key)
  list(GET f 1 kind)
  list(GET f 2 name)
  list(APPEND keys ${key})
  if(kind STREQUAL "table")
    file(MAKE_DIRECTORY ${WORK}/hh${key} ${WORK}/dd${key})
    # The bearing table carries its drawing in a picture column.
    set(titles_extra)
    set(tables_extra)
    if(name STREQUAL "sgqzc")
      set(titles_extra --extra 简图)
      set(tables_extra --graphic 简图=${WORK}/figures/sgqt_s.bmp)
    endif()
    run(${MKCONTENT} titles ${titles_extra} ${CONTENT}/tables/${name}.csv ${WORK}/hh${key}/${name}.txt)
    if(MKTABLES)
      run(${MKTABLES} ${CONTENT}/tables/${name}.csv ${WORK}/dd${key} ${tables_extra})
    endif()
  elseif(kind STREQUAL "page")
    file(MAKE_DIRECTORY ${WORK}/mm${key})
    run(${MKCONTENT} page ${CONTENT}/pages/${name}.html ${WORK}/figures ${WORK}/mm${key}/${name}.mht)
  elseif(kind STREQUAL "picture" OR kind STREQUAL "attached")
    file(MAKE_DIRECTORY ${WORK}/ii${key})
    if(EXISTS ${WORK}/figures/${name}.jpg)
      file(COPY ${WORK}/figures/${name}.jpg DESTINATION ${WORK}/ii${key})
    elseif(EXISTS ${WORK}/figures/${name}.bmp)
      file(COPY ${WORK}/figures/${name}.bmp DESTINATION ${WORK}/ii${key})
    else()
      message(FATAL_ERROR "no figure drawn for ${name}")
    endif()
  else()
    message(FATAL_ERROR "unknown content kind ${kind} in contents.csv")
  endif()
endforeach()
list(REMOVE_DUPLICATES keys)

# The older, one-level column titles of the coarse thread table.
file(MAKE_DIRECTORY ${WORK}/older)
run(${MKCONTENT} titles --flat ${CONTENT}/tables/cylw.csv ${WORK}/older/cylw.txt)

foreach(key IN LISTS keys)
  math(EXPR odd "${key} % 2")
  foreach(kind ii dd hh mm)
    file(GLOB entries ${WORK}/${kind}${key}/*)
    list(SORT entries)
    if(NOT entries)
      file(REMOVE ${OUT}/${kind}${key}.dat)
      continue()
    endif()
    set(args)
    if((kind STREQUAL "ii" AND odd) OR (kind STREQUAL "dd" AND NOT odd) OR
       (kind STREQUAL "mm" AND NOT odd) OR (kind STREQUAL "hh" AND key STREQUAL "3"))
      list(APPEND args --ecs)
    endif()
    if(kind STREQUAL "ii" OR kind STREQUAL "dd")
      list(APPEND args --scramble)
    endif()
    if(kind STREQUAL "hh" AND key STREQUAL "2")
      list(PREPEND entries ${WORK}/older/cylw.txt=cylw.txt)
    endif()
    run(${BKPACK} create ${OUT}/${kind}${key}.dat --title "handbook ${kind}${key}" ${args} ${entries})
  endforeach()
endforeach()
# The user catalogue's column-title package ships empty.
run(${BKPACK} create ${OUT}/hh88.dat --title "handbook hh88")
