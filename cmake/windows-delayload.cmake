# Windows: the system DLLs that are not among the system's known DLLs (which always come from
# System32) are delay-loaded, so the loader looks for none of them before the program has
# restricted its search to System32 (platform::restrictLibrarySearch, the first thing the programs
# do). A DLL imported at load time is searched for in the program's folder first, where an
# outsider's file of that name would run inside the service and, at the next --check or /INSTALL,
# inside an administrator's console.
#
# For each name, a delay-import library of the same file name (lib<name>.a) is made from the
# toolchain's import library, in a folder searched before the toolchain's own; every -l<name> of
# the link, also those the libraries linked in ask for (OpenSSL's crypt32 and bcrypt), then takes it.
set(INTEGRADOR_DELAY_LOADED odbc32 crypt32 bcrypt)
set(INTEGRADOR_DELAYLOAD_DIR ${CMAKE_BINARY_DIR}/delayload)
file(MAKE_DIRECTORY ${INTEGRADOR_DELAYLOAD_DIR})
find_program(INTEGRADOR_MINGW_NM ${INTEGRADOR_MINGW_TRIPLET}-nm REQUIRED)
find_program(INTEGRADOR_MINGW_DLLTOOL ${INTEGRADOR_MINGW_TRIPLET}-dlltool REQUIRED)
foreach(dll ${INTEGRADOR_DELAY_LOADED})
  find_file(INTEGRADOR_IMPORT_LIB_${dll} lib${dll}.a PATHS /usr/${INTEGRADOR_MINGW_TRIPLET}/lib NO_DEFAULT_PATH
            REQUIRED)
  set(library ${INTEGRADOR_DELAYLOAD_DIR}/lib${dll}.a)
  if(NOT EXISTS ${library} OR ${INTEGRADOR_IMPORT_LIB_${dll}} IS_NEWER_THAN ${library})
    execute_process(COMMAND ${INTEGRADOR_MINGW_NM} ${INTEGRADOR_IMPORT_LIB_${dll}}
                    OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "cannot list ${INTEGRADOR_IMPORT_LIB_${dll}}")
    endif()
    # Every name the import library imports ("... I __imp_Name").
    string(REGEX MATCHALL "I __imp_[A-Za-z0-9_@?$]+" imports "${symbols}")
    list(TRANSFORM imports REPLACE "^I __imp_" "")
    list(REMOVE_DUPLICATES imports)
    list(JOIN imports "\n" exports)
    file(WRITE ${INTEGRADOR_DELAYLOAD_DIR}/${dll}.def "LIBRARY ${dll}.dll\nEXPORTS\n${exports}\n")
    execute_process(COMMAND ${INTEGRADOR_MINGW_DLLTOOL} --input-def ${INTEGRADOR_DELAYLOAD_DIR}/${dll}.def
                            --output-delaylib ${library} --dllname ${dll}.dll
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "cannot make the delay-import library of ${dll}.dll")
    endif()
  endif()
endforeach()
add_link_options(-L${INTEGRADOR_DELAYLOAD_DIR})
