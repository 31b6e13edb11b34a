# lorvane_library(<name> [EXECUTABLE] SOURCES <file>... [PUBLIC <dep>...] [PRIVATE <dep>...])
#
# Declares one library of src/ (or, with EXECUTABLE, one program) with its sources and what
# it uses: PUBLIC what its headers include or its callers need, PRIVATE what only its own
# sources use. Every library exports src/, so the compiler alone cannot tell when a file
# includes a header of a library its target does not depend on; the edges test
# (tests/build) reads the manifest written below and checks every file and every edge
# against the layers of src/CMakeLists.txt.
function(lorvane_library name)
  cmake_parse_arguments(PARSE_ARGV 1 L "EXECUTABLE" "" "SOURCES;PUBLIC;PRIVATE")
  if(L_UNPARSED_ARGUMENTS OR NOT L_SOURCES)
    message(FATAL_ERROR "lorvane_library(${name}): SOURCES, PUBLIC and PRIVATE lists only, "
      "got '${L_UNPARSED_ARGUMENTS}'")
  endif()
  if(L_EXECUTABLE)
    if(L_PUBLIC)
      message(FATAL_ERROR "lorvane_library(${name}): nothing links a program, so it has no "
        "PUBLIC dependencies")
    endif()
    add_executable(${name} ${L_SOURCES})
  else()
    add_library(${name} STATIC ${L_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  endif()
  target_link_libraries(${name} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE} lorvane_warnings)
  set_property(TARGET ${name} PROPERTY LORVANE_DECLARED TRUE)
  set_property(GLOBAL APPEND PROPERTY LORVANE_DECLARED_TARGETS ${name})
endfunction()

# Every target made in `dir` and the folders below it.
function(_lorvane_targets_below dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _lorvane_targets_below(${sub} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# lorvane_write_edges_manifest(<file> LAYERS <folder>... EXCEPTIONS <from>to>...
#                              PACKAGES <target=include regex>...)
# Writes `file`, the manifest the edges test reads: for every declared target its folder
# under src/, its sources and its PUBLIC and PRIVATE dependencies as the target really has
# them once src/ is configured (so an edge added by a stray target_link_libraries is
# checked too), the layers and their exceptions, how each package's headers are included,
# and any library or program of src/ made without lorvane_library.
function(lorvane_write_edges_manifest file)
  cmake_parse_arguments(PARSE_ARGV 1 M "" "" "LAYERS;EXCEPTIONS;PACKAGES")
  set(src ${PROJECT_SOURCE_DIR}/src)
  get_property(targets GLOBAL PROPERTY LORVANE_DECLARED_TARGETS)
  set(text "# Written by cmake/LorvaneLibrary.cmake; read by tests/build/CheckEdges.cmake.\n")
  string(APPEND text "set(EDGES_SOURCE_ROOT [==[${src}]==])\n")
  string(APPEND text "set(EDGES_LAYERS [==[${M_LAYERS}]==])\n")
  string(APPEND text "set(EDGES_EXCEPTIONS [==[${M_EXCEPTIONS}]==])\n")
  string(APPEND text "set(EDGES_PACKAGE_HEADERS [==[${M_PACKAGES}]==])\n")
  string(APPEND text "set(EDGES_TARGETS [==[${targets}]==])\n")
  foreach(target IN LISTS targets)
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH folder ${src} ${dir})
    get_target_property(sources ${target} SOURCES)
    set(files "")
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE)
      list(APPEND files ${source})
    endforeach()
    # A static library's PRIVATE dependencies reach its interface only as $<LINK_ONLY:...>.
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    get_target_property(linked ${target} LINK_LIBRARIES)
    set(public "")
    foreach(dep IN LISTS interface)
      if(dep AND NOT dep MATCHES "^\\$<")
        list(APPEND public ${dep})
      endif()
    endforeach()
    set(private "")
    foreach(dep IN LISTS linked)
      if(dep AND NOT dep MATCHES "^\\$<" AND NOT dep IN_LIST public)
        list(APPEND private ${dep})
      endif()
    endforeach()
    string(APPEND text "set(EDGES_${target}_FOLDER [==[${folder}]==])\n"
      "set(EDGES_${target}_SOURCES [==[${files}]==])\n"
      "set(EDGES_${target}_PUBLIC [==[${public}]==])\n"
      "set(EDGES_${target}_PRIVATE [==[${private}]==])\n")
  endforeach()
  _lorvane_targets_below(${src} made)
  set(undeclared "")
  foreach(target IN LISTS made)
    get_target_property(type ${target} TYPE)
    get_target_property(declared ${target} LORVANE_DECLARED)
    # Object libraries are the resources Qt compiles into a declared library.
    if(NOT declared AND NOT type MATCHES "OBJECT_LIBRARY|UTILITY")
      list(APPEND undeclared ${target})
    endif()
  endforeach()
  string(APPEND text "set(EDGES_UNDECLARED_TARGETS [==[${undeclared}]==])\n")
  file(GENERATE OUTPUT ${file} CONTENT "${text}")
endfunction()
