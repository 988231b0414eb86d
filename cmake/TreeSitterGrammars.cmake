# The tree-sitter runtime and the grammars come from npm as C sources
# (third_party/grammars, pinned by its lockfile) and build as static libraries.
set(TS_NODE_MODULES "${PROJECT_SOURCE_DIR}/third_party/grammars/node_modules"
    CACHE PATH "node_modules folder holding the tree-sitter runtime and grammar packages")
if(NOT EXISTS "${TS_NODE_MODULES}/tree-sitter/vendor/tree-sitter/lib/src/lib.c")
  message(FATAL_ERROR "tree-sitter sources missing: run scripts/install.sh (npm ci in third_party/grammars)")
endif()

set(_ts_lib "${TS_NODE_MODULES}/tree-sitter/vendor/tree-sitter/lib")

# The runtime and the grammars take none of our flags (no sanitizer, no
# warnings) and are compiled at -O2 whatever the build type, so one build's
# grammar libraries serve any other: a second build can link those of a
# first one instead of compiling them again (scripts/test.sh does this for
# the sanitizer build).
set(QB_GRAMMARS_FROM "" CACHE PATH
    "Build folder of another build whose tree-sitter grammar libraries are linked instead of compiled")

# A grammar library the folder lacks (one added since it was built) is
# compiled here; the runtime must be there.
function(ts_library name)                       # further arguments: sources
  set(archive "${QB_GRAMMARS_FROM}/${CMAKE_STATIC_LIBRARY_PREFIX}${name}${CMAKE_STATIC_LIBRARY_SUFFIX}")
  if(QB_GRAMMARS_FROM AND NOT EXISTS "${archive}" AND name STREQUAL "tree_sitter")
    message(FATAL_ERROR "QB_GRAMMARS_FROM: ${archive} is missing; build ${QB_GRAMMARS_FROM} first")
  endif()
  if(QB_GRAMMARS_FROM AND EXISTS "${archive}")
    add_library(${name} STATIC IMPORTED GLOBAL)
    set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${archive}")
  else()
    add_library(${name} STATIC ${ARGN})
    target_compile_options(${name} PRIVATE -w -O2)
  endif()
endfunction()

# The runtime's parse stack releases and merges its nodes by recursion, one
# level per node of a chain, and a deep enough ambiguous parse overflows the
# thread's stack. Its stack.c is copied with those two functions replaced by
# loops (cmake/tree_sitter/*.c), so the runtime is always compiled here,
# never taken from QB_GRAMMARS_FROM.
function(ts_replace_function text_var name replacement)
  set(text "${${text_var}}")
  string(FIND "${text}" "static void ${name}(" begin)
  if(begin EQUAL -1)
    message(FATAL_ERROR "tree-sitter runtime: ${name} not found in stack.c; check cmake/tree_sitter/${name}.c")
  endif()
  string(SUBSTRING "${text}" ${begin} -1 rest)
  string(FIND "${rest}" "\n}\n" length)
  math(EXPR after "${begin} + ${length} + 3")
  string(SUBSTRING "${text}" 0 ${begin} head)
  string(SUBSTRING "${text}" ${after} -1 tail)
  file(READ "${replacement}" body)
  set(${text_var} "${head}${body}${tail}" PARENT_SCOPE)
endfunction()

set(_ts_patched "${CMAKE_CURRENT_BINARY_DIR}/tree_sitter_runtime")
file(READ "${_ts_lib}/src/stack.c" _ts_stack)
foreach(name stack_node_release stack_node_add_link)
  ts_replace_function(_ts_stack ${name} "${CMAKE_CURRENT_LIST_DIR}/tree_sitter/${name}.c")
endforeach()
file(CONFIGURE OUTPUT "${_ts_patched}/stack.c" CONTENT "${_ts_stack}" @ONLY)
file(READ "${_ts_lib}/src/lib.c" _ts_unity)
string(REPLACE "#include \"./" "#include \"${_ts_lib}/src/" _ts_unity "${_ts_unity}")
string(REPLACE "${_ts_lib}/src/stack.c" "${_ts_patched}/stack.c" _ts_unity "${_ts_unity}")
file(CONFIGURE OUTPUT "${_ts_patched}/lib.c" CONTENT "${_ts_unity}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${_ts_lib}/src/stack.c" "${_ts_lib}/src/lib.c"
             "${CMAKE_CURRENT_LIST_DIR}/tree_sitter/stack_node_release.c"
             "${CMAKE_CURRENT_LIST_DIR}/tree_sitter/stack_node_add_link.c")

add_library(tree_sitter STATIC "${_ts_patched}/lib.c")
target_compile_options(tree_sitter PRIVATE -w -O2)
target_include_directories(tree_sitter SYSTEM PUBLIC "${_ts_lib}/include"
                                          PRIVATE "${_ts_lib}/src" "${_ts_lib}/src/wasm")
target_compile_definitions(tree_sitter PRIVATE _POSIX_C_SOURCE=200112L _DEFAULT_SOURCE)
set_target_properties(tree_sitter PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)

add_library(ts_grammars INTERFACE)
target_link_libraries(ts_grammars INTERFACE tree_sitter)

# The Kotlin grammar's external scanner reads on after an "@" to the next
# space, or to the next line feed once it has seen "(", without looking for
# the end of the text: a text ending there ("val a = 1\n@A") kept it reading
# the end over and over, in one call no time limit can stop. Its scanner.c
# is copied with those two loops also ending at the end of the text, so that
# grammar is always compiled here.
set(_ts_kotlin_scanner "${TS_NODE_MODULES}/@tree-sitter-grammars/tree-sitter-kotlin/src/scanner.c")
file(READ "${_ts_kotlin_scanner}" _ts_kotlin)
foreach(condition "!iswspace(lexer->lookahead)"
                  "(saw_paren ? lexer->lookahead != '\\n' : !iswspace(lexer->lookahead))")
  string(FIND "${_ts_kotlin}" "while (${condition}) {" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "tree-sitter-kotlin: no loop on ${condition} in scanner.c; check its end-of-text patch")
  endif()
  string(REPLACE "while (${condition}) {" "while (!lexer->eof(lexer) && ${condition}) {" _ts_kotlin "${_ts_kotlin}")
endforeach()
file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/tree_sitter_kotlin/scanner.c" CONTENT "${_ts_kotlin}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_ts_kotlin_scanner}")

# The Svelte grammar's external scanner allocates its tag table with calloc,
# outside the arena its destroy function releases: every parser leaked it.
# Its sources are copied and patched (third_party/grammars, beside the
# lockfile) so that destroy frees the table; a patch that no longer applies
# to the pinned sources stops the configuration.
set(_ts_svelte_src "${TS_NODE_MODULES}/tree-sitter-svelte/src")
set(_ts_svelte_patch "${PROJECT_SOURCE_DIR}/third_party/grammars/tree-sitter-svelte.patch")
set(_ts_svelte "${CMAKE_CURRENT_BINARY_DIR}/tree_sitter_svelte")
file(REMOVE_RECURSE "${_ts_svelte}")
file(MAKE_DIRECTORY "${_ts_svelte}/src")
file(GLOB _ts_svelte_files "${_ts_svelte_src}/*.c" "${_ts_svelte_src}/*.h")
file(COPY ${_ts_svelte_files} DESTINATION "${_ts_svelte}/src")
find_program(QB_PATCH patch REQUIRED)
execute_process(COMMAND "${QB_PATCH}" --batch --forward --silent -p1 -i "${_ts_svelte_patch}"
                WORKING_DIRECTORY "${_ts_svelte}" RESULT_VARIABLE _ts_svelte_patched OUTPUT_VARIABLE _ts_svelte_out
                ERROR_VARIABLE _ts_svelte_out)
if(NOT _ts_svelte_patched EQUAL 0)
  message(FATAL_ERROR "tree-sitter-svelte: ${_ts_svelte_patch} no longer applies to ${_ts_svelte_src}:\n"
                      "${_ts_svelte_out}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_ts_svelte_files} "${_ts_svelte_patch}")

function(ts_add_grammar name srcdir)            # further arguments: scanner files in srcdir
  set(dir "${TS_NODE_MODULES}/${srcdir}")
  set(srcs "${dir}/parser.c")
  foreach(extra IN LISTS ARGN)
    if(IS_ABSOLUTE "${extra}")
      list(APPEND srcs "${extra}")
    else()
      list(APPEND srcs "${dir}/${extra}")
    endif()
  endforeach()
  ts_library(ts_${name} ${srcs})
  get_target_property(imported ts_${name} IMPORTED)
  if(NOT imported)
    target_include_directories(ts_${name} PRIVATE "${dir}")   # its own tree_sitter/parser.h
    set_target_properties(ts_${name} PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON)
  endif()
  target_link_libraries(ts_grammars INTERFACE ts_${name})
endfunction()

ts_add_grammar(javascript tree-sitter-javascript/src                   scanner.c)
ts_add_grammar(typescript tree-sitter-typescript/typescript/src        scanner.c)
ts_add_grammar(tsx        tree-sitter-typescript/tsx/src               scanner.c)
set(_ts_from "${QB_GRAMMARS_FROM}")
set(QB_GRAMMARS_FROM "")
ts_add_grammar(svelte     tree-sitter-svelte/src                       "${_ts_svelte}/src/scanner.c")
set(QB_GRAMMARS_FROM "${_ts_from}")
ts_add_grammar(php        tree-sitter-php/php/src                      scanner.c)
ts_add_grammar(csharp     tree-sitter-c-sharp/src                      scanner.c)
ts_add_grammar(java       tree-sitter-java/src)
set(QB_GRAMMARS_FROM "")
ts_add_grammar(kotlin     @tree-sitter-grammars/tree-sitter-kotlin/src "${CMAKE_CURRENT_BINARY_DIR}/tree_sitter_kotlin/scanner.c")
set(QB_GRAMMARS_FROM "${_ts_from}")
ts_add_grammar(go         tree-sitter-go/src)
ts_add_grammar(dart       @sengac/tree-sitter-dart/src                 scanner.c)
ts_add_grammar(python     tree-sitter-python/src                       scanner.c)
ts_add_grammar(rust       tree-sitter-rust/src                         scanner.c)
