# The edges check on a small tree of its own with one fault planted, so each kind of
# fault is shown to be caught, and the clean tree to pass:
#
#   cmake -DCASE=<case> -DWORK=<folder> -DCHECKER=<CheckEdges.cmake> -P EdgesFixture.cmake
#
# The tree: util < audio < settings < playback < app, ui/ folders over util, settings and
# playback, a program in app/, and one named exception (playback/ui on settings/ui). The
# script fails unless the check's answer is exactly the one expected for CASE.
cmake_minimum_required(VERSION 3.25)

set(root "${WORK}/${CASE}")
file(REMOVE_RECURSE "${root}")
set(src "${root}/src")

# Files: path under src/, then its includes.
function(source path)
  set(text "// fixture\n")
  foreach(included IN LISTS ARGN)
    string(APPEND text "#include \"${included}\"\n")
  endforeach()
  file(WRITE "${src}/${path}" "${text}")
endfunction()

set(targets lorvane_util lorvane_util_ui lorvane_audio lorvane_settings lorvane_settings_ui
  lorvane_playback lorvane_playback_ui lorvane_app lorvane)
set(lorvane_util_FOLDER util)
set(lorvane_util_SOURCES util/Text.h util/Text.cpp)
set(lorvane_util_ui_FOLDER util/ui)
set(lorvane_util_ui_SOURCES util/ui/Label.h util/ui/Label.cpp)
set(lorvane_util_ui_PUBLIC lorvane_util Qt6::Widgets)
set(lorvane_audio_FOLDER audio)
set(lorvane_audio_SOURCES audio/Stream.h audio/Stream.cpp)
set(lorvane_audio_PUBLIC lorvane_util)
set(lorvane_audio_PRIVATE Sound::Sound)
set(lorvane_settings_FOLDER settings)
set(lorvane_settings_SOURCES settings/Store.h settings/Store.cpp)
set(lorvane_settings_PRIVATE lorvane_util)
set(lorvane_settings_ui_FOLDER settings/ui)
set(lorvane_settings_ui_SOURCES settings/ui/Dialog.h settings/ui/Dialog.cpp)
set(lorvane_settings_ui_PUBLIC Qt6::Widgets lorvane_settings)
set(lorvane_settings_ui_PRIVATE lorvane_util_ui)
set(lorvane_playback_FOLDER playback)
set(lorvane_playback_SOURCES playback/State.h playback/State.cpp)
set(lorvane_playback_PRIVATE lorvane_audio)
set(lorvane_playback_ui_FOLDER playback/ui)
set(lorvane_playback_ui_SOURCES playback/ui/View.h playback/ui/View.cpp)
set(lorvane_playback_ui_PUBLIC Qt6::Widgets lorvane_playback)
set(lorvane_playback_ui_PRIVATE lorvane_settings_ui lorvane_util_ui lorvane_settings)
set(lorvane_app_FOLDER app)
set(lorvane_app_SOURCES app/Window.h app/Window.cpp)
set(lorvane_app_PUBLIC Qt6::Widgets lorvane_playback_ui lorvane_settings_ui)
set(lorvane_FOLDER app)
set(lorvane_SOURCES app/main.cpp)
set(lorvane_PRIVATE lorvane_app)
set(layers util audio settings playback app)
set(exceptions "lorvane_playback_ui>lorvane_settings_ui")
set(undeclared "")
set(packages "Sound::Sound=^sound/")

source(util/Text.h)
source(util/Text.cpp util/Text.h)
source(util/ui/Label.h util/Text.h)
source(util/ui/Label.cpp util/ui/Label.h)
source(audio/Stream.h util/Text.h)
source(audio/Stream.cpp audio/Stream.h sound/sound.h)
source(settings/Store.h)
source(settings/Store.cpp settings/Store.h util/Text.h)
source(settings/ui/Dialog.h settings/Store.h)
# util through util/ui's PUBLIC edge; a neighbour named without its folder.
source(settings/ui/Dialog.cpp Dialog.h util/ui/Label.h util/Text.h)
source(playback/State.h)
source(playback/State.cpp playback/State.h audio/Stream.h)
source(playback/ui/View.h playback/State.h)
source(playback/ui/View.cpp playback/ui/View.h settings/ui/Dialog.h util/ui/Label.h)
source(app/Window.h playback/ui/View.h)
source(app/Window.cpp app/Window.h settings/ui/Dialog.h)
source(app/main.cpp app/Window.h)

# The planted fault and what the check must say about it.
if(CASE STREQUAL "clean")
  set(expected "")
elseif(CASE STREQUAL "include_without_dependency")
  source(settings/Store.cpp settings/Store.h util/Text.h audio/Stream.h)
  set(expected "src/settings/Store.cpp includes \"audio/Stream.h\" of lorvane_audio, which \
lorvane_settings does not depend on")
elseif(CASE STREQUAL "include_through_private_of_dependency")
  # playback has audio only PRIVATE, so playback/ui does not reach it.
  source(playback/ui/View.cpp playback/ui/View.h audio/Stream.h)
  set(expected "src/playback/ui/View.cpp includes \"audio/Stream.h\" of lorvane_audio, which \
lorvane_playback_ui does not depend on")
elseif(CASE STREQUAL "package_without_dependency")
  # audio has the package only PRIVATE, so playback does not reach it.
  source(playback/State.cpp playback/State.h audio/Stream.h sound/sound.h)
  set(expected "src/playback/State.cpp includes <sound/sound.h> of the package Sound::Sound, \
which lorvane_playback does not depend on")
elseif(CASE STREQUAL "package_list_run_together")
  # A list passed on as one argument keeps its separators escaped: it must not pass as
  # one entry that matches nothing.
  set(packages "Sound::Sound=^sound/\\;Other::Other=^other/")
  set(expected "the package entry 'Sound::Sound=\\^sound/,Other::Other=\\^other/' is not one")
elseif(CASE STREQUAL "header_on_private_dependency")
  source(settings/Store.h util/Text.h)
  set(expected "header src/settings/Store.h includes \"util/Text.h\" of lorvane_util, which \
lorvane_settings has only PRIVATE")
elseif(CASE STREQUAL "logic_links_widgets")
  list(APPEND lorvane_audio_PRIVATE Qt6::Widgets)
  set(expected "lorvane_audio \\(src/audio\\) links Qt6::Widgets")
elseif(CASE STREQUAL "ui_on_ui")
  set(exceptions "")
  set(expected "lorvane_playback_ui \\(src/playback/ui\\) depends on lorvane_settings_ui \
\\(src/settings/ui\\): a ui/ folder on another")
elseif(CASE STREQUAL "lower_layer_on_higher")
  list(APPEND lorvane_audio_PRIVATE lorvane_settings)
  set(expected "lorvane_audio \\(src/audio\\) depends on lorvane_settings \\(src/settings\\): a \
lower layer on a higher")
elseif(CASE STREQUAL "ui_on_higher_logic")
  list(APPEND lorvane_settings_ui_PRIVATE lorvane_playback)
  set(expected "lorvane_settings_ui \\(src/settings/ui\\) depends on lorvane_playback \
\\(src/playback\\): a lower layer on a higher")
elseif(CASE STREQUAL "logic_on_ui")
  list(APPEND lorvane_settings_PRIVATE lorvane_util_ui)
  set(expected "lorvane_settings \\(src/settings\\) depends on lorvane_util_ui \\(src/util/ui\\): \
a logic library on a ui/ library")
elseif(CASE STREQUAL "file_in_no_library")
  source(audio/Stray.cpp audio/Stream.h)
  set(expected "src/audio/Stray.cpp is in no library's SOURCES")
elseif(CASE STREQUAL "target_without_helper")
  set(undeclared lorvane_extra)
  set(expected "lorvane_extra is made in src/ without lorvane_library")
elseif(CASE STREQUAL "folder_in_no_layer")
  list(REMOVE_ITEM layers audio)
  set(expected "lorvane_audio \\(src/audio\\): folder audio is in no layer")
elseif(CASE STREQUAL "stale_exception")
  list(REMOVE_ITEM lorvane_playback_ui_PRIVATE lorvane_settings_ui)
  source(playback/ui/View.cpp playback/ui/View.h util/ui/Label.h)
  set(expected "the layer exception lorvane_playback_ui>lorvane_settings_ui names no declared \
dependency")
else()
  message(FATAL_ERROR "no fixture case '${CASE}'")
endif()

set(manifest "set(EDGES_SOURCE_ROOT [==[${src}]==])\n")
string(APPEND manifest "set(EDGES_LAYERS [==[${layers}]==])\n"
  "set(EDGES_EXCEPTIONS [==[${exceptions}]==])\n"
  "set(EDGES_PACKAGE_HEADERS [==[${packages}]==])\n" "set(EDGES_TARGETS [==[${targets}]==])\n"
  "set(EDGES_UNDECLARED_TARGETS [==[${undeclared}]==])\n")
foreach(target IN LISTS targets)
  list(TRANSFORM ${target}_SOURCES PREPEND "${src}/")
  string(APPEND manifest "set(EDGES_${target}_FOLDER [==[${${target}_FOLDER}]==])\n"
    "set(EDGES_${target}_SOURCES [==[${${target}_SOURCES}]==])\n"
    "set(EDGES_${target}_PUBLIC [==[${${target}_PUBLIC}]==])\n"
    "set(EDGES_${target}_PRIVATE [==[${${target}_PRIVATE}]==])\n")
endforeach()
file(WRITE "${root}/manifest.cmake" "${manifest}")

execute_process(COMMAND "${CMAKE_COMMAND}" "-DMANIFEST=${root}/manifest.cmake" -P "${CHECKER}"
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(said "${out}${err}")
string(REGEX MATCHALL "edge fault:[^\n]*" faults "${said}")
list(LENGTH faults fault_count)
if(expected STREQUAL "")
  if(NOT result EQUAL 0 OR fault_count GREATER 0)
    message(FATAL_ERROR "the clean tree was refused:\n${said}")
  endif()
else()
  if(result EQUAL 0)
    message(FATAL_ERROR "case ${CASE}: the check passed a planted fault:\n${said}")
  endif()
  if(NOT fault_count EQUAL 1 OR NOT faults MATCHES "^edge fault: ${expected}")
    message(FATAL_ERROR "case ${CASE}: expected the one fault\n  ${expected}\ngot:\n${said}")
  endif()
endif()
message(STATUS "case ${CASE}: ${faults}")
