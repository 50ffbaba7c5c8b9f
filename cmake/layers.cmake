# The layers of the source folders and the one rule of which folder may use which. Both the
# link check of the configure step (vestrel_check_layers in cmake/libraries.cmake) and the
# include check (tests/layers/check_includes.cmake) take the rule from here.

# The layers, bottom first; each element holds the folders of one layer.
set(VESTREL_LAYERS
  "bus platform"                   # the bottom: memories, the system bus; the host's services
  "sh2 m68k vdp2 vdp1 cd sound"    # the chips
  "video"                          # the picture of the two video chips, composed
  "machine"                        # the machine object, power-on, frame loop, SCU, SMPC
  "display update loader"          # the front ends
  "tools bench")                   # drivers, the headless session, benchmarks

# The uses allowed inside one layer, FROM>TO: the VDP1's renderer reads the VDP2's registers and
# colour cache, the sound chip owns its 68000, the loader runs the update check, and the
# benchmarks run the headless session of tools/.
set(VESTREL_LAYER_EDGES "vdp1>vdp2" "sound>m68k" "loader>update" "bench>tools")

# The build uses that are no links, FROM>TO: a target of FROM is built only after targets of TO
# (add_dependencies) without linking them. The loader carries programs built in tools/ (the
# joystick tool and the disc image tools) as resources and writes them out on request.
set(VESTREL_BUILD_EDGES "loader>tools")

# The folders of the root that are no layer's: the build's own modules, the scripts and the
# tests. Any other folder holding sources must be named by a layer (vestrel_check_layers).
set(VESTREL_OTHER_FOLDERS cmake scripts tests)

# Every folder, bottom first.
set(VESTREL_FOLDERS)
foreach(layer IN LISTS VESTREL_LAYERS)
  string(REPLACE " " ";" folders "${layer}")
  list(APPEND VESTREL_FOLDERS ${folders})
endforeach()

# vestrel_layer_of(FOLDER RESULT): the layer's index, bottom 0, or -1 for no layer's folder.
function(vestrel_layer_of folder result)
  set(index 0)
  foreach(layer IN LISTS VESTREL_LAYERS)
    string(REPLACE " " ";" folders "${layer}")
    if(folder IN_LIST folders)
      set(${result} ${index} PARENT_SCOPE)
      return()
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${result} -1 PARENT_SCOPE)
endfunction()

# vestrel_layer_allows(FROM TO RESULT): whether folder FROM may link or include folder TO: its
# own folder, any folder of a layer below, or a use named in VESTREL_LAYER_EDGES.
function(vestrel_layer_allows from to result)
  vestrel_layer_of(${from} fromLayer)
  vestrel_layer_of(${to} toLayer)
  if(from STREQUAL to OR "${from}>${to}" IN_LIST VESTREL_LAYER_EDGES)
    set(${result} TRUE PARENT_SCOPE)
  elseif(fromLayer GREATER toLayer AND toLayer GREATER_EQUAL 0)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

# vestrel_build_allows(FROM TO RESULT): whether a target of folder FROM may wait for one of
# folder TO: where it may link it, or a build use named in VESTREL_BUILD_EDGES.
function(vestrel_build_allows from to result)
  vestrel_layer_allows(${from} ${to} allowed)
  if(allowed OR "${from}>${to}" IN_LIST VESTREL_BUILD_EDGES)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()
