# How a source folder becomes its library and programs, and the configure step's check of them
# against the layer rule (cmake/layers.cmake, included first). Every target these functions
# make carries its folder (VESTREL_FOLDER) and is listed in VESTREL_TARGETS, which
# vestrel_check_layers walks.

# vestrel_register(TARGET): the target's folder under the root, and the target in the list the
# check walks.
function(vestrel_register target)
  file(RELATIVE_PATH path ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" folder "${path}")
  set_target_properties(${target} PROPERTIES VESTREL_FOLDER ${folder})
  set_property(GLOBAL APPEND PROPERTY VESTREL_TARGETS ${target})
endfunction()

# vestrel_library(NAME [DEPENDS lib...]): the static library of one source folder, made of
# every .cpp and .S file in it and its subfolders except the *_main.cpp files, which are
# programs.
function(vestrel_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.S)
  list(FILTER sources EXCLUDE REGEX "_main\\.cpp$")
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC vestrel_options ${ARG_DEPENDS})
  set_property(GLOBAL APPEND PROPERTY VESTREL_LIBRARIES ${name})
  vestrel_register(${name})
endfunction()

# vestrel_libraries_below(VARIABLE): every library built so far, that is every library of the
# layers below the calling folder (machine links all the chips this way, so a new chip folder
# joins without an edit here).
function(vestrel_libraries_below variable)
  get_property(libraries GLOBAL PROPERTY VESTREL_LIBRARIES)
  set(${variable} ${libraries} PARENT_SCOPE)
endfunction()

# vestrel_driver(NAME SOURCES... [DEPENDS lib...]): a tool or benchmark driver in build/bin.
function(vestrel_driver name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE vestrel_options ${ARG_DEPENDS})
  vestrel_register(${name})
endfunction()

# vestrel_drivers([DEPENDS lib...]): in tools/ and bench/, each NAME.cpp is the driver NAME
# and each folder NAME/ holding .cpp files is the driver NAME made of them; a folder with a
# CMakeLists.txt of its own is a library and is skipped.
function(vestrel_drivers)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB entries CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(entry IN LISTS entries)
    get_filename_component(name ${entry} NAME_WE)
    if(IS_DIRECTORY ${entry})
      file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${entry}/*.cpp)
      if(sources AND NOT EXISTS ${entry}/CMakeLists.txt)
        vestrel_driver(${name} ${sources} DEPENDS ${ARG_DEPENDS})
      endif()
    elseif(entry MATCHES "\\.cpp$")
      vestrel_driver(${name} ${entry} DEPENDS ${ARG_DEPENDS})
    endif()
  endforeach()
endfunction()

# vestrel_program(NAME SOURCE [DEPENDS lib...]): one program in build/bin.
function(vestrel_program name source)
  vestrel_driver(${name} ${source} ${ARGN})
endfunction()

# Adds every folder of the layers, bottom first, that has a CMakeLists.txt.
function(vestrel_add_folders)
  foreach(folder IN LISTS VESTREL_FOLDERS)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${folder}/CMakeLists.txt)
      add_subdirectory(${folder})
    endif()
  endforeach()
endfunction()

# The folders of the root that hold sources (a CMakeLists.txt, .cpp, .h or .S file anywhere in
# them) but would not be built: no layer names them, or a layer does but they have no
# CMakeLists.txt. Hidden folders, the other folders of the rule and build trees are skipped.
function(vestrel_unbuilt_folders result)
  set(unbuilt "")
  file(GLOB entries LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/*)
  foreach(entry IN LISTS entries)
    get_filename_component(folder ${entry} NAME)
    if(NOT IS_DIRECTORY ${entry} OR folder MATCHES "^\\." OR folder IN_LIST VESTREL_OTHER_FOLDERS
       OR entry STREQUAL CMAKE_BINARY_DIR OR EXISTS ${entry}/CMakeCache.txt OR IS_DIRECTORY ${entry}/CMakeFiles)
      continue()
    endif()
    if(folder IN_LIST VESTREL_FOLDERS)
      if(EXISTS ${entry}/CMakeLists.txt)
        continue()
      endif()
      set(reason "has no CMakeLists.txt")
    else()
      set(reason "is named by no layer of cmake/layers.cmake")
    endif()
    file(GLOB_RECURSE sources ${entry}/CMakeLists.txt ${entry}/*.cpp ${entry}/*.h ${entry}/*.S)
    if(sources)
      list(APPEND unbuilt "folder ${folder}/ holds sources but ${reason}, so it would not be built")
    endif()
  endforeach()
  set(${result} ${unbuilt} PARENT_SCOPE)
endfunction()

# Fails the configure step on every target that links one of our libraries its layer may not
# use or waits (add_dependencies) for one of our targets it may not, and on every folder of
# sources left unbuilt; each is named.
function(vestrel_check_layers)
  vestrel_unbuilt_folders(faults)
  get_property(targets GLOBAL PROPERTY VESTREL_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(folder ${target} VESTREL_FOLDER)
    get_target_property(links ${target} LINK_LIBRARIES)
    get_target_property(waits ${target} MANUALLY_ADDED_DEPENDENCIES)
    foreach(kind IN ITEMS links waits)
      foreach(used IN LISTS ${kind})
        if(NOT TARGET ${used} OR NOT used IN_LIST targets)
          continue()
        endif()
        get_target_property(usedFolder ${used} VESTREL_FOLDER)
        if(kind STREQUAL "links")
          vestrel_layer_allows(${folder} ${usedFolder} allowed)
          set(verb "links")
        else()
          vestrel_build_allows(${folder} ${usedFolder} allowed)
          set(verb "is built after")
        endif()
        if(NOT allowed)
          list(APPEND faults "${target} (${folder}/) ${verb} ${used} (${usedFolder}/), which its layer may not use")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "the layer rule (cmake/layers.cmake) is broken:\n  ${text}")
  endif()
endfunction()
