# Module code runs inside other people's processes: no exceptions, no RTTI,
# no C++ runtime, nothing visible but the exported entry points.
add_library(icv_module_flags INTERFACE)
target_compile_options(icv_module_flags INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>
    -fvisibility=hidden -fvisibility-inlines-hidden)
target_include_directories(icv_module_flags INTERFACE
    "${PROJECT_SOURCE_DIR}/generic_iconv" "${PROJECT_SOURCE_DIR}/encodings")

# icv_add_module(<target> FILE_NAME <pair> FRONTEND <source>
#                [TRANSLIT_LIBRARY <path>] [OUTPUT_DIR <dir>] [INSTALL])
# Builds the module file "<pair>.so" from the engine, the encodings and a
# front-end unit. TRANSLIT_LIBRARY defaults to ICV_TRANSLIT_LIBRARY; tests
# build variants that point at a library of their own.
function(icv_add_module target)
    cmake_parse_arguments(ARG "INSTALL" "FILE_NAME;FRONTEND;TRANSLIT_LIBRARY;OUTPUT_DIR" "" ${ARGN})
    if(NOT ARG_TRANSLIT_LIBRARY)
        set(ARG_TRANSLIT_LIBRARY "${ICV_TRANSLIT_LIBRARY}")
    endif()
    if(NOT ARG_OUTPUT_DIR)
        set(ARG_OUTPUT_DIR "${ICV_BUILD_MODULE_DIR}")
    endif()
    add_library(${target} SHARED ${ARG_FRONTEND}
        "${PROJECT_SOURCE_DIR}/generic_iconv/translit_library.cpp")
    target_compile_definitions(${target} PRIVATE
        "ICV_TRANSLIT_LIBRARY=\"${ARG_TRANSLIT_LIBRARY}\"")
    target_link_libraries(${target} PRIVATE icv_module_flags icv_engine icv_encodings ${CMAKE_DL_LIBS})
    # Linking as C keeps libstdc++ and libgcc_s out of the module's needs.
    set_target_properties(${target} PROPERTIES
        LINKER_LANGUAGE C
        PREFIX "" SUFFIX ".so" OUTPUT_NAME "${ARG_FILE_NAME}"
        LIBRARY_OUTPUT_DIRECTORY "${ARG_OUTPUT_DIR}")
    # --as-needed: CMake still names the C++ runtime on the link line, and a
    # sanitizer build's runtime must not make the module need it.
    target_link_options(${target} PRIVATE -Wl,--as-needed -Wl,--no-undefined -Wl,-z,now -Wl,-z,relro)
    if(ARG_INSTALL)
        install(TARGETS ${target} LIBRARY DESTINATION "${ICV_INSTALL_MODULE_DIR}")
    endif()
endfunction()
