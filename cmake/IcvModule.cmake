# Module code runs inside other people's processes: no exceptions, no RTTI,
# no C++ runtime, nothing visible but the exported entry points.
add_library(icv_module_flags INTERFACE)
target_compile_options(icv_module_flags INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>
    -fvisibility=hidden -fvisibility-inlines-hidden)
target_include_directories(icv_module_flags INTERFACE
    "${PROJECT_SOURCE_DIR}/generic_iconv" "${PROJECT_SOURCE_DIR}/encodings")

# The units a module file is made of are object libraries: the engine
# (icv_engine), the host entry points (icv_entry_points), one per encoding
# (icv_encoding_<name>) and one per fast run (icv_fast_run_<name>). A module
# links the engine, the entry points and what its front end names, nothing
# else.
#
# icv_add_module(<target> FRONTEND <source> ENCODINGS <name>... [FAST_RUNS <name>...]
#                [FILE_NAME <pair>] [TRANSLIT_LIBRARY <path>] [OUTPUT_DIR <dir>] [INSTALL]
#                [UNITS] [COMPILE_OPTIONS <option>...])
# Builds the module file "<pair>.so" in OUTPUT_DIR (default: the build tree's
# module directory). TRANSLIT_LIBRARY defaults to ICV_TRANSLIT_LIBRARY; tests
# build variants that point at a library of their own. UNITS builds a static
# library of the same units instead, for test binaries that look inside.
# COMPILE_OPTIONS compiles every unit again with these options (the fuzz
# build's instrumentation) instead of linking the shared object libraries.
function(icv_add_module target)
    cmake_parse_arguments(ARG "INSTALL;UNITS" "FILE_NAME;FRONTEND;TRANSLIT_LIBRARY;OUTPUT_DIR"
        "ENCODINGS;FAST_RUNS;COMPILE_OPTIONS" ${ARGN})
    if(NOT ARG_FRONTEND OR NOT ARG_ENCODINGS)
        message(FATAL_ERROR "icv_add_module(${target}): FRONTEND and ENCODINGS are needed")
    endif()
    if(NOT ARG_UNITS AND NOT ARG_FILE_NAME)
        message(FATAL_ERROR "icv_add_module(${target}): a module file needs FILE_NAME")
    endif()
    if(NOT ARG_TRANSLIT_LIBRARY)
        set(ARG_TRANSLIT_LIBRARY "${ICV_TRANSLIT_LIBRARY}")
    endif()
    if(NOT ARG_OUTPUT_DIR)
        set(ARG_OUTPUT_DIR "${ICV_BUILD_MODULE_DIR}")
    endif()

    set(units icv_engine icv_entry_points)
    foreach(name IN LISTS ARG_ENCODINGS)
        list(APPEND units icv_encoding_${name})
    endforeach()
    foreach(name IN LISTS ARG_FAST_RUNS)
        list(APPEND units icv_fast_run_${name})
    endforeach()
    foreach(unit IN LISTS units)
        if(NOT TARGET ${unit})
            message(FATAL_ERROR "icv_add_module(${target}): no unit ${unit}")
        endif()
    endforeach()

    set(own_sources ${ARG_FRONTEND} "${PROJECT_SOURCE_DIR}/generic_iconv/translit_library.cpp")
    if(ARG_UNITS)
        add_library(${target} STATIC ${own_sources})
    else()
        add_library(${target} SHARED ${own_sources})
    endif()
    target_compile_definitions(${target} PRIVATE
        "ICV_TRANSLIT_LIBRARY=\"${ARG_TRANSLIT_LIBRARY}\"")
    target_link_libraries(${target} PUBLIC icv_module_flags)
    target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
    if(ARG_COMPILE_OPTIONS)
        foreach(unit IN LISTS units)
            get_target_property(unit_sources ${unit} SOURCES)
            get_target_property(unit_dir ${unit} SOURCE_DIR)
            foreach(src IN LISTS unit_sources)
                if(NOT IS_ABSOLUTE "${src}")
                    set(src "${unit_dir}/${src}")
                endif()
                target_sources(${target} PRIVATE "${src}")
            endforeach()
        endforeach()
        target_compile_options(${target} PRIVATE ${ARG_COMPILE_OPTIONS})
    else()
        target_link_libraries(${target} PRIVATE ${units})
    endif()

    if(ARG_UNITS)
        set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
        return()
    endif()
    # Linking as C keeps libstdc++ and libgcc_s out of the module's needs.
    set_target_properties(${target} PROPERTIES
        LINKER_LANGUAGE C
        PREFIX "" SUFFIX ".so" OUTPUT_NAME "${ARG_FILE_NAME}"
        LIBRARY_OUTPUT_DIRECTORY "${ARG_OUTPUT_DIR}")
    # --as-needed: CMake still names the C++ runtime on the link line, and a
    # sanitizer build's runtime must not make the module need it.
    # -Bsymbolic: the module's code refers to its own exported names
    # (_icv_open_attr calls _icv_open, the front end names its descriptors);
    # where another module's names are global already, these must still be
    # this module's own.
    target_link_options(${target} PRIVATE -Wl,--as-needed -Wl,--no-undefined -Wl,-z,now -Wl,-z,relro
        -Wl,-Bsymbolic)
    if(ARG_INSTALL)
        install(TARGETS ${target} LIBRARY DESTINATION "${ICV_INSTALL_MODULE_DIR}")
    endif()
endfunction()

# icv_add_unit(<target> <source>...): one of the object libraries above.
function(icv_add_unit target)
    add_library(${target} OBJECT ${ARGN})
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_libraries(${target} PUBLIC icv_module_flags)
endfunction()
