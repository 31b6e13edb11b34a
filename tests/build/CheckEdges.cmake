# Checks every library of src/ against the manifest cmake/LorvaneLibrary.cmake writes:
#
#   cmake -DMANIFEST=<build>/edges/manifest.cmake -P CheckEdges.cmake
#
# Every library exports all of src/, so a file compiles even when it includes a header of a
# library its target does not depend on, and links as long as something else happens to
# bring that library in. This check refuses
# - an include of a Lorvane library's header from a target that does not depend on that
#   library, directly or through a PUBLIC dependency of a dependency;
# - a header including another library's header while its target has that library only
#   PRIVATE (whoever includes the header gets it without the library);
# - an include of a package's header (EDGES_PACKAGE_HEADERS) from a target that does not
#   depend on that package, directly or through a PUBLIC dependency of a dependency (a
#   header used only inside its library may include a PRIVATE package);
# - a logic library (src/X, not X/ui, X/cli or app) linking Qt Widgets;
# - a declared dependency against the layers: a lower layer on a higher, a logic library
#   on a ui/ or cli/ library, a ui/ folder on another one but util/ui; the edges named in
#   EDGES_EXCEPTIONS are let through while they exist;
# - a file of src/ no target lists, a target of src/ not made with lorvane_library, a
#   folder in no layer: what the check cannot see.
# It reads the files as they are now, so an include added since the last configuration
# counts. Each fault is one line starting with "edge fault:" (and holds no ";"); any fault
# fails the script.
cmake_minimum_required(VERSION 3.25)

if(NOT MANIFEST OR NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "CheckEdges: no manifest at '${MANIFEST}'; configure the build first")
endif()
include("${MANIFEST}")

set(report "")
set(fault_count 0)
function(edge_fault text)
  set(report "${report}edge fault: ${text}\n" PARENT_SCOPE)
  math(EXPR count "${fault_count} + 1")
  set(fault_count ${count} PARENT_SCOPE)
endfunction()

# The place of a target: its folder's layer (index in EDGES_LAYERS, -1 for none) and kind:
# logic, ui, cli, or top (the last layer: the program's own folder).
list(LENGTH EDGES_LAYERS layer_count)
math(EXPR top_layer "${layer_count} - 1")
foreach(target IN LISTS EDGES_TARGETS)
  set(folder "${EDGES_${target}_FOLDER}")
  string(REPLACE "/" ";" parts "${folder}")
  if(folder STREQUAL "")
    set(parts "(src/ itself)")
  endif()
  list(GET parts 0 top)
  list(FIND EDGES_LAYERS "${top}" layer)
  set(kind logic)
  list(LENGTH parts depth)
  if(depth GREATER 1)
    list(GET parts 1 second)
    if(second MATCHES "^(ui|cli)$")
      set(kind ${second})
    endif()
  endif()
  if(layer EQUAL top_layer)
    set(kind top)
  endif()
  set(layer_${target} ${layer})
  set(kind_${target} ${kind})
  if(layer EQUAL -1)
    edge_fault("${target} (src/${folder}): folder ${top} is in no layer of LORVANE_LAYERS \
(src/CMakeLists.txt)")
  endif()
endforeach()
list(GET EDGES_LAYERS 0 ground)
set(ground_ui "${ground}/ui")

# The targets `start` reaches: themselves and, from each, its PUBLIC dependencies.
function(public_closure out)
  set(seen "")
  set(queue ${ARGN})
  while(queue)
    list(POP_FRONT queue target)
    if(target IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${target})
    if(target IN_LIST EDGES_TARGETS)
      list(APPEND queue ${EDGES_${target}_PUBLIC})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Facts about a file are kept under a digest of its path, which may hold characters a
# variable reference may not.
# Which target each header belongs to, by the name it is included as: its path under src/,
# or for a generated one, its target's folder and its file name.
set(checked_files "")
foreach(target IN LISTS EDGES_TARGETS)
  foreach(file IN LISTS EDGES_${target}_SOURCES)
    string(MD5 key "${file}")
    if(DEFINED listed_${key})
      edge_fault("${file} is listed by ${listed_${key}} and ${target}")
      continue()
    endif()
    set(listed_${key} ${target})
    if(NOT file MATCHES "\\.(h|hpp|cpp|cc)$")
      continue()
    endif()
    cmake_path(IS_PREFIX EDGES_SOURCE_ROOT "${file}" NORMALIZE under_src)
    if(under_src)
      file(RELATIVE_PATH name "${EDGES_SOURCE_ROOT}" "${file}")
    else()
      cmake_path(GET file FILENAME leaf)
      set(name "${EDGES_${target}_FOLDER}/${leaf}")
    endif()
    set(owner_${name} ${target})
    set(shown_${key} "src/${name}")
    list(APPEND checked_files "${file}")
  endforeach()
endforeach()

# Files no target lists are compiled by nobody or escape the check.
file(GLOB_RECURSE present LIST_DIRECTORIES false "${EDGES_SOURCE_ROOT}/*.h"
  "${EDGES_SOURCE_ROOT}/*.hpp" "${EDGES_SOURCE_ROOT}/*.cpp" "${EDGES_SOURCE_ROOT}/*.cc")
foreach(file IN LISTS present)
  string(MD5 key "${file}")
  if(NOT DEFINED listed_${key})
    file(RELATIVE_PATH name "${EDGES_SOURCE_ROOT}" "${file}")
    edge_fault("src/${name} is in no library's SOURCES, so nothing checks its includes")
  endif()
endforeach()

foreach(target IN LISTS EDGES_UNDECLARED_TARGETS)
  edge_fault("${target} is made in src/ without lorvane_library, so its edges go unchecked")
endforeach()

# Packages: "target=regular expression" each.
set(packages "")
foreach(entry IN LISTS EDGES_PACKAGE_HEADERS)
  if(NOT entry MATCHES "^([^=]+)=([^=]+)$")
    string(REGEX REPLACE "[\\;]+" "," shown "${entry}")
    edge_fault("the package entry '${shown}' is not one target=regular expression")
    continue()
  endif()
  list(APPEND packages "${CMAKE_MATCH_1}")
  set(pattern_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()

# Includes.
set(include_count 0)
set(package_include_count 0)
foreach(target IN LISTS EDGES_TARGETS)
  public_closure(reach_${target} ${EDGES_${target}_PUBLIC} ${EDGES_${target}_PRIVATE})
  public_closure(public_reach_${target} ${EDGES_${target}_PUBLIC})
endforeach()
foreach(file IN LISTS checked_files)
  if(NOT EXISTS "${file}")
    continue()
  endif()
  string(MD5 key "${file}")
  set(target ${listed_${key}})
  cmake_path(GET file PARENT_PATH dir)
  file(RELATIVE_PATH dir_name "${EDGES_SOURCE_ROOT}" "${dir}")
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" included
      "${line}")
    # A name without a folder may be a neighbour in the same folder.
    if(NOT DEFINED owner_${included} AND DEFINED owner_${dir_name}/${included})
      set(included "${dir_name}/${included}")
    endif()
    if(NOT DEFINED owner_${included})
      foreach(package IN LISTS packages)
        if(included MATCHES "${pattern_${package}}")
          math(EXPR package_include_count "${package_include_count} + 1")
          if(NOT package IN_LIST reach_${target})
            edge_fault("${shown_${key}} includes <${included}> of the package ${package}, \
which ${target} does not depend on (directly or through a PUBLIC dependency of a dependency)")
          endif()
          break()
        endif()
      endforeach()
      continue()
    endif()
    math(EXPR include_count "${include_count} + 1")
    set(owner ${owner_${included}})
    if(owner STREQUAL target)
      continue()
    endif()
    if(NOT owner IN_LIST reach_${target})
      edge_fault("${shown_${key}} includes \"${included}\" of ${owner}, which ${target} does \
not depend on (directly or through a PUBLIC dependency of a dependency)")
    elseif(file MATCHES "\\.(h|hpp)$" AND NOT owner IN_LIST public_reach_${target})
      edge_fault("header ${shown_${key}} includes \"${included}\" of ${owner}, which \
${target} has only PRIVATE: whoever includes the header needs ${owner} PUBLIC")
    endif()
  endforeach()
endforeach()

# Declared dependencies against the layers.
set(edge_count 0)
set(exceptions_used "")
foreach(target IN LISTS EDGES_TARGETS)
  set(from "${target} (src/${EDGES_${target}_FOLDER})")
  foreach(dep IN LISTS EDGES_${target}_PUBLIC EDGES_${target}_PRIVATE)
    if(dep MATCHES "^Qt6?::Widgets$")
      math(EXPR edge_count "${edge_count} + 1")
      if(kind_${target} STREQUAL "logic")
        edge_fault("${from} links ${dep}: a logic library has no widgets (only ui/ folders \
and app/ link them)")
      endif()
      continue()
    endif()
    if(NOT dep IN_LIST EDGES_TARGETS)
      continue()
    endif()
    math(EXPR edge_count "${edge_count} + 1")
    if(EDGES_${target}_FOLDER STREQUAL EDGES_${dep}_FOLDER)
      continue()  # a program on the library of its own folder
    endif()
    if("${target}>${dep}" IN_LIST EDGES_EXCEPTIONS)
      list(APPEND exceptions_used "${target}>${dep}")
      continue()
    endif()
    set(to "${dep} (src/${EDGES_${dep}_FOLDER})")
    if(layer_${target} EQUAL -1 OR layer_${dep} EQUAL -1)
      continue()  # said above
    endif()
    if(layer_${dep} GREATER layer_${target})
      list(GET EDGES_LAYERS ${layer_${target}} low)
      list(GET EDGES_LAYERS ${layer_${dep}} high)
      edge_fault("${from} depends on ${to}: a lower layer on a higher (${low} lies below \
${high})")
    elseif(kind_${dep} MATCHES "^(ui|cli)$")
      if(kind_${target} STREQUAL "logic")
        edge_fault("${from} depends on ${to}: a logic library on a ${kind_${dep}}/ library")
      elseif(kind_${target} MATCHES "^(ui|cli)$" AND NOT EDGES_${dep}_FOLDER STREQUAL ground_ui)
        edge_fault("${from} depends on ${to}: a ${kind_${target}}/ folder on another ui/ or \
cli/ folder (only ${ground_ui} is under them all)")
      endif()
    endif()
  endforeach()
endforeach()
foreach(exception IN LISTS EDGES_EXCEPTIONS)
  if(NOT exception IN_LIST exceptions_used)
    edge_fault("the layer exception ${exception} names no declared dependency any more: \
remove it from LORVANE_LAYER_EXCEPTIONS")
  endif()
endforeach()

list(LENGTH EDGES_TARGETS target_count)
list(LENGTH checked_files file_count)
message(STATUS "Edges: ${target_count} libraries and programs, ${edge_count} declared edges, \
${include_count} includes of Lorvane headers and ${package_include_count} of package headers in \
${file_count} files checked")
if(fault_count GREATER 0)
  message(NOTICE "${report}")
  message(FATAL_ERROR "${fault_count} edge faults")
endif()
